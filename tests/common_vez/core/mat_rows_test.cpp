// vez::Mat as a growable stack of rows: growth sizes, data kept across growth, views, the two
// mismatch messages, and a released header.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture.h"
#include "vez/core.hpp"

namespace {

using vez::Mat;
using vez::uchar;
using zercam::test::printed_by;

// Counts the whole rows the block can hold, used or not, and drops a partial row at the end. The
// step must be nonzero, so the header needs a column count and a type first.
size_t capacityRows(const Mat &m)
{
	return (size_t)(m.blockEnd - m.data) / m.step.p[0];
}

TEST(MatRowsTest, ReserveWidensSmallBlocksTo64Bytes)
{
	// Where the requested rows already take 64 bytes or more, nothing is added: one row of 20 ints
	// is 80 bytes and stays one row, and ten doubles stay ten rows.
	const struct {
		int cols;
		int type;
		size_t reserve;
		size_t rows;
	} cases[] = {
	        {1, VEZ_32SC1, 1, 16},                       // (4 + 63) x 1 / 4
	        {1, VEZ_8UC1, 1, 64},  {3, VEZ_8UC1, 2, 23}, // (6 + 63) x 2 / 6
	        {20, VEZ_32SC1, 1, 1}, {1, VEZ_64FC1, 10, 10},
	};
	for (const auto &c : cases) {
		// Zero rows leave the header with a row step but no block, so reserve has to allocate.
		Mat m(0, c.cols, c.type);
		m.reserve(c.reserve);
		ASSERT_NE(m.data, nullptr);
		EXPECT_EQ(capacityRows(m), c.rows) << c.cols << " " << c.reserve;
		EXPECT_EQ(m.rows, 0) << "reserve keeps the row count";
	}
}

TEST(MatRowsTest, PushBackRawGrowsByHalfAndKeepsRows)
{
	Mat m(0, 1, VEZ_32SC1);
	std::vector<size_t> capacities;
	for (int v = 0; v < 20; v++) {
		m.push_back_raw(&v);
		if (capacities.empty() || capacities.back() != capacityRows(m))
			capacities.push_back(capacityRows(m));
	}
	// The first push gives 64 bytes, or 16 ints. The 17th value no longer fits, so 16 grows by
	// half to 24, which is enough for the remaining pushes.
	EXPECT_EQ(capacities, (std::vector<size_t>{16, 24}));
	ASSERT_EQ(m.rows, 20);
	for (int v = 0; v < 20; v++)
		EXPECT_EQ(m.at<int>(v, 0), v);
	// usedEnd follows the row count, not the capacity: 80 bytes are used of the 96 that 24 rows
	// take.
	EXPECT_EQ(m.usedEnd, m.data + 20 * sizeof(int));
}

TEST(MatRowsTest, PopBack)
{
	Mat block(5, 2, VEZ_8UC1);
	uchar *data = block.data;
	block.pop_back(5);
	EXPECT_EQ(block.rows, 0);
	EXPECT_EQ(block.data, data) << "the block stays";
	block.push_back_raw("ab");
	EXPECT_EQ(block.data, data) << "and is reused";

	Mat whole(6, 3, VEZ_8UC1);
	// The view has parent rows 1 to 4. Popping shortens it from the end, so its data pointer stays
	// on parent row 1.
	Mat view = whole.rowRange(1, 5);
	view.pop_back(1);
	EXPECT_EQ(view.rows, 3);
	EXPECT_EQ(view.data, whole.ptr(1));
	view.pop_back(3);
	EXPECT_TRUE(view.empty());
	EXPECT_DEATH(whole.pop_back(7), "nelems <= \\(size_t\\)size.p\\[0\\]");
}

TEST(MatRowsTest, PushBackOntoAViewMovesToItsOwnBlock)
{
	Mat whole(4, 1, VEZ_8UC2); // a row is one element of two bytes
	for (int i = 0; i < 8; i++)
		whole.data[i] = (uchar)i;
	// The view covers bytes 2 to 5, and parent row 3 (bytes 6 and 7) lies directly behind it.
	// Appending in place would overwrite that row, so the view has to move.
	Mat view = whole.rowRange(1, 3);
	const uchar row[2] = {100, 101};
	view.push_back_raw(row);
	EXPECT_NE(view.data, whole.data + 2);
	ASSERT_EQ(view.rows, 3);
	EXPECT_EQ(view.ptr(0)[0], 2);
	EXPECT_EQ(view.ptr(2)[1], 101);
	EXPECT_EQ(whole.ptr(3)[0], 6) << "the parent is untouched";
}

TEST(MatRowsTest, PushBackMatrices)
{
	Mat m(2, 3, VEZ_16UC1);
	m = vez::Scalar(7);
	Mat more(3, 3, VEZ_16UC1);
	more = vez::Scalar(9);
	m.push_back(more);
	ASSERT_EQ(m.rows, 5);
	EXPECT_EQ(m.at<uint16_t>(1, 2), 7);
	EXPECT_EQ(m.at<uint16_t>(4, 2), 9);
	// Source and destination are the same header, so the rows must survive the growth they cause.
	// Row 9 is the copy of row 4, which holds 9.
	m.push_back(m);
	EXPECT_EQ(m.rows, 10);
	EXPECT_EQ(m.at<uint16_t>(9, 0), 9);

	Mat empty;
	empty.push_back(more);
	EXPECT_EQ(empty.rows, 3);
	EXPECT_NE(empty.data, more.data) << "a copy in a new block";

	// Neither mismatch appends anything.
	const Mat wider(1, 4, VEZ_16UC1);
	const Mat other_type(1, 3, VEZ_8UC1);
	uchar *const data = m.data;
	EXPECT_EQ(printed_by([&] { m.push_back(wider); }), "VEZ_StsUnmatchedSizes");
	EXPECT_EQ(printed_by([&] { m.push_back(other_type); }), "VEZ_StsUnmatchedFormats");
	EXPECT_EQ(m.rows, 10);
	EXPECT_EQ(m.data, data);
}

TEST(MatRowsTest, ResizeFillsAddedRows)
{
	Mat m(2, 2, VEZ_8UC1);
	m = vez::Scalar(1);
	m.resize(5, vez::Scalar(4));
	ASSERT_EQ(m.rows, 5);
	EXPECT_EQ(m.at<uchar>(1, 1), 1);
	EXPECT_EQ(m.at<uchar>(4, 1), 4);
	m.resize(1);
	EXPECT_EQ(m.rows, 1);
	EXPECT_EQ(m.usedEnd, m.data + 2);
}

TEST(MatRowsTest, ReleasedHeaderGetsRowCountsOnly)
{
	Mat m(3, 4, VEZ_8UC1);
	m.release(); // two dimensions, all sizes 0
	m.reserve(10);
	EXPECT_EQ(m.data, nullptr);
	EXPECT_EQ(m.rows, 0);
	m.resize(6);
	EXPECT_EQ(m.rows, 6);
	EXPECT_EQ(m.data, nullptr);
	// Back to zero rows, so that a row counted by the push below would show.
	m.resize(0);
	const int v = 5;
	m.push_back_raw(&v);
	EXPECT_EQ(m.rows, 0) << "nothing written without data";
	EXPECT_EQ(m.data, nullptr);
}

} // namespace
