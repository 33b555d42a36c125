/*
 * Checks that InlineBuffer uses its own array up to N elements and the heap above that, and that
 * matrix headers in either place give up their data.
 */
#include <gtest/gtest.h>

#include "vez/core.hpp"

namespace {

using vez::InlineBuffer;
using vez::Mat;

template <typename T>
bool is_inline(const InlineBuffer<T> &b)
{
	return b.ptr == b.buf;
}

TEST(InlineBufferTest, InlineStoreSizesFollowTheElementSize)
{
	// N is 4096 / element size + 8: 4104 for bytes, 1024 + 8 = 1032 for int.
	EXPECT_EQ(InlineBuffer<vez::uchar>::N, 4104u);
	EXPECT_EQ(InlineBuffer<int>::N, 1032u);
	EXPECT_EQ(InlineBuffer<Mat>::N, 4096 / sizeof(Mat) + 8);
}

TEST(InlineBufferTest, SwitchesToTheHeapAboveN)
{
	const size_t n = InlineBuffer<vez::uchar>::N;
	InlineBuffer<vez::uchar> exact(n);
	EXPECT_TRUE(is_inline(exact));
	EXPECT_EQ(exact.size, n);
	InlineBuffer<vez::uchar> above(n + 1);
	EXPECT_FALSE(is_inline(above));
	EXPECT_EQ(above.size, n + 1);
	vez::uchar *const heap = above;
	heap[n] = 1; // the whole request is usable (ASan checks)
	above.allocate(10);
	EXPECT_EQ(static_cast<vez::uchar *>(above), heap)
	        << "a smaller request keeps the heap array";
	EXPECT_EQ(above.size, n + 1);
	// Unlike a smaller allocate, this returns to the inline array and resets size to N.
	above.deallocate();
	EXPECT_TRUE(is_inline(above));
	EXPECT_EQ(above.size, n);
}

TEST(InlineBufferTest, MatrixHeadersOnTheHeapReleaseTheirData)
{
	const size_t n = InlineBuffer<Mat>::N;
	Mat source(4, 4, VEZ_8UC1);
	{
		InlineBuffer<Mat> inline_headers(n);
		EXPECT_TRUE(is_inline(inline_headers));
		EXPECT_TRUE(inline_headers[n - 1].empty());
		InlineBuffer<Mat> heap_headers(n + 1);
		EXPECT_FALSE(is_inline(heap_headers));
		heap_headers[0] = source;
		heap_headers[n] = source;
		inline_headers[3] = source;
		// The source plus three copies; leaving the scope must bring the count back to 1.
		EXPECT_EQ(vez::atomicLoad(source.refcount), 4);
	}
	EXPECT_EQ(vez::atomicLoad(source.refcount), 1);
}

} // namespace
