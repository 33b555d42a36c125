// OSD_mem's worked example, its refusals and its printed lines.
#include "src/vov/osd/osd_mem.h"

#include <array>
#include <cstdint>
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/capture.h"

namespace vov::osd {
namespace {

using zercam::test::printed_by;

// Ties the pool's life to its owner: the pool ends with its PoolPtr, on a failed check as well.
// unique_ptr skips the deleter when it holds null.
struct PoolDeleter {
	void operator()(OSDMemPool *pool) const { OSD_mem_destroy(pool); }
};
using PoolPtr = std::unique_ptr<OSDMemPool, PoolDeleter>;

// Address and size of one list node. The defaulted comparison lets a whole list be checked against
// a literal vector, order included.
struct Block {
	uintptr_t addr;
	int64_t size;
	bool operator==(const Block &) const = default;
};

// Copies a list by following next from the head, so the result keeps the list's own order. On the
// way it checks that each node names this list as its owner, which a node moved between free and
// busy must have updated.
std::vector<Block> blocks(const OSDMemList &list)
{
	std::vector<Block> result;
	for (const OSDMemNode *node = list.head; node; node = node->next) {
		EXPECT_EQ(node->owner, &list);
		result.push_back({node->addr, node->size});
	}
	return result;
}

class OsdMemTest : public testing::Test {
protected:
	// Must stay ahead of base_ and pool_: members are initialised in declaration order, and both
	// take their address from this array. Destruction runs backwards, so the pool goes before its
	// memory.
	alignas(16) std::array<uint8_t, 1024> memory_{};
	uintptr_t base_ = reinterpret_cast<uintptr_t>(memory_.data());
	PoolPtr pool_{OSD_mem_create(memory_.data(), 1024)};

	// Returns the address as an integer, so a test can write base_ + offset and a refused
	// allocation reads as 0.
	uintptr_t alloc(int size)
	{
		return reinterpret_cast<uintptr_t>(OSD_mem_alloc(pool_.get(), size));
	}
	int release(uintptr_t addr)
	{
		return OSD_mem_free(pool_.get(), reinterpret_cast<void *>(addr));
	}
};

TEST_F(OsdMemTest, ExactFitEmptiesTheFreeListAndFreeingInAnyOrderMergesBack)
{
	// 100 + 200 + 724 = 1024, so the third allocation takes precisely what is left and the free
	// list has no node at all.
	EXPECT_EQ(alloc(100), base_);
	EXPECT_EQ(alloc(200), base_ + 100);
	EXPECT_EQ(alloc(724), base_ + 300);
	EXPECT_EQ(pool_->free_list.head, nullptr);
	EXPECT_EQ(osd_mem_has_free(pool_.get(), 4), 0);

	// The middle block goes back first and has no free neighbour. The first block then joins the
	// gap behind it (100 + 200 = 300), and the last joins the one before it (300 + 724 = 1024).
	EXPECT_EQ(release(base_ + 100), 0);
	EXPECT_EQ(blocks(pool_->free_list), (std::vector<Block>{{base_ + 100, 200}}));
	EXPECT_EQ(release(base_), 0);
	EXPECT_EQ(blocks(pool_->free_list), (std::vector<Block>{{base_, 300}}));
	EXPECT_EQ(release(base_ + 300), 0);
	EXPECT_EQ(blocks(pool_->free_list), (std::vector<Block>{{base_, 1024}}));
	EXPECT_EQ(pool_->busy_list.head, nullptr);
}

TEST_F(OsdMemTest, RefusalsChangeNothing)
{
	EXPECT_EQ(alloc(100), base_);
	// 6 is not a multiple of 4. The negative size below is a multiple of 4 and must still be
	// refused.
	std::string out = printed_by([&] { EXPECT_EQ(alloc(6), 0u); });
	EXPECT_NE(out.find("OSD_mem_alloc,"), std::string::npos);
	EXPECT_NE(out.find(": alloc size need 4 bypts aligned\n"), std::string::npos);
	EXPECT_EQ(alloc(-8), 0u);
	// After the first 100 bytes the one gap has 924, so a request for the full pool size fits
	// nowhere.
	EXPECT_EQ(alloc(1024), 0u);
	// Four bytes into the busy block: a free must name a block's start, not an address inside it.
	out = printed_by([&] { EXPECT_EQ(release(base_ + 4), -1); });
	EXPECT_NE(out.find(": free mem do not found!\n"), std::string::npos);
	EXPECT_EQ(blocks(pool_->busy_list), (std::vector<Block>{{base_, 100}}));
	EXPECT_EQ(blocks(pool_->free_list), (std::vector<Block>{{base_ + 100, 924}}));

	EXPECT_EQ(OSD_mem_alloc(nullptr, 4), nullptr);
	EXPECT_EQ(OSD_mem_free(nullptr, memory_.data()), -1);
}

TEST_F(OsdMemTest, ZeroSizeBlockSitsAtTheFirstFreeAddressAndGivesNothingBack)
{
	// A zero-size request is granted and gets a busy node, yet takes no bytes; releasing it must
	// not leave an empty node in the free list.
	EXPECT_EQ(alloc(0), base_);
	EXPECT_EQ(blocks(pool_->busy_list), (std::vector<Block>{{base_, 0}}));
	EXPECT_EQ(release(base_), 0);
	EXPECT_EQ(pool_->busy_list.head, nullptr);
	EXPECT_EQ(blocks(pool_->free_list), (std::vector<Block>{{base_, 1024}}));
}

TEST_F(OsdMemTest, DumpListsBothListsWithPositions)
{
	// Freeing the first 16 bytes leaves two gaps, kept apart by the busy 32 bytes at offset 16.
	// The dump prints sizes in hexadecimal: 1024 is 400, 32 is 20, 16 is 10 and the tail of 1024 -
	// 48 = 976 is 3d0.
	alloc(16);
	alloc(32);
	release(base_);
	std::string out = printed_by([&] { osd_mem_dump(pool_.get()); });
	char expected[512];
	std::snprintf(expected, sizeof expected,
	              "-----------------------------------------\n"
	              "mem info: address %p, total size 400\n"
	              "busy list:\n"
	              "index = 0, addr = %p, size = 20\n"
	              "free list:\n"
	              "index = 0, addr = %p, size = 10\n"
	              "index = 1, addr = %p, size = 3d0\n",
	              reinterpret_cast<void *>(base_), reinterpret_cast<void *>(base_ + 16),
	              reinterpret_cast<void *>(base_), reinterpret_cast<void *>(base_ + 48));
	EXPECT_EQ(out, expected);
}

} // namespace
} // namespace vov::osd
