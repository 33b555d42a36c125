/*
 * Checks a small set of helpers: leveled messages on standard error, a microsecond clock, aligned
 * allocation, and integer arithmetic for aligning, clamping, medians and fractions. The tests
 * share no state and can run in any order. Output is checked by running the call inside a capture
 * and comparing the complete text, prefix included. The arithmetic tests are mostly tables of
 * input and result that concentrate on zero, negative numbers and the ends of the integer ranges.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <unistd.h>

#include "icommon.h"
#include "tests/support/capture.h"

namespace {

using zercam::test::written_to_stderr_by;

// Captures what icommon_log prints on standard error.
std::string logged(int level, const char *text)
{
	return written_to_stderr_by([&] { icommon_log(level, "%s", text); });
}

// Turns variable arguments into the va_list that icommon_vlog takes, and passes its result on so
// that the tests can check the count.
int vlog(const char *tag, int level, const char *fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	int printed = icommon_vlog(tag, level, fmt, args);
	va_end(args);
	return printed;
}

TEST(Icommon, LevelsAndNames)
{
	EXPECT_EQ(logged(0, "a\n"), "icommon[error]: a\n");
	EXPECT_EQ(logged(1, "b\n"), "icommon[warning]: b\n");
	EXPECT_EQ(logged(2, "c\n"), "icommon[info]: c\n");
	// icommon_log drops levels above 2, whereas the direct icommon_vlog calls below print at
	// whatever level they are given and name unknown ones as such.
	EXPECT_EQ(logged(3, "d\n"), "");
	EXPECT_EQ(logged(7, "e\n"), "");

	struct Case {
		int level;
		const char *output;
	} cases[] = {
	        {3, "wm[debug]: x 5\n"},
	        {7, "wm[unknown]: x 5\n"},
	        {-1, "wm[unknown]: x 5\n"},
	        {INT_MIN, "wm[unknown]: x 5\n"},
	};
	for (const auto &c : cases) {
		int printed = 0;
		EXPECT_EQ(written_to_stderr_by([&] { printed = vlog("wm", c.level, "x %d\n", 5); }),
		          c.output)
		        << c.level;
		// The count covers the prefix and the line end: "wm[debug]: x 5\n" gives 15.
		EXPECT_EQ(printed, static_cast<int>(strlen(c.output)));
	}
}

TEST(Icommon, MicrosecondClockIsRawMonotonic)
{
	timespec raw{};
	clock_gettime(CLOCK_MONOTONIC_RAW, &raw);
	// Rounded down to whole microseconds, so a later reading cannot come out smaller. The
	// one-second limit below leaves room for a slow machine while still exposing a different clock
	// or unit.
	int64_t before = int64_t{raw.tv_sec} * 1000000 + raw.tv_nsec / 1000;
	int64_t now = icommon_gettime_us();
	EXPECT_GE(now, before);
	EXPECT_LT(now - before, 1000000);
}

TEST(Icommon, AlignedAllocation)
{
	long page = sysconf(_SC_PAGESIZE);
	// The page size is the largest alignment accepted; twice that is refused below with a message
	// and a null result.
	for (size_t align :
	     {size_t{1}, size_t{2}, size_t{16}, size_t{64}, static_cast<size_t>(page)}) {
		void *block = icommon_memalign(100, align);
		ASSERT_NE(block, nullptr) << align;
		EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % align, 0u);
		icommon_free(block);
	}
	EXPECT_EQ(written_to_stderr_by([&] {
		          EXPECT_EQ(icommon_memalign(16, 2 * static_cast<size_t>(page)), nullptr);
	          }),
	          "icommon[error]: align over pagesize:" + std::to_string(page) + "\n");
	icommon_free(nullptr);
}

TEST(Icommon, ClearingAllocationStaysInsideTheBlock)
{
	// Blocks under four bytes are cleared only as far as they reach (the sanitizer sees more).
	for (size_t size : {1ul, 2ul, 3ul, 4ul, 64ul}) {
		auto *block =
		        static_cast<unsigned char *>(icommon_xmemalign(size, 16, "no block\n"));
		ASSERT_NE(block, nullptr);
		// Only the first four bytes are promised to be zero, so nothing is expected of the rest of
		// a larger block.
		for (size_t i = 0; i < size && i < 4; i++)
			EXPECT_EQ(block[i], 0) << size;
		icommon_free(block);
	}
}

TEST(IcommonDeathTest, FailingClearingAllocationAbortsWithTheCallersText)
{
	long page = sysconf(_SC_PAGESIZE);
	// Four pages is more than the allowed alignment, so the allocation must fail. The abort
	// happens in a child process, and the brackets are escaped because the text is matched as a
	// regular expression.
	EXPECT_DEATH(icommon_xmemalign(16, 4 * static_cast<size_t>(page), "need %d bytes\n", 16),
	             "icommon\\[error\\]: need 16 bytes");
}

TEST(Icommon, AlignClampAndMedian)
{
	// Values round up to a multiple of the alignment, towards zero for negative ones: 17 gives 32
	// and -5 gives 0. Near the top the next multiple, 2147483648, does not fit, so the result
	// stays at the largest one that does, 2147483632.
	struct AlignCase {
		int32_t value, align, result;
	} aligns[] = {
	        {17, 16, 32},
	        {32, 16, 32},
	        {0, 16, 0},
	        {1, 1, 1},
	        {-5, 16, 0},
	        {INT32_MAX, 16, INT32_MAX & -16},
	        {INT32_MAX - 14, 16, INT32_MAX & -16},
	        {INT32_MIN, 16, INT32_MIN},
	};
	for (const auto &c : aligns)
		EXPECT_EQ(icommon_align(c.value, c.align), c.result) << c.value << " " << c.align;

	// With the limits crossed, the lower one wins: 5 is below 10, so the result is 10 and not 1.
	EXPECT_EQ(icommon_clamp(5, 10, 1), 10);
	EXPECT_EQ(icommon_clamp(5, 1, 10), 5);
	EXPECT_EQ(icommon_clamp(-3, 1, 10), 1);
	EXPECT_EQ(icommon_clamp(12, 1, 10), 10);
	EXPECT_EQ(icommon_clamp(10, 1, 10), 10);
	EXPECT_DOUBLE_EQ(icommon_clamp_double(0.5, 1.0, 2.0), 1.0);
	EXPECT_DOUBLE_EQ(icommon_clamp_double(2.5, 1.0, 2.0), 2.0);
	EXPECT_DOUBLE_EQ(icommon_clamp_double(1.5, 1.0, 2.0), 1.5);

	// All 512 triples are tried, equal values included. The extremes would expose a median
	// computed from differences, which overflow there.
	const int32_t values[] = {INT32_MIN, INT32_MIN + 1, -7, 0, 2, 3, INT32_MAX - 1, INT32_MAX};
	for (int32_t a : values)
		for (int32_t b : values)
			for (int32_t c : values) {
				int32_t sorted[3] = {a, b, c};
				std::sort(sorted, sorted + 3);
				ASSERT_EQ(icommon_median3(a, b, c), sorted[1])
				        << a << " " << b << " " << c;
			}
	EXPECT_EQ(icommon_median3(3, 1, 2), 2);
}

TEST(Icommon, ReduceFractions)
{
	// A zero on either side leaves the pair untouched. Otherwise both are divided by their
	// greatest common divisor, 12 for 60/48, which gives 5/4.
	struct Case {
		uint32_t num, den, num_out, den_out;
	} cases[] = {
	        {30000, 1001, 30000, 1001},
	        {50, 2, 25, 1},
	        {0, 5, 0, 5},
	        {5, 0, 5, 0},
	        {60, 48, 5, 4},
	        {UINT32_MAX, UINT32_MAX, 1, 1},
	};
	for (const auto &c : cases) {
		uint32_t num = c.num, den = c.den;
		icommon_reduce_fraction(&num, &den);
		EXPECT_EQ(num, c.num_out) << c.num << "/" << c.den;
		EXPECT_EQ(den, c.den_out) << c.num << "/" << c.den;
		// The shift pushes the larger values beyond 32 bits without changing the reduced fraction.
		// Pairs with a zero are not compared, since they stay unreduced and so keep the shift.
		uint64_t num64 = uint64_t{c.num} << 20, den64 = uint64_t{c.den} << 20;
		icommon_reduce_fraction64(&num64, &den64);
		if (c.num && c.den) {
			EXPECT_EQ(num64, c.num_out);
			EXPECT_EQ(den64, c.den_out);
		}
	}
}

} // namespace
