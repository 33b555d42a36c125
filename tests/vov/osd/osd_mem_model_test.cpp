// OSD_mem against an independent interval model: 100,000 seeded random allocations and frees.
// The model keeps only the busy intervals in allocation order; first fit, the free list (the gaps
// between busy intervals, ascending, merged) and the busy list all follow from it.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "src/vov/osd/osd_mem.h"
#include "tests/support/capture.h"

namespace vov::osd {
namespace {

struct Interval {
	uint64_t start;
	uint64_t size;
};

class IntervalModel {
public:
	IntervalModel(uint64_t base, uint64_t size) : base_(base), size_(size) {}

	// The gaps between busy intervals, lowest first, each as large as it can be.
	std::vector<Interval> gaps() const
	{
		std::vector<Interval> sorted = busy_;
		std::sort(sorted.begin(), sorted.end(),
		          [](const Interval &a, const Interval &b) { return a.start < b.start; });
		std::vector<Interval> result;
		uint64_t at = base_;
		for (const Interval &b : sorted) {
			if (b.start > at)
				result.push_back({at, b.start - at});
			at = std::max(at, b.start + b.size);
		}
		if (at < base_ + size_)
			result.push_back({at, base_ + size_ - at});
		return result;
	}

	// Where first fit places SIZE bytes, or 0 when nothing fits.
	uint64_t first_fit(uint64_t size) const
	{
		for (const Interval &gap : gaps())
			if (gap.size >= size)
				return gap.start;
		return 0;
	}

	void take(uint64_t start, uint64_t size) { busy_.push_back({start, size}); }
	void give_back(size_t index) { busy_.erase(busy_.begin() + static_cast<ptrdiff_t>(index)); }
	const std::vector<Interval> &busy() const { return busy_; }

private:
	uint64_t base_;
	uint64_t size_;
	std::vector<Interval> busy_;
};

std::vector<Interval> listed(const OSDMemList &list)
{
	std::vector<Interval> result;
	for (const OSDMemNode *node = list.head; node; node = node->next) {
		EXPECT_EQ(node->owner, &list);
		EXPECT_EQ(node->next ? node->next->prev : list.tail, node);
		result.push_back({node->addr, static_cast<uint64_t>(node->size)});
	}
	return result;
}

bool same(const std::vector<Interval> &a, const std::vector<Interval> &b)
{
	return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto &x, const auto &y) {
		return x.start == y.start && x.size == y.size;
	});
}

TEST(OsdMemModelTest, RandomAllocationsAndFreesFollowTheModel)
{
	// The pool ends at the top of the 32-bit space, so a block's end is only right when it is
	// computed wider than the address.
	constexpr uintptr_t kBase = 0xFFFF0000u;
	constexpr int kSize = 0x10000;
	OSDMemPool *pool = OSD_mem_create(reinterpret_cast<void *>(kBase), kSize);
	ASSERT_NE(pool, nullptr);
	IntervalModel model(kBase, kSize);
	std::mt19937 random(56);

	zercam::test::printed_by([&] {
		for (int op = 0; op < 100000; op++) {
			if (random() % 100 < 55 || model.busy().empty()) {
				// Mostly small blocks, now and then one larger than any gap.
				int size = 4 * static_cast<int>(random() % 100 < 95
				                                        ? 1 + random() % 512
				                                        : 1 + random() % 20000);
				uint64_t expected = model.first_fit(static_cast<uint64_t>(size));
				auto got = reinterpret_cast<uintptr_t>(OSD_mem_alloc(pool, size));
				ASSERT_EQ(got, expected) << "operation " << op;
				if (got)
					model.take(got, static_cast<uint64_t>(size));
			} else if (random() % 50 == 0) {
				// Inside a busy block but not its start.
				const Interval b = model.busy()[random() % model.busy().size()];
				if (b.size > 4) {
					ASSERT_EQ(OSD_mem_free(pool, reinterpret_cast<void *>(
					                                     b.start + 4)),
					          -1);
				}
			} else {
				size_t index = random() % model.busy().size();
				uint64_t start = model.busy()[index].start;
				ASSERT_EQ(OSD_mem_free(pool, reinterpret_cast<void *>(start)), 0);
				model.give_back(index);
			}
			ASSERT_TRUE(same(listed(pool->free_list), model.gaps()))
			        << "operation " << op;
			ASSERT_TRUE(same(listed(pool->busy_list), model.busy()))
			        << "operation " << op;
		}
		while (!model.busy().empty()) {
			ASSERT_EQ(OSD_mem_free(pool,
			                       reinterpret_cast<void *>(model.busy().back().start)),
			          0);
			model.give_back(model.busy().size() - 1);
		}
	});
	ASSERT_TRUE(same(listed(pool->free_list), {{kBase, kSize}}));
	EXPECT_EQ(pool->busy_list.head, nullptr);
	OSD_mem_destroy(pool);
}

} // namespace
} // namespace vov::osd
