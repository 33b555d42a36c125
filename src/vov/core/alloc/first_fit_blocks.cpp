/*
 * Keeps the records of one region's blocks in a list outside the region and hands out addresses
 * from it. init lays down a single free block, alloc takes the lowest free block that is large
 * enough and splits off the rest, and free marks a block unused and joins it to free neighbours.
 * The blocks stay in address order without gaps, and no two free ones stand side by side. The list
 * has no lock, so callers must serialise their calls.
 */
#include "src/vov/core/alloc/first_fit_blocks.h"

#include <iterator>
#include <new>

#include "src/vov/core/alloc/alloc_log.h"

namespace vov {

FirstFitBlocks::FirstFitBlocks(const char *tag, int64_t granule, int64_t min_length,
                               std::function<void()> dump)
        : tag_(tag), granule_(granule), min_length_(min_length), dump_(std::move(dump))
{}

int FirstFitBlocks::init(const char *func, uintptr_t base, int64_t length, const std::string &name)
{
	if (!base) {
		ALLOC_LOG_AS(func, VOV_LOG_ERROR, tag_,
		             "Mem Manager mode init error, base addr is NULL\n");
		return -1;
	}
	if (length < min_length_) {
		ALLOC_LOG_AS(func, VOV_LOG_ERROR, tag_,
		             "Mem Manager mode init error, continuous size is too small\n");
		return -1;
	}
	if (!inited())
		blocks_.push_back({base, length, false, name});
	return 0;
}

bool FirstFitBlocks::split(std::list<FitBlock>::iterator block, int64_t head,
                           const std::string &owner)
{
	// The rest's record is made before the block shrinks: a shortage leaves the list as it was.
	try {
		// The rest goes right after its head, which keeps address order: a block at 0x1000 of
		// 0x3000 bytes cut at 0x1000 leaves a rest at 0x2000 of 0x2000 bytes.
		blocks_.insert(std::next(block), {block->addr + static_cast<uintptr_t>(head),
		                                  block->size - head, false, owner});
	} catch (const std::bad_alloc &) {
		return false;
	}
	block->size = head;
	return true;
}

uintptr_t FirstFitBlocks::alloc(const char *func, int64_t size, const std::string &owner)
{
	if (!inited()) {
		ALLOC_LOG_AS(func, VOV_LOG_ERROR, tag_, "continuous memery manager no inited\n");
		return 0;
	}
	if (size <= 0) {
		ALLOC_LOG_AS(func, VOV_LOG_ERROR, tag_, "continuous alloc size(%d) error\n",
		             static_cast<int>(size));
		return 0;
	}
	// Caller sizes are at most 32 bits, so the rounding cannot wrap in 64.
	int64_t rounded = (size + granule_ - 1) / granule_ * granule_;
	// With a granule of 256, a request of 300 bytes looks for 512.
	for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
		if (it->used || it->size < rounded)
			continue;
		// An exact fit is handed out whole, so no block of length zero enters the list.
		if (it->size > rounded && !split(it, rounded, owner)) {
			ALLOC_LOG_AS(func, VOV_LOG_ERROR, tag_, "Can't alloc memery: %d\n",
			             static_cast<int>(size));
			return 0;
		}
		it->used = true;
		return it->addr;
	}
	// front() is valid because the inited() check has ruled out an empty list.
	const FitBlock &head = blocks_.front();
	ALLOC_LOG_AS("continuous_request_block", VOV_LOG_ERROR, tag_,
	             "space isn't enough, t_info:used=%d,addr=0x%x,size=%d\n", head.used ? 1 : 0,
	             static_cast<unsigned>(head.addr), static_cast<int>(head.size));
	ALLOC_LOG_AS(func, VOV_LOG_ERROR, tag_, "Can't alloc memery: %d\n", static_cast<int>(size));
	dump_();
	return 0;
}

bool FirstFitBlocks::free(const char *func, uintptr_t addr)
{
	if (!inited()) {
		ALLOC_LOG_AS(func, VOV_LOG_ERROR, tag_, "continuous memery manager no inited\n");
		return false;
	}
	auto it = blocks_.begin();
	// Only the exact start of a used block matches, so releasing the same address twice fails
	// here.
	while (it != blocks_.end() && !(it->used && it->addr == addr))
		++it;
	if (it == blocks_.end()) {
		ALLOC_LOG_AS(func, VOV_LOG_ERROR, tag_, "Can't free memery\n");
		dump_();
		return false;
	}
	it->used = false;
	// The following block is merged first, while the iterator is still valid; the backward merge
	// erases it. Free 256, released 512 and free 256 become 768, then 1024.
	auto next = std::next(it);
	if (next != blocks_.end() && !next->used) {
		it->size += next->size;
		blocks_.erase(next);
	}
	if (it != blocks_.begin()) {
		auto prev = std::prev(it);
		if (!prev->used) {
			prev->size += it->size;
			blocks_.erase(it);
		}
	}
	return true;
}

FitTotals FirstFitBlocks::totals() const
{
	FitTotals totals{0, 0, 0};
	for (const auto &block : blocks_) {
		totals.total += block.size;
		(block.used ? totals.used : totals.free) += block.size;
	}
	return totals;
}

} // namespace vov
