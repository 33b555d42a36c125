// The continuous and buddy managers: their worked examples, then long random workloads held
// against an interval model of the blocks handed out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>

#include "src/vov/core/alloc/buddy_manager.h"
#include "src/vov/core/alloc/continuous_manager.h"
#include "tests/support/alloc_board.h"
#include "vov_log.h"

namespace {

using testing::Contains;
using zercam::test::AllocBoard;

// No memory stands behind this address. The continuous manager only computes with it, whereas the
// buddy tests need a real Region because their manager writes at the base.
constexpr uintptr_t kBase = 0x40000000;
constexpr int64_t k16M = 16 << 20;

// Page-aligned memory for the buddy manager, which keeps its tree in the region.
struct Region {
	// aligned_alloc() wants a size that is a multiple of the alignment, so lengths passed here
	// must be multiples of 4096. The struct owns the memory and must not be copied, or it would be
	// freed twice.
	explicit Region(size_t length) : length(length), bytes(std::aligned_alloc(4096, length)) {}
	~Region() { std::free(bytes); }
	uintptr_t base() const { return reinterpret_cast<uintptr_t>(bytes); }
	size_t length;
	void *bytes;
};

// Only failures matter in the long runs; what they log would fill the log.
class QuietLog {
public:
	// The old level is put back on destruction, so a test that stops early on a failed ASSERT does
	// not silence the ones after it.
	QuietLog() : level_(vov_log_get_level()) { vov_log_set_level(VOV_LOG_FATAL); }
	~QuietLog() { vov_log_set_level(level_); }

private:
	int level_;
};

// The blocks handed out, by address, with their lengths.
class IntervalModel {
public:
	explicit IntervalModel(uintptr_t base, int64_t length) : base_(base), end_(base + length) {}

	// True when [ADDR, ADDR + SIZE) lies in the region and overlaps no live block.
	bool fits(uintptr_t addr, int64_t size) const
	{
		if (addr < base_ || addr + static_cast<uintptr_t>(size) > end_)
			return false;
		// Live blocks do not overlap one another, so two neighbours are enough to check: the first
		// block at or above ADDR must not start before the new end, and the one before it must
		// stop at or before ADDR.
		auto next = live_.lower_bound(addr);
		if (next != live_.end() && next->first < addr + static_cast<uintptr_t>(size))
			return false;
		if (next == live_.begin())
			return true;
		auto prev = std::prev(next);
		return prev->first + static_cast<uintptr_t>(prev->second) <= addr;
	}
	// The first gap, in address order, of at least SIZE bytes; 0 when none.
	uintptr_t first_gap(int64_t size) const
	{
		// AT is the end of the last block passed. With one live block of 4096 bytes at base +
		// 4096, a request for 4096 gets base, while one for 8192 skips that gap and gets base +
		// 8192.
		uintptr_t at = base_;
		for (const auto &[addr, length] : live_) {
			if (static_cast<int64_t>(addr - at) >= size)
				return at;
			at = addr + static_cast<uintptr_t>(length);
		}
		return static_cast<int64_t>(end_ - at) >= size ? at : 0;
	}
	void add(uintptr_t addr, int64_t size) { live_[addr] = size; }
	void remove(uintptr_t addr) { live_.erase(addr); }
	const std::map<uintptr_t, int64_t> &live() const { return live_; }

private:
	uintptr_t base_;
	uintptr_t end_;
	std::map<uintptr_t, int64_t> live_;
};

// "Mem Total Size: N" of a continuous dump file.
int64_t dumped_total(const std::string &path)
{
	// The prefix is 16 characters long, so the number starts at index 16. A missing file or line
	// gives -1, which no real total equals.
	std::ifstream in(path);
	for (std::string line; std::getline(in, line);)
		if (line.rfind("Mem Total Size: ", 0) == 0)
			return std::stoll(line.substr(16));
	return -1;
}

// Sizes are rounded up to whole 4096-byte pages: 1 takes one page and 4097 takes two, which puts
// the block after it at 8192 + 8192 = 16384.
TEST(ContinuousManager, WorkedExamples)
{
	AllocBoard board;
	vov::ContinuousManager m;
	ASSERT_EQ(m.init(kBase, k16M), 0);
	EXPECT_EQ(m.alloc(1), kBase);
	EXPECT_EQ(m.alloc(4096), kBase + 4096);
	EXPECT_EQ(m.alloc(4097), kBase + 8192);
	EXPECT_EQ(m.alloc(1), kBase + 16384);

	vov::ContinuousManager abc;
	ASSERT_EQ(abc.init(kBase, k16M), 0);
	uintptr_t a = abc.alloc(4096), b = abc.alloc(4096), c = abc.alloc(4096);
	abc.free(b);
	// The search starts from the lowest address, so the hole left by b is used before the large
	// free tail.
	EXPECT_EQ(abc.alloc(4096), b);
	abc.free(b);

	// A request above the largest free block is refused and logged with the head block.
	board.mark_log();
	EXPECT_EQ(abc.alloc(k16M), 0u);
	EXPECT_THAT(board.messages(),
	            Contains("space isn't enough, t_info:used=1,addr=0x40000000,size=4096\n"));
	EXPECT_THAT(board.messages(), Contains("Can't alloc memery: 16777216\n"));
	abc.free(a);
	board.mark_log();
	// Block a has merged with the hole after it, so this second release finds no used block at the
	// address and is refused.
	abc.free(a);
	EXPECT_THAT(board.messages(), Contains("Can't free memery\n"));
	abc.free(c);
	ASSERT_EQ(abc.blocks().blocks().size(), 1u);
}

// The order starts sorted, so next_permutation() goes through all six. Between them, a released
// block meets a free neighbour before it, after it or on both sides; order 0, 2, 1 closes the gap
// from both sides at the end.
TEST(ContinuousManager, AnyReleaseOrderMergesBackToOneBlock)
{
	int order[] = {0, 1, 2};
	do {
		vov::ContinuousManager m;
		ASSERT_EQ(m.init(kBase, k16M), 0);
		uintptr_t blocks[] = {m.alloc(4096), m.alloc(8192), m.alloc(4096)};
		for (int i : order)
			m.free(blocks[i]);
		const auto &list = m.blocks().blocks();
		ASSERT_EQ(list.size(), 1u);
		EXPECT_EQ(list.front().addr, kBase);
		EXPECT_EQ(list.front().size, k16M);
		EXPECT_FALSE(list.front().used);
	} while (std::next_permutation(std::begin(order), std::end(order)));
}

TEST(ContinuousManager, RefusedStartsAndSizes)
{
	AllocBoard board;
	vov::ContinuousManager m;
	EXPECT_EQ(m.alloc(4096), 0u);
	EXPECT_EQ(m.init(0, k16M), -1);
	EXPECT_EQ(m.init(kBase, 4095), -1);
	ASSERT_EQ(m.init(kBase, 4096), 0);
	// A second init() returns 0 but keeps the first region, as the allocation at kBase further
	// down shows.
	EXPECT_EQ(m.init(kBase + 4096, k16M), 0);
	EXPECT_EQ(m.alloc(0), 0u);
	EXPECT_EQ(m.alloc(-5), 0u);
	// Rounding INT32_MAX up to a page gives 2^31, which no longer fits an int32_t; the request
	// must be refused, not wrapped to a small or negative size.
	EXPECT_EQ(m.alloc(INT32_MAX), 0u);
	EXPECT_EQ(m.alloc(4096), kBase);
	EXPECT_THAT(board.messages(),
	            testing::IsSupersetOf({
	                    "continuous memery manager no inited\n",
	                    "Mem Manager mode init error, base addr is NULL\n",
	                    "Mem Manager mode init error, continuous size is too small\n",
	                    "continuous alloc size(0) error\n",
	                    "continuous alloc size(-5) error\n",
	            }));
}

TEST(ContinuousManager, RandomWorkloadAgainstAnIntervalModel)
{
	AllocBoard board;
	QuietLog quiet;
	vov::ContinuousManager m;
	ASSERT_EQ(m.init(kBase, k16M), 0);
	IntervalModel model(kBase, k16M);
	// With a fixed seed, the op number in a failure message can be reached again by rerunning the
	// same build.
	std::mt19937 rng(20);
	for (int op = 0; op < 100000; op++) {
		// Allocations slightly outnumber releases, so the region tends to fill up and refusals get
		// tested too.
		bool allocate = model.live().empty() || rng() % 100 < 55;
		if (!allocate) {
			auto it = model.live().begin();
			std::advance(it, rng() % model.live().size());
			uintptr_t addr = it->first;
			m.free(addr);
			model.remove(addr);
			continue;
		}
		// About seven sizes in eight are at most 64 KiB and the rest go up to 2 MiB, which leaves
		// holes of very different lengths.
		int64_t size = 1 + rng() % (rng() % 8 ? 65536 : 2 << 20);
		int64_t rounded = (size + 4095) / 4096 * 4096;
		uintptr_t addr = m.alloc(size);
		// This checks placement as well as overlap: the manager must choose the lowest gap that
		// fits, and return 0 exactly when the model finds none.
		ASSERT_EQ(addr, model.first_gap(rounded)) << "op " << op << " size " << size;
		if (!addr)
			continue;
		ASSERT_EQ((addr - kBase) % 4096, 0u);
		ASSERT_TRUE(model.fits(addr, rounded)) << "op " << op;
		model.add(addr, rounded);
	}
	for (const auto &[addr, size] : std::map(model.live()))
		m.free(addr);
	const auto &list = m.blocks().blocks();
	ASSERT_EQ(list.size(), 1u);
	EXPECT_FALSE(list.front().used);
	EXPECT_EQ(list.front().size, k16M);
	m.dump_to_file();
	EXPECT_EQ(dumped_total(board.root().host_path("/tmp/continuous_mem_info")), k16M);
}

TEST(BuddyManager, WorkedExamples)
{
	AllocBoard board;
	Region r32k(32768);
	vov::BuddyManager m;
	ASSERT_EQ(m.init(r32k.base(), 32768), 0);
	EXPECT_EQ(*static_cast<uint32_t *>(r32k.bytes), vov::BuddyManager::kMarker);
	auto nodes = m.nodes();
	// The nodes are listed depth first: the 32768 root, its left 16384 half, then that half's two
	// 8192 leaves, and the same again on the right, seven in all.
	ASSERT_EQ(nodes.size(), 7u);
	EXPECT_EQ(nodes[0].size, 32768u);
	EXPECT_EQ(nodes[1].size, 16384u);
	EXPECT_EQ(nodes[2].size, 8192u);
	EXPECT_EQ(nodes[2].used, 1u); // the record area
	// 5000 rounds up to an 8192 block, and the first of those holds the records. 9000 rounds up to
	// 16384, and only the right half is still whole.
	EXPECT_EQ(m.alloc(5000), r32k.base() + 8192);
	EXPECT_EQ(m.alloc(9000), r32k.base() + 16384);

	Region r8k(8192);
	vov::BuddyManager small;
	ASSERT_EQ(small.init(r8k.base(), 8192), 0);
	EXPECT_EQ(small.nodes().size(), 3u);
	EXPECT_EQ(small.alloc(4096), r8k.base() + 4096);
	board.mark_log();
	EXPECT_EQ(small.alloc(4096), 0u);
	EXPECT_THAT(board.messages(), Contains("Can't alloc memery\n"));
}

TEST(BuddyManager, ReleaseUnderAFullParentFreesTheBlockHandedOut)
{
	AllocBoard board;
	Region r(65536);
	vov::BuddyManager m;
	ASSERT_EQ(m.init(r.base(), 65536), 0);
	// The record area takes the first leaf; the next three fill the rest of the left half, so
	// the node over [16384, 32768) is a full parent sharing its address with its left leaf.
	ASSERT_EQ(m.alloc(8192), r.base() + 8192);
	uintptr_t left = m.alloc(8192);
	uintptr_t right = m.alloc(8192);
	ASSERT_EQ(left, r.base() + 16384);
	ASSERT_EQ(right, r.base() + 24576);
	// The search for this address must not stop at the parent, which starts there too: releasing
	// the parent would let right's memory be handed out while it is still held.
	m.free(left);
	// The left leaf is free again at once, its neighbour stays taken.
	EXPECT_EQ(m.alloc(8192), left);
	m.free(left);
	m.free(right);
	EXPECT_EQ(m.alloc(16384), left);
	board.mark_log();
	// The two leaves are now one 16384 block starting at left, so right is no longer the start of
	// anything handed out.
	m.free(right);
	EXPECT_THAT(board.messages(), Contains("Can't free memery\n"));
}

TEST(BuddyManager, RefusedStartsAndSizes)
{
	AllocBoard board;
	Region r(8192);
	vov::BuddyManager m;
	EXPECT_EQ(m.alloc(16), 0u);
	EXPECT_EQ(m.init(0, 8192), -1);
	EXPECT_EQ(m.init(r.base(), 8191), -1);
	ASSERT_EQ(m.init(r.base(), 8192), 0);
	EXPECT_EQ(m.alloc(0), 0u);
	EXPECT_EQ(m.alloc(-1), 0u);
	EXPECT_EQ(m.alloc(INT32_MAX), 0u);
	EXPECT_THAT(board.messages(),
	            testing::IsSupersetOf({
	                    "buddy memery manager no inited\n",
	                    "Mem Manager mode init error, base addr is NULL\n",
	                    "Mem Manager mode init error, buddy size is too small\n",
	            }));
	// The base is the tree's own block: freeing it would hand the tree out next.
	board.mark_log();
	m.free(r.base());
	EXPECT_THAT(board.messages(), Contains("Can't free memery\n"));
	// The refused release left the tree as it was: the one free leaf is still the second, and the
	// marker is intact.
	EXPECT_EQ(m.alloc(4096), r.base() + 4096);
	EXPECT_EQ(*static_cast<uint32_t *>(r.bytes), vov::BuddyManager::kMarker);
}

TEST(BuddyManager, RandomWorkloadAgainstAnIntervalModel)
{
	AllocBoard board;
	QuietLog quiet;
	constexpr int64_t kLength = 4 << 20;
	Region r(kLength);
	vov::BuddyManager m;
	ASSERT_EQ(m.init(r.base(), kLength), 0);
	IntervalModel model(r.base(), kLength);
	// The record area, as the tree holds it.
	model.add(r.base(), 32768);
	std::mt19937 rng(21);
	for (int op = 0; op < 100000; op++) {
		// The record area stays in the model throughout, so a size of 1 means nothing is
		// allocated. It has the lowest address, and starting at index 1 below keeps it from being
		// released.
		bool allocate = model.live().size() == 1 || rng() % 100 < 55;
		if (!allocate) {
			auto it = std::next(model.live().begin(),
			                    1 + rng() % (model.live().size() - 1));
			uintptr_t addr = it->first;
			m.free(addr);
			model.remove(addr);
			continue;
		}
		int64_t size = 1 + rng() % (rng() % 8 ? 16384 : 512 << 10);
		// The block the tree should use: the next power of two, but at least 8192. So 5000 takes
		// 8192 and 9000 takes 16384.
		int64_t block = std::max<int64_t>(8192, std::bit_ceil(static_cast<uint64_t>(size)));
		uintptr_t addr = m.alloc(size);
		// A refusal is not compared with the model. A gap from 8192 to 24576 is 16384 bytes long,
		// yet holds no 16384 block aligned to its own size.
		if (!addr)
			continue;
		ASSERT_EQ((addr - r.base()) % static_cast<uint64_t>(block), 0u) << "op " << op;
		ASSERT_TRUE(model.fits(addr, block)) << "op " << op << " size " << size;
		model.add(addr, block);
	}
	for (const auto &[addr, size] : std::map(model.live()))
		if (addr != r.base())
			m.free(addr);
	// After everything is released, the leaf sizes must add up to the full 4 MiB, so no part was
	// lost or counted twice, and the one node still marked must be the 32768-byte record area at
	// offset 0.
	int64_t leaves = 0;
	int marked = 0;
	for (const auto &node : m.nodes()) {
		marked += node.used != 0;
		if (!node.left)
			leaves += node.size;
		if (node.used) {
			EXPECT_EQ(node.addr, 0u);
			EXPECT_EQ(node.size, 32768u);
		}
	}
	EXPECT_EQ(marked, 1);
	EXPECT_EQ(leaves, kLength);
}

} // namespace
