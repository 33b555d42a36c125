// vez::Mat headers: creation, the counted block, sharing, user memory, dims > 2 and the checks of
// the accessors. Sizes of bookkeeping are derived from sizeof, so the cases hold on every build.
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common_vez/core/vez_internal.h"
#include "tests/common_vez/core/counting_allocator.h"
#include "vez/core.hpp"

namespace {

using vez::Mat;

// Returns how many headers share the block, read atomically. It gives 0 for a header without a
// counter, which is either empty or placed over caller memory.
int mat_counter(const Mat &m)
{
	return m.refcount ? vez::atomicLoad(m.refcount) : 0;
}

TEST(MatTest, EmptyHeader)
{
	const Mat m;
	EXPECT_EQ((unsigned)m.flags, 0x42FF0000u);
	EXPECT_EQ(m.dims, 0);
	EXPECT_EQ(m.rows, 0);
	EXPECT_EQ(m.cols, 0);
	EXPECT_EQ(m.data, nullptr);
	EXPECT_EQ(m.refcount, nullptr);
	EXPECT_EQ(m.datastart, nullptr);
	EXPECT_EQ(m.usedEnd, nullptr);
	EXPECT_EQ(m.blockEnd, nullptr);
	EXPECT_EQ(m.allocator, nullptr);
	// For up to two dimensions the size pointer refers to the header's own rows field and the step
	// pointer to its inline buffer. Both point into the object itself, so copying or swapping them
	// blindly would leave one header pointing into another.
	EXPECT_EQ(m.size.p, &m.rows);
	EXPECT_EQ(m.step.p, m.step.buf);
	EXPECT_EQ(m.step.buf[0], 0u);
	EXPECT_TRUE(m.empty());
	EXPECT_EQ(m.elemSize(), 0u);
}

TEST(MatTest, CreateGivesOneCountedContinuousBlock)
{
	Mat m;
	m.create(480, 640, VEZ_8UC1);
	EXPECT_EQ(m.step[0], 640u);
	EXPECT_EQ(m.step[1], 1u);
	EXPECT_TRUE(m.isContinuous());
	EXPECT_FALSE(m.isSubmatrix());
	EXPECT_EQ(reinterpret_cast<uintptr_t>(m.data) % 16, 0u);
	// The counter sits directly behind the elements: 480 x 640 is 307200 bytes, already a multiple
	// of the counter's size, so no padding comes between. blockEnd stops before the counter.
	EXPECT_EQ(reinterpret_cast<vez::uchar *>(m.refcount), m.data + 480 * 640);
	EXPECT_EQ(mat_counter(m), 1);
	EXPECT_EQ(m.blockEnd, m.data + 480 * 640);
	EXPECT_EQ(m.usedEnd, m.blockEnd);

	vez::uchar *const block = m.data;
	m.create(480, 640, VEZ_8UC1);
	EXPECT_EQ(m.data, block) << "a matching create keeps the block";

	// The second header keeps the old block alive, so its counter can still be read after m moves
	// on. The new shape has the same byte count, yet it gets a new block, because a match is
	// judged by shape and not by size in bytes.
	const Mat old = m;
	m.create(640, 480, VEZ_8UC1);
	EXPECT_NE(m.data, old.data);
	EXPECT_EQ(mat_counter(old), 1);
	EXPECT_EQ(mat_counter(m), 1);
}

TEST(MatTest, BlockIsPaddedToAWholeCounter)
{
	Mat m(3, 5, VEZ_8UC3);
	EXPECT_EQ(m.step[0], 15u);
	EXPECT_EQ(m.elemSize(), 3u);
	// The elements take 3 x 15 = 45 bytes, rounded up to 48 so that the int counter behind them is
	// aligned.
	EXPECT_EQ(reinterpret_cast<vez::uchar *>(m.refcount), m.data + 48);
}

TEST(MatTest, OneDimensionalRequestGivesAColumn)
{
	Mat m;
	const int sizes[] = {7};
	m.create(1, sizes, VEZ_32FC1);
	EXPECT_EQ(m.dims, 2);
	EXPECT_EQ(m.rows, 7);
	EXPECT_EQ(m.cols, 1);
	EXPECT_EQ(m.step[1], 4u);
	vez::uchar *const block = m.data;
	// The header now says two dimensions, 7 x 1, while the request still says one. The comparison
	// has to treat these as equal, or each repeated call would reallocate.
	m.create(1, sizes, VEZ_32FC1);
	EXPECT_EQ(m.data, block);
}

TEST(MatTest, MoreThanTwoDimensionsUseTheirOwnSizeStepBlock)
{
	Mat m;
	const int sizes[] = {2, 3, 4};
	m.create(3, sizes, VEZ_16SC1);
	EXPECT_EQ(m.dims, 3);
	// Two fields cannot describe three sizes, so both are set to -1 and the sizes must be read
	// through size.
	EXPECT_EQ(m.rows, -1);
	EXPECT_EQ(m.cols, -1);
	EXPECT_NE(m.step.p, m.step.buf);
	// dims steps, then the repeated dims word, then the sizes.
	EXPECT_EQ(reinterpret_cast<char *>(m.size.p),
	          reinterpret_cast<char *>(m.step.p) + 3 * sizeof(size_t) + sizeof(int));
	// The word before the sizes repeats the dimension count, so code that has only the size
	// pointer can still tell how many entries follow.
	EXPECT_EQ(m.size.p[-1], 3);
	EXPECT_EQ(m.size[2], 4);
	// Steps build up from the last dimension: 2 bytes per element, 4 x 2 = 8 per row, 3 x 8 = 24
	// per plane.
	EXPECT_EQ(m.step[0], 24u);
	EXPECT_EQ(m.step[1], 8u);
	EXPECT_EQ(m.step[2], 2u);
	EXPECT_EQ(m.total(), 24u);
	EXPECT_TRUE(m.isContinuous());

	const Mat copy = m; // the size/step block is copied, not shared
	EXPECT_NE(copy.step.p, m.step.p);
	EXPECT_TRUE(copy.size == m.size);
	EXPECT_EQ(mat_counter(m), 2);

	Mat flat(2, 2, VEZ_8UC1);
	flat = m; // a 2-D header takes a block of its own
	EXPECT_EQ(flat.dims, 3);
	EXPECT_NE(flat.step.p, m.step.p);
	// Assigning an empty header has to return flat to its inline storage and drop its reference,
	// which takes the counter from 3 back to 2.
	flat = Mat();
	EXPECT_EQ(flat.dims, 0);
	EXPECT_EQ(flat.step.p, flat.step.buf);
	EXPECT_EQ(flat.total(), 0u);
	EXPECT_EQ(mat_counter(m), 2);
}

TEST(MatTest, ZeroSizeKeepsSizesWithoutData)
{
	Mat m(0, 5, VEZ_8UC1);
	EXPECT_EQ(m.data, nullptr);
	EXPECT_EQ(m.rows, 0);
	EXPECT_EQ(m.cols, 5);
	EXPECT_TRUE(m.empty());
}

TEST(MatTest, CreateWithNoDimensionsReleases)
{
	Mat m(4, 4, VEZ_8UC1);
	// This second header keeps the block and its counter alive, so the reference given up by
	// create can be observed.
	const Mat other = m;
	const int unused = 0;
	m.create(0, &unused, VEZ_8UC1);
	EXPECT_EQ(m.data, nullptr);
	EXPECT_TRUE(m.empty());
	EXPECT_EQ(mat_counter(other), 1);
}

TEST(MatTest, SharingCountsReferences)
{
	Mat a(2, 2, VEZ_8UC1);
	Mat b = a;
	EXPECT_EQ(mat_counter(a), 2);
	b.release();
	EXPECT_EQ(mat_counter(a), 1);
	EXPECT_EQ(b.data, nullptr);
	EXPECT_EQ(b.rows, 0);
	EXPECT_EQ(b.step[0], 2u) << "release keeps the steps";

	b = a;
	Mat &self = a;
	a = self;
	EXPECT_EQ(mat_counter(a), 2) << "self-assignment changes nothing";
	b = a; // same block: the new reference is taken before the old one goes
	EXPECT_EQ(mat_counter(a), 2);
	a.release();
	EXPECT_EQ(mat_counter(b), 1);
	b.release(); // frees the block (ASan reports a leak or a double free otherwise)
}

TEST(MatTest, SwapKeepsEachHeadersOwnInlineStorage)
{
	Mat a(2, 3, VEZ_8UC1);
	const int sizes[] = {2, 2, 2};
	Mat b;
	b.create(3, sizes, VEZ_8UC1);
	vez::uchar *const a_data = a.data;
	// The separate size/step block of a three-dimensional header can change hands by pointer, so
	// its address is remembered to check that a receives this very block.
	size_t *const b_steps = b.step.p;
	vez::swap(a, b);
	EXPECT_EQ(b.data, a_data);
	// Inline storage cannot change hands by pointer. After the swap b holds the values that were
	// in a, but its pointers must refer to its own fields, or they would dangle once a is
	// destroyed.
	EXPECT_EQ(b.step.p, b.step.buf);
	EXPECT_EQ(b.size.p, &b.rows);
	EXPECT_EQ(b.step[0], 3u);
	EXPECT_EQ(a.step.p, b_steps);
	EXPECT_EQ(a.dims, 3);
}

TEST(MatTest, UserMemoryHeaders)
{
	alignas(16) vez::uchar buffer[32] = {};
	const struct {
		int rows;
		size_t step;
		bool continuous;
		size_t step0;
	} cases[] = {{4, 8, false, 8}, {4, 3, true, 3}, {4, 0, true, 3}, {1, 8, true, 3}};
	for (const auto &c : cases) {
		Mat m(c.rows, 3, VEZ_8UC1, buffer, c.step);
		EXPECT_EQ(m.isContinuous(), c.continuous) << c.step;
		EXPECT_EQ(m.step[0], c.step0);
		EXPECT_EQ(m.refcount, nullptr);
		EXPECT_EQ(m.blockEnd, buffer + c.step0 * c.rows);
		// The last row ends after its 3 used bytes, while blockEnd also counts the padding behind
		// it.
		EXPECT_EQ(m.usedEnd, m.blockEnd - c.step0 + 3);
		m.release(); // never frees the caller's buffer
	}
	Mat strided(4, 3, VEZ_8UC1, buffer, 8);
	// Three full steps of 8 plus the last row's 3 bytes give 27, and four full steps give 32.
	EXPECT_EQ(strided.usedEnd, buffer + 27);
	EXPECT_EQ(strided.blockEnd, buffer + 32);
	// Three columns of three channels need 9 bytes per row, more than the step of 8.
	EXPECT_DEATH(Mat(4, 3, VEZ_8UC3, buffer, 8),
	             "Assertion `_step >= minstep' failed|vez::Mat::Mat\\(int, int, int, void\\*, "
	             "size_t\\)");
}

TEST(MatTest, NDimensionalUserMemoryHeader)
{
	alignas(16) float buffer[2 * 3 * 4] = {};
	const int sizes[] = {2, 3, 4};
	// Only the outer steps are given, since the last one is always the element size. A plane is 3
	// x 16 = 48 bytes, so a step of 64 leaves a gap and the header is not continuous.
	const size_t steps[] = {64, 16};
	Mat m(3, sizes, VEZ_32FC1, buffer, steps);
	EXPECT_EQ(m.step[0], 64u);
	EXPECT_EQ(m.step[2], 4u);
	EXPECT_FALSE(m.isContinuous());
	EXPECT_EQ(m.refcount, nullptr);
	// Null steps mean packed data: 4 x 4 = 16 bytes per row and 3 x 16 = 48 per plane, so two
	// planes fill the 96-byte buffer exactly.
	Mat packed(3, sizes, VEZ_32FC1, buffer, nullptr);
	EXPECT_TRUE(packed.isContinuous());
	EXPECT_EQ(packed.step[0], 48u);
	EXPECT_EQ(packed.usedEnd, reinterpret_cast<vez::uchar *>(buffer) + sizeof(buffer));
}

TEST(MatTest, VectorElementCount)
{
	const struct {
		int rows, cols, type, n, depth;
		int expected;
	} cases[] = {
	        {10, 1, VEZ_32SC2, 2, VEZ_32S, 10}, {10, 2, VEZ_32SC1, 2, VEZ_32S, 10},
	        {10, 3, VEZ_32SC1, 2, VEZ_32S, -1}, {1, 6, VEZ_32SC2, 2, -1, 6},
	        {10, 1, VEZ_32SC2, 2, VEZ_32F, -1},
	};
	for (const auto &c : cases)
		EXPECT_EQ(Mat(c.rows, c.cols, c.type).vectorElemCount(c.n, c.depth, true),
		          c.expected)
		        << c.rows << "x" << c.cols;
	Mat parent(4, 4, VEZ_32SC1);
	// The rectangle is 2 columns wide in a 4-column parent, so its rows have gaps. That is refused
	// when continuity is required, and otherwise counts as 3 pairs.
	EXPECT_EQ(Mat(parent, vez::Rect(0, 0, 2, 3)).vectorElemCount(2, VEZ_32S, true), -1);
	EXPECT_EQ(Mat(parent, vez::Rect(0, 0, 2, 3)).vectorElemCount(2, VEZ_32S, false), 3);
}

// A matrix whose byte size does not fit in 32 bits cannot be described on the camera: it stops with
// the message instead of handing out a block too small for its header.
TEST(MatDeathTest, TotalBeyondThirtyTwoBitsStops)
{
	auto create_oversized = [](int rows, int cols, int type) {
		// EXPECT_DEATH matches only stderr, so stdout is redirected there to let the pattern see a
		// message printed on it. The lambda runs in the child process, and the test's own stdout
		// stays as it was.
		dup2(STDERR_FILENO, STDOUT_FILENO);
		Mat m(rows, cols, type);
	};
	// 70000 x 70000 is 4.9 billion, above the 32-bit maximum of 4294967295.
	EXPECT_DEATH(create_oversized(70000, 70000, VEZ_8UC1),
	             "The total matrix size does not fit to \"size_t\" type\n");
	// The element count, 2^30, fits by itself. Only the multiplication by 4 bytes reaches 2^32,
	// one past the limit.
	EXPECT_DEATH(create_oversized(65536, 16384, VEZ_32FC1),
	             "void vez::setSize\\(vez::Mat&, int, const int\\*, const size_t\\*, bool\\): "
	             "Assertion");
	// 0xFFFFFFFF bytes still fit; a header over caller memory shows it without allocating.
	static char somewhere;
	// 65535 x 65537 is 2^32 - 1, the largest total accepted. The pair 65536 x 65536 below is
	// larger by one and must stop.
	const int fits[] = {65535, 65537};
	const Mat header(2, fits, VEZ_8UC1, &somewhere, nullptr);
	EXPECT_EQ(header.step[0], 65537u);
	const int beyond[] = {65536, 65536};
	EXPECT_DEATH(Mat(2, beyond, VEZ_8UC1, &somewhere, nullptr),
	             "Assertion `\\(uint64\\)total\\*s <= 0xFFFFFFFF' failed");
}

// Two int sizes whose product is total, or none when total has no such split.
std::pair<int, int> factorPair(uint64_t total)
{
	// The smallest divisor is tried first, and its cofactor has to fit in an int. 0xFFFFFFFC gives
	// {0x7FFFFFFE, 2}. 0xFFFFFFFF is odd, so it gives {0x55555555, 3}.
	for (uint64_t d = 2; d < 1000000; d++)
		if (total % d == 0 && total / d <= INT32_MAX)
			return {(int)(total / d), (int)d};
	return {0, 0};
}

// The allocation of a counted block (elements rounded up to the counter's alignment, the counter
// and fastMalloc's bookkeeping) must fit in 32 bits on every build; the totals just below 4 GiB
// wrapped on the camera to a tiny block, or put the counter over the stored address.
TEST(MatDeathTest, AllocationBeyondThirtyTwoBitsStops)
{
	// The largest element total whose allocation still fits. Clearing the low bits makes it a
	// multiple of the counter's size, so rounding leaves it unchanged, while limit + 1 rounds up
	// by a whole counter and crosses the boundary.
	const uint64_t limit = (UINT32_MAX - sizeof(int) - vez::kFastMallocOverhead) &
	                       ~(uint64_t)(sizeof(int) - 1);
	EXPECT_LE(vez::countedBlockAllocationBytes(vez::countedBlockElementBytes(limit)),
	          UINT32_MAX);
	EXPECT_GT(vez::countedBlockAllocationBytes(vez::countedBlockElementBytes(limit + 1)),
	          UINT32_MAX);
	auto create_on_stderr = [](int rows, int cols) {
		dup2(STDERR_FILENO, STDOUT_FILENO);
		Mat m(rows, cols, VEZ_8UC1);
	};
	// Each of these totals fits in 32 bits by itself. Only the rounding, the counter and the
	// bookkeeping push it over, so a check of the element bytes alone would let it through.
	for (uint64_t total : std::initializer_list<uint64_t>{limit + 1, 0xFFFFFFFC, 0xFFFFFFFD,
	                                                      0xFFFFFFFE, 0xFFFFFFFF}) {
		const auto [rows, cols] = factorPair(total);
		// A pair of {0, 0} means no split was found. Without this check the death test would
		// create an empty matrix and fail for an unrelated reason.
		ASSERT_GT(rows, 0) << std::hex << total;
		EXPECT_DEATH(create_on_stderr(rows, cols),
		             "The total matrix size does not fit to \"size_t\" type\n(.|\n)*void "
		             "vez::Mat::create\\(int, const int\\*, int\\): Assertion "
		             "`\\(uint64\\)total\\*s "
		             "<= 0xFFFFFFFF' failed")
		        << std::hex << total;
	}
	// 0x3FFFFFFF x 4 is 0xFFFFFFFC, a total from the list above in another shape.
	EXPECT_DEATH(create_on_stderr(0x3FFFFFFF, 4), "does not fit to \"size_t\" type");
	EXPECT_DEATH(create_on_stderr(0x7FFFFFFF, 2), "does not fit to \"size_t\" type");
}

TEST(MatDeathTest, UserDataHeaderOfNegativeSize)
{
	static char somewhere[16];
	for (auto [rows, cols] : {std::pair{-1, 3}, std::pair{2, -1}, std::pair{INT32_MIN, 1}})
		EXPECT_DEATH(
		        Mat(rows, cols, VEZ_8UC1, somewhere),
		        "vez::Mat::Mat\\(int, int, int, void\\*, size_t\\): Assertion `rows >= 0 "
		        "&& cols >= 0' failed");
	// Zero is the smallest size allowed, and gives an empty header even though a data pointer was
	// passed.
	const Mat empty(0, 0, VEZ_8UC1, somewhere);
	EXPECT_TRUE(empty.empty());
}

TEST(MatDeathTest, AccessorChecks)
{
	Mat m2(3, 4, VEZ_32FC1);
	Mat m3;
	const int sizes[] = {2, 2, 2};
	m3.create(3, sizes, VEZ_8UC1);
	const Mat &c2 = m2;
	// The conversion to a single step has a meaning only while the steps are in the inline buffer,
	// which a three-dimensional header does not use.
	EXPECT_DEATH((void)(size_t)m3.step,
	             "Assertion `p == buf' failed|vez::Mat::MStep::operator size_t\\(\\) const");
	EXPECT_DEATH((void)m3.size(), "vez::Size vez::Mat::MSize::operator\\(\\)\\(\\) const: "
	                              "Assertion `p\\[-1\\] <= 2'");
	EXPECT_DEATH(
	        (void)c2.ptr(3),
	        "const uchar\\* vez::Mat::ptr\\(int\\) const: Assertion `y == 0 \\|\\| \\(data && "
	        "dims >= 1 && \\(unsigned\\)y < \\(unsigned\\)size.p\\[0\\]\\)' failed");
	// The row is compared as unsigned, so -1 becomes a huge value and fails the same upper bound
	// as row 3 above.
	EXPECT_DEATH((void)m2.ptr<float>(-1),
	             "_Tp\\* vez::Mat::ptr\\(int\\) \\[with _Tp = float\\]: Assertion");
	EXPECT_DEATH((void)c2.at<float>(0, 4),
	             "const _Tp& vez::Mat::at\\(int, int\\) const \\[with _Tp = float\\]");
	EXPECT_DEATH((void)c2.at<short>(0, 0),
	             "const _Tp& vez::Mat::at\\(int, int\\) const \\[with _Tp = short int\\]");
	// int and float are both 4 bytes, so reading a float matrix as int passes. short and double
	// differ in size and stop.
	EXPECT_EQ(&c2.at<int>(1, 1), reinterpret_cast<const int *>(c2.ptr(1)) + 1)
	        << "only the channel size is checked";
	EXPECT_DEATH((void)c2.at<double>(0, 0),
	             "Assertion `dims <= 2 && data && .* == elemSize1\\(\\)' failed");
	EXPECT_EQ(Mat().ptr(0), nullptr) << "row 0 is always allowed";
	m2.at<float>(2, 3) = 1.5f;
	EXPECT_EQ(c2.ptr<float>(2)[3], 1.5f);
}

TEST(MatDeathTest, GeometryChecks)
{
	Mat m;
	EXPECT_DEATH(m.create(33, nullptr, VEZ_8UC1),
	             "void vez::Mat::create\\(int, const int\\*, int\\): Assertion `0 <= d "
	             "&& d <= 32 && _sizes' failed");
	const int negative[] = {2, -1};
	EXPECT_DEATH(m.create(2, negative, VEZ_8UC1), "Assertion `s >= 0' failed");
	// All sizes are valid here, so the count of 33 is the only thing the check can object to.
	std::vector<int> many(33, 1);
	EXPECT_DEATH(Mat(33, many.data(), VEZ_8UC1, nullptr),
	             "void vez::setSize\\(vez::Mat&, int, const int\\*, const size_t\\*, bool\\): "
	             "Assertion `0 <= _dims && "
	             "_dims <= 32' failed");
	// The calls to create above ran in child processes, so m still has no block and no counter in
	// this process.
	EXPECT_DEATH(m.deallocate(),
	             "void vez::Mat::deallocate\\(\\): Assertion `refcount != 0' failed");
}

// An allocator carried by a header receives the allocation and the release of the block.
TEST(MatTest, CarriedAllocatorServesCreateAndRelease)
{
	// Declared before the matrix so that it is destroyed after it, since releasing the block calls
	// back into the allocator.
	CountingAllocator allocator;
	Mat m;
	m.allocator = &allocator;
	m.create(2, 3, VEZ_16UC1);
	EXPECT_EQ(allocator.allocations, 1);
	EXPECT_EQ(m.data, allocator.storage.data());
	EXPECT_EQ(m.step[0], 6u);
	m.release();
	EXPECT_EQ(allocator.releases.load(), 1);
}

} // namespace
