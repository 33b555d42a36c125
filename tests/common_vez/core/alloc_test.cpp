// Aligned allocation, element sizes and the alignment helper.
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "common_vez/core/vez_internal.h"
#include "vez/alloc.hpp"
#include "vez/types.hpp"

namespace {

uintptr_t stored_raw(void *p)
{
	uintptr_t raw;
	std::memcpy(&raw, static_cast<char *>(p) - sizeof(void *), sizeof(raw));
	return raw;
}

// The block starts on a 16-byte boundary, malloc's address sits in the word before it, the gap is
// sizeof(void*) to sizeof(void*) + 15 bytes, and all n bytes are usable (ASan checks the writes).
TEST(AllocTest, BlocksOfZeroTo4096BytesAreAlignedWithTheRawWordInFront)
{
	for (size_t n = 0; n <= 4096; n++) {
		void *p = vez::fastMalloc(n);
		ASSERT_NE(p, nullptr);
		const uintptr_t addr = reinterpret_cast<uintptr_t>(p);
		const uintptr_t gap = addr - stored_raw(p);
		ASSERT_EQ(addr % 16, 0u) << n;
		ASSERT_GE(gap, sizeof(void *)) << n;
		ASSERT_LE(gap, sizeof(void *) + 15) << n;
		std::memset(p, 0xA5, n);
		vez::fastFree(p);
	}
}

TEST(AllocTest, PlainNamesAllocateTheSameBlocks)
{
	void *p = vezAlloc(100);
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
	vezFree(p);
	vezFree(nullptr);
	vez::fastFree(nullptr);
}

TEST(AllocTest, SizesThatWouldWrapGiveNull)
{
	for (size_t n : {SIZE_MAX, SIZE_MAX - vez::kFastMallocOverhead + 1})
		EXPECT_EQ(vez::fastMalloc(n), nullptr) << n;
}

TEST(AllocDeathTest, FreeingAPointerWithoutItsRawWordFails)
{
	alignas(16) unsigned char buffer[64] = {};
	void *fake = buffer + 32; // the word in front holds 0, not an address just below
	EXPECT_DEATH(vez::fastFree(fake),
	             "Assertion `udata < \\(uchar\\*\\)ptr && \\(\\(uchar\\*\\)ptr - udata\\) <= "
	             "\\(ptrdiff_t\\)\\(sizeof\\(void\\*\\)\\+16\\)' failed");
	// The file is named from the project's root, wherever the tree was built.
	EXPECT_DEATH(vez::fastFree(fake), "(^|\n)common_vez/core/vez_alloc\\.cpp:[0-9]+: void "
	                                  "vez::fastFree\\(void\\*\\): Assertion");
}

// Where the library needs a block (matrix data, the size/step block, a Ptr counter) a failed
// allocation stops the program with a line, so no header ever points into a failed allocation.
TEST(AllocDeathTest, RequiredBlockThatCannotBeHadStops)
{
	auto allocate = [] {
		dup2(STDERR_FILENO, STDOUT_FILENO);
		vez::fastMallocOrAbort(SIZE_MAX, "void vez::Mat::create(int, const int*, int)");
	};
	EXPECT_DEATH(allocate(), "VEZ_StsNoMem:Failed to allocate [0-9]+ bytes\n.*void "
	                         "vez::Mat::create\\(int, const "
	                         "int\\*, int\\): Assertion `block != 0' failed");
}

TEST(AllocTest, ElementAndChannelSizes)
{
	const struct {
		int type;
		int elem_size;
		int channel_size;
		int channels;
	} cases[] = {
	        {VEZ_8UC1, 1, 1, 1},     {19, 6, 2, 3},
	        {29, 16, 4, 4},          {VEZ_64FC1, 8, 8, 1},
	        {VEZ_USRTYPE1, 4, 4, 1}, {VEZ_8S, 1, 1, 1},
	        {VEZ_16UC1, 2, 2, 1},    {0x1FF << 3, 512, 1, 512},
	};
	for (const auto &c : cases) {
		EXPECT_EQ(VEZ_ELEM_SIZE(c.type), c.elem_size) << c.type;
		EXPECT_EQ(VEZ_ELEM_SIZE1(c.type), c.channel_size) << c.type;
		EXPECT_EQ(VEZ_MAT_CN(c.type), c.channels) << c.type;
	}
	EXPECT_EQ(VEZ_MAKETYPE(VEZ_16S, 3), 19);
}

TEST(AllocTest, AlignRoundsUpToAPowerOfTwo)
{
	EXPECT_EQ(vezAlign(13, 8), 16);
	EXPECT_EQ(vezAlign(16, 8), 16);
	EXPECT_EQ(vezAlign(0, 8), 0);
	EXPECT_DEATH(vezAlign(2147483647, 8),
	             "Assertion `\\(align & \\(align-1\\)\\) == 0 && size < 2147483647' failed");
	EXPECT_DEATH(vezAlign(10, 6), "int vezAlign\\(int, int\\)");
	EXPECT_EQ(vezAlign(2147483640, 8), 2147483640);
	EXPECT_EQ(vezAlign(-5, 8), 0);
}

// An alignment of 0 or below, and a rounded size beyond INT_MAX, are refused instead of wrapping.
TEST(AllocDeathTest, AlignRefusesWhatItCannotRound)
{
	for (int align : {0, -8, INT_MIN})
		EXPECT_DEATH(vezAlign(13, align),
		             "vez_internal.h:[0-9]+: int vezAlign\\(int, int\\): "
		             "Assertion `align > 0' failed");
	for (int size : {2147483641, 2147483646})
		EXPECT_DEATH(vezAlign(size, 8), "Assertion `\\(\\(\\(int64\\)size \\+ align - 1\\) "
		                                "& -\\(int64\\)align\\) <= "
		                                "INT_MAX' failed");
	EXPECT_DEATH(vezAlign((1 << 30) + 1, 1 << 30), "Assertion `\\(\\(\\(int64\\)size")
	        << "1 << 31 does not fit";
}

TEST(AllocTest, WholeRangeIsDistinctFromAFullRange)
{
	EXPECT_EQ(vez::Range::all(), vez::Range(INT_MIN, INT_MAX));
	EXPECT_NE(vez::Range::all(), vez::Range(0, 10));
}

} // namespace
