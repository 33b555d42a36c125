// The build is for the architecture it claims: the 32-bit camera build really has 4-byte pointers,
// and what the platform layer needs there (4 GiB file offsets, 64-bit atomics) is in place.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <atomic>
#include <cstdint>

namespace {

TEST(TargetAbi, PointersHaveTheTargetsWidth)
{
	EXPECT_EQ(sizeof(void *), size_t{ZERCAM_TARGET_POINTER_BYTES});
	EXPECT_EQ(sizeof(uintptr_t), size_t{ZERCAM_TARGET_POINTER_BYTES});
}

TEST(TargetAbi, FileOffsetsReachPastFourGibibytes)
{
	// The simulated physical memory is a 4 GiB file addressed by offset on every build.
	EXPECT_EQ(sizeof(off_t), 8u);
}

TEST(TargetAbi, SixtyFourBitAtomicsCarryAcrossTheWordBoundary)
{
	// 32-bit MIPS has no 64-bit atomic instructions: these are calls into libatomic there.
	std::atomic<uint64_t> counter{0xffffffffu};
	EXPECT_EQ(counter.fetch_add(1), 0xffffffffu);
	uint64_t expected = 0x100000000u;
	EXPECT_TRUE(counter.compare_exchange_strong(expected, 0x1234567800000001u));
	EXPECT_EQ(counter.load(), 0x1234567800000001u);
}

} // namespace
