// Views of a matrix: rectangles, ranges, diagonals, their place in the parent, and reshaping.
#include <gtest/gtest.h>

#include "tests/support/capture.h"
#include "vez/core.hpp"

namespace {

using vez::Mat;
using vez::Point;
using vez::Range;
using vez::Rect;
using vez::Size;
using zercam::test::printed_by;

// Number of headers that share the block, or 0 when the header has no counter.
int mat_views_counter(const Mat &m)
{
	return m.refcount ? vez::atomicLoad(m.refcount) : 0;
}

TEST(MatViewsTest, RectangleViews)
{
	const Mat parent(4, 5, VEZ_8UC1);
	const struct {
		Rect roi;
		bool continuous;
		bool submatrix;
	} cases[] = {
	        {Rect(2, 1, 3, 2), false, true},
	        {Rect(0, 1, 5, 2), true, true},
	        {Rect(1, 2, 3, 1), true, true},
	        {Rect(0, 0, 5, 4), true, false},
	};
	for (const auto &c : cases) {
		const Mat view(parent, c.roi);
		EXPECT_EQ(view.data, parent.data + c.roi.y * 5 + c.roi.x);
		EXPECT_EQ(view.step[0], 5u);
		EXPECT_EQ(view.step[1], 1u);
		EXPECT_EQ(view.isContinuous(), c.continuous) << c.roi.x << "," << c.roi.y;
		EXPECT_EQ(view.isSubmatrix(), c.submatrix);
		// The view keeps the parent's end pointer, not the end of its own rectangle.
		EXPECT_EQ(view.usedEnd, parent.usedEnd);
		EXPECT_EQ(mat_views_counter(parent), 2);
	}
	// Only the width is zero, yet both sizes become 0 and the height of 2 is not kept.
	const Mat empty_view(parent, Rect(1, 1, 0, 2));
	EXPECT_EQ(empty_view.rows, 0);
	EXPECT_EQ(empty_view.cols, 0);
	EXPECT_EQ(empty_view.data, nullptr);
	EXPECT_EQ(mat_views_counter(parent), 1) << "an empty view keeps no reference";
	EXPECT_DEATH(Mat(parent, Rect(3, 0, 3, 1)),
	             "Assertion `0 <= roi.x && 0 <= roi.width && roi.x \\+ roi.width <= "
	             "m.cols .*' failed");
}

TEST(MatViewsTest, RangeViews)
{
	const Mat parent(4, 5, VEZ_8UC1);
	const Mat all(parent, Range::all(), Range::all());
	EXPECT_EQ(all.flags, parent.flags);
	EXPECT_EQ(all.data, parent.data);
	const Mat full_rows(parent, Range(0, 4), Range::all());
	EXPECT_EQ(full_rows.flags, parent.flags);

	const Mat rows(parent, Range(1, 3), Range(2, 4));
	EXPECT_EQ(rows.rows, 2);
	EXPECT_EQ(rows.cols, 2);
	// Row 1 and column 2 give 1 x 5 + 2 = 7.
	EXPECT_EQ(rows.data, parent.data + 7);
	EXPECT_FALSE(rows.isContinuous());
	EXPECT_TRUE(rows.isSubmatrix());
	EXPECT_TRUE(parent.row(2).isContinuous());
	EXPECT_EQ(parent.rowRange(1, 3).data, parent.data + 5);
	EXPECT_TRUE(parent.rowRange(1, 3).isContinuous());

	const Mat empty(parent, Range(2, 2), Range::all());
	EXPECT_EQ(empty.rows, 0);
	EXPECT_EQ(empty.data, nullptr);
	// The parent, all, full_rows and rows each hold a reference. The temporary views are gone, and
	// the empty one holds none.
	EXPECT_EQ(mat_views_counter(parent), 4);
	EXPECT_DEATH(Mat(parent, Range(INT_MIN, 2), Range::all()),
	             "Assertion `0 <= _rowRange.start && _rowRange.start <= _rowRange.end && "
	             "_rowRange.end <= m.rows' failed");
	EXPECT_DEATH(Mat(parent, Range::all(), Range(3, 6)), "_colRange.end <= m.cols' failed");
}

TEST(MatViewsTest, ViewsOfMoreThanTwoDimensions)
{
	Mat box;
	const int sizes[] = {3, 4, 5};
	box.create(3, sizes, VEZ_8UC1);
	// One of three planes, complete in the other dimensions. It starts 4 x 5 = 20 bytes in and has
	// no gaps, so it is both a submatrix and continuous.
	const Range ranges[] = {Range(1, 2), Range::all(), Range(0, 5)};
	const Mat slab(box, ranges);
	EXPECT_EQ(slab.dims, 3);
	EXPECT_EQ(slab.size[0], 1);
	EXPECT_EQ(slab.data, box.data + 20);
	EXPECT_TRUE(slab.isSubmatrix());
	EXPECT_TRUE(slab.isContinuous());
	// Two of four rows are taken from each plane, so a gap remains between the planes.
	const Range inner[] = {Range::all(), Range(1, 3), Range::all()};
	EXPECT_FALSE(Mat(box, inner).isContinuous());
	// The two ranges apply to the first two dimensions, and the third keeps its full size of 5.
	const Mat rows(box, Range(0, 2), Range::all());
	EXPECT_EQ(rows.size[0], 2);
	EXPECT_EQ(rows.size[2], 5);
	// With a range per dimension an empty range stops the program, whereas the two-range form
	// above returns an empty view for a 2-D parent.
	const Range empty[] = {Range(1, 1), Range::all(), Range::all()};
	EXPECT_DEATH(Mat(box, empty),
	             "r == Range::all\\(\\) \\|\\| \\(0 <= r.start && r.start < r.end && r.end <= "
	             "m.size\\[i\\]\\)' failed");
}

TEST(MatViewsTest, Diagonals)
{
	const Mat m(3, 3, VEZ_32SC1);
	// A diagonal is a single column whose step is one element longer than the parent's, 12 + 4 =
	// 16 bytes here, so each row down also moves one column to the right.
	const Mat main = m.diag(0);
	EXPECT_EQ(main.rows, 3);
	EXPECT_EQ(main.cols, 1);
	EXPECT_EQ(main.step[0], m.step[0] + 4);
	EXPECT_FALSE(main.isContinuous());
	EXPECT_TRUE(main.isSubmatrix());
	// A positive index starts that many columns to the right, here 2 x 4 = 8 bytes in, and leaves
	// a single element. A negative index starts that many rows down.
	const Mat corner = m.diag(2);
	EXPECT_EQ(corner.rows, 1);
	EXPECT_EQ(corner.data, m.data + 8);
	EXPECT_TRUE(corner.isContinuous());
	const Mat below = m.diag(-1);
	EXPECT_EQ(below.rows, 2);
	EXPECT_EQ(below.data, m.data + m.step[0]);
	EXPECT_FALSE(Mat(1, 1, VEZ_8UC1).diag(0).isSubmatrix());
	EXPECT_DEATH(m.diag(3),
	             "vez::Mat vez::Mat::diag\\(int\\) const: Assertion `len > 0' failed");
}

TEST(MatViewsTest, LocateAndAdjustRoundTrip)
{
	const Mat parent(4, 5, VEZ_8UC1);
	Mat view(parent, Rect(2, 1, 3, 2));
	Size whole;
	Point ofs;
	view.locateROI(whole, ofs);
	EXPECT_EQ(whole, Size(5, 4));
	EXPECT_EQ(ofs, Point(2, 1));

	// The arguments move the top, bottom, left and right borders outwards. Two rows become 2 + 1 +
	// 1 = 4, and three columns become 3 + 2 = 5, which is the whole parent.
	view.adjustROI(1, 1, 2, 0);
	EXPECT_EQ(view.rows, 4);
	EXPECT_EQ(view.cols, 5);
	EXPECT_EQ(view.data, parent.data);
	EXPECT_TRUE(view.isContinuous());

	// Negative values move the borders inwards: 4 - 1 - 2 = 1 row and 5 - 1 - 3 = 1 column,
	// starting at (1, 1).
	view.adjustROI(-1, -2, -1, -3); // and back inside, then out again past the borders
	view.locateROI(whole, ofs);
	EXPECT_EQ(ofs, Point(1, 1));
	EXPECT_EQ(view.rows, 1);
	EXPECT_EQ(view.cols, 1);
	view.adjustROI(10, 10, 10, 10);
	EXPECT_EQ(view.data, parent.data);
	EXPECT_EQ(view.size(), Size(5, 4));

	// A view of a float matrix with a padded parent keeps its element offsets.
	const Mat floats(6, 7, VEZ_32FC2);
	const Mat inner(floats, Rect(3, 4, 2, 1));
	inner.locateROI(whole, ofs);
	EXPECT_EQ(whole, Size(7, 6));
	EXPECT_EQ(ofs, Point(3, 4));
	Mat box;
	const int sizes[] = {2, 2, 2};
	box.create(3, sizes, VEZ_8UC1);
	EXPECT_DEATH(box.locateROI(whole, ofs), "Assertion `dims <= 2 && step\\[0\\] > 0' failed");
}

TEST(MatViewsTest, Reshape)
{
	const Mat rgb(2, 3, VEZ_8UC3);
	// The first argument is the channel count and the second the row count, and 0 keeps the
	// current value. Three pixels of three channels become nine single-channel columns.
	const Mat flat = rgb.reshape(1, 0);
	EXPECT_EQ(flat.rows, 2);
	EXPECT_EQ(flat.cols, 9);
	EXPECT_EQ(flat.channels(), 1);
	EXPECT_EQ(flat.data, rgb.data);

	const Mat wide(2, 6, VEZ_8UC1);
	const Mat tall = wide.reshape(0, 3);
	EXPECT_EQ(tall.rows, 3);
	EXPECT_EQ(tall.cols, 4);
	EXPECT_EQ(tall.step[0], 4u);
	EXPECT_EQ(wide.rows, 2) << "the source header is unchanged";

	const Mat packed(1, 12, VEZ_16SC1);
	const Mat triples = packed.reshape(3, 0);
	EXPECT_EQ(triples.cols, 4);
	EXPECT_EQ(triples.type(), VEZ_16SC3);
	EXPECT_EQ(triples.step[1], 6u);

	Mat box;
	const int sizes[] = {2, 2, 6};
	box.create(3, sizes, VEZ_8UC1);
	// Above two dimensions only the channel count can change, and the last dimension absorbs it: 6
	// / 2 = 3.
	const Mat pairs = box.reshape(2, 0);
	EXPECT_EQ(pairs.size[2], 3);
	EXPECT_EQ(pairs.step[2], 2u);
	EXPECT_DEATH(
	        box.reshape(1, 3),
	        "vez::Mat vez::Mat::reshape\\(int, int\\) const: Assertion `dims <= 2' failed");

	EXPECT_EQ(printed_by([&] { EXPECT_TRUE(box.reshape(1, 3, sizes).empty()); }),
	          "VEZ_StsNotImplemented:");
	EXPECT_EQ(wide.reshape(0, 2, sizes).rows, 2);
}

// A request that does not fit the data prints its message and yields the header unchanged, so no
// header ever describes memory outside the block.
TEST(MatViewsTest, ReshapeRequestsThatDoNotFit)
{
	const Mat parent(4, 6, VEZ_8UC1);
	const Mat view(parent, Rect(0, 0, 4, 4));
	const Mat wide(2, 6, VEZ_8UC1);
	// clang-format off
	const struct {
		const Mat *source;
		int cn;
		int rows;
		const char *message;
	} cases[] = {
	        {&view, 0, 2,  "VEZ_BadStep:The matrix is not continuous, thus its number of rows can not be " "changed"},
	        {&wide, 0, 13, "VEZ_StsOutOfRange:Bad new number of rows"},
	        {&wide, 0, 5,  "VEZ_StsBadArg:The total number of matrix elements is not divisible by the new " "number of rows"},
	        {&wide, 5, 0,  "VEZ_BadNumChannels:The total width is not divisible by the new number of " "channels"},
	};
	// clang-format on
	for (const auto &c : cases) {
		// Starts empty, so the sizes compared below can only come from the header that reshape
		// returned.
		Mat result;
		EXPECT_EQ(printed_by([&] { result = c.source->reshape(c.cn, c.rows); }), c.message);
		EXPECT_EQ(result.rows, c.source->rows);
		EXPECT_EQ(result.cols, c.source->cols);
		EXPECT_EQ(result.type(), c.source->type());
		EXPECT_EQ(result.step[0], c.source->step[0]);
	}
}

// A width or height near INT_MAX must not wrap into the parent's range.
TEST(MatViewsDeathTest, RectangleBeyondTheParentWithoutWrapping)
{
	const Mat parent(4, 5, VEZ_8UC1);
	const char *check =
	        "vez::Mat::Mat\\(const vez::Mat&, const Rect&\\): Assertion `0 <= roi.x && "
	        "0 <= roi.width && roi.x \\+ roi.width <= m.cols && 0 <= roi.y && 0 <= "
	        "roi.height && roi.y \\+ roi.height <= m.rows' failed";
	// In int arithmetic 1 + INT_MAX would turn negative and pass as smaller than the parent's
	// size.
	for (const Rect &roi :
	     {Rect(1, 0, INT_MAX, 1), Rect(0, 1, 1, INT_MAX), Rect(INT_MAX, 0, 1, 1)})
		EXPECT_DEATH(Mat(parent, roi), check) << roi.x << "," << roi.width;
}

// Borders moved past each other give an empty view inside the block, which widens again; extreme
// moves clip to the parent.
TEST(MatViewsTest, AdjustingPastTheOppositeBorderGivesAnEmptyView)
{
	const Mat parent(2, 2, VEZ_8UC1);
	Mat view(parent, Rect(0, 0, 2, 2));
	// Both borders move three rows inwards on a view of two rows, so they cross. The columns are
	// not touched and stay 2.
	view.adjustROI(-3, -3, 0, 0);
	EXPECT_EQ(view.rows, 0);
	EXPECT_EQ(view.cols, 2);
	EXPECT_TRUE(view.empty());
	EXPECT_GE(view.data, parent.datastart);
	EXPECT_LT(view.data, parent.blockEnd);
	// The iterator's list of matrices ends with a null pointer. An empty view must give it no
	// elements to visit.
	const Mat *arrays[] = {&view, nullptr};
	vez::uchar *ptrs[1];
	const vez::NAryMatIterator it(arrays, ptrs);
	EXPECT_EQ(it.planeCount * it.planeSize, 0u);
	EXPECT_NE(view.refcount, nullptr) << "the view still holds its reference";

	view.adjustROI(2, 1, 0, 0);
	EXPECT_EQ(view.data, parent.data);
	EXPECT_EQ(view.size(), Size(2, 2));

	view.adjustROI(0, 0, -5, -5);
	EXPECT_EQ(view.cols, 0);
	EXPECT_GE(view.data, parent.datastart);
	EXPECT_LT(view.data, parent.blockEnd);
	// Adding INT_MAX to the current borders must not overflow, and the result is clipped to the
	// parent.
	view.adjustROI(0, 0, INT_MAX, INT_MAX);
	EXPECT_EQ(view.size(), Size(2, 2)) << "an empty view widens back to the parent, no further";

	const int extremes[][4] = {{INT_MAX, INT_MAX, INT_MAX, INT_MAX},
	                           {INT_MIN, INT_MIN, INT_MIN, INT_MIN},
	                           {INT_MIN, INT_MAX, INT_MAX, INT_MIN}};
	for (const auto &e : extremes) {
		// Widens the view to the whole parent first, so each round starts from the same state
		// whatever the round before left.
		view.adjustROI(INT_MAX, INT_MAX, INT_MAX, INT_MAX);
		view.adjustROI(e[0], e[1], e[2], e[3]);
		EXPECT_GE(view.rows, 0);
		EXPECT_GE(view.cols, 0);
		EXPECT_LE(view.rows, 2);
		EXPECT_LE(view.cols, 2);
		EXPECT_GE(view.data, parent.datastart);
		EXPECT_LT(view.data, parent.blockEnd);
		// An empty view has no last row to ask for, so the end of its data is checked only when
		// rows and columns remain.
		if (!view.empty()) {
			EXPECT_LE(view.ptr(view.rows - 1) + view.cols, parent.blockEnd);
		}
	}
}

// A channel count outside 1..512 is refused like the other bad requests: message, header unchanged.
TEST(MatViewsTest, ReshapeToAChannelCountOutOfRange)
{
	// 1026 is divisible by 513 and by 1026, so a divisibility check alone would accept both
	// counts, and only the range check refuses them.
	const Mat wide(2, 1026, VEZ_8UC1);
	Mat box;
	const int sizes[] = {2, 2, 1026};
	box.create(3, sizes, VEZ_8UC1);
	for (const Mat *m : std::initializer_list<const Mat *>{&wide, &box})
		for (int cn : {-1, -2, 513, 1026}) {
			Mat result;
			EXPECT_EQ(printed_by([&] { result = m->reshape(cn, 0); }),
			          "VEZ_BadNumChannels:The number of channels must be between 1 and "
			          "512")
			        << cn;
			EXPECT_EQ(result.flags, m->flags) << cn;
			// The step of the last dimension is the element size, which would change with the
			// channel count.
			EXPECT_EQ(result.step[result.dims - 1], m->step[m->dims - 1]);
		}
	// 512 is the upper limit and still accepted: 1024 / 512 = 2 columns. The result holds its own
	// reference, so the block outlives the temporary matrix.
	const Mat most = Mat(1, 1024, VEZ_8UC1).reshape(512);
	EXPECT_EQ(most.channels(), 512);
	EXPECT_EQ(most.cols, 2);
}

} // namespace
