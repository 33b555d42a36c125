// Structuring elements (the shape table), anchors, the plain IftConvKernel record and its
// conversion, and the row/column filter factories.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common_vez/core/vez2.h"
#include "tests/common_vez/core/scoped_simd.h"
#include "tests/support/capture.h"
#include "vez/imgproc.hpp"

namespace {

using vez::Mat;
using vez::Point;
using vez::Size;
using zercam::test::printed_by;

// The element's rows, top to bottom, with # for 1 and . for 0.
std::vector<std::string> rowsOf(const Mat &m)
{
	std::vector<std::string> rows;
	for (int y = 0; y < m.rows; y++) {
		std::string row;
		// A value other than 0 or 1 becomes '?', which no expected row contains, so a mask of 255s
		// fails visibly.
		for (int x = 0; x < m.cols; x++)
			row += m.ptr(y)[x] == 1 ? '#' : m.ptr(y)[x] == 0 ? '.' : '?';
		rows.push_back(row);
	}
	return rows;
}

// The anchor shapes only the cross: (1, 3) fills column 1 and row 3. Even-sized ellipses are
// lopsided because their centre is size / 2: for 4 x 4 it is (2, 2), so the top row, two above it,
// holds one cell, while the bottom row, one below it, is full.
TEST(StructuringElementTest, ShapeTable)
{
	struct Case {
		int shape;
		Size ksize;
		Point anchor;
		std::vector<std::string> rows;
	};
	// clang-format off
	const Case cases[] = {
	        {vez::MORPH_ELLIPSE, Size(3, 3), Point(-1, -1), {".#.", "###", ".#."}},
	        {vez::MORPH_ELLIPSE, Size(5, 5), Point(-1, -1), {"..#..", "#####", "#####", "#####", "..#.."}},
	        {vez::MORPH_ELLIPSE, Size(5, 7), Point(-1, -1), {"..#..", ".###.", "#####", "#####", "#####", ".###.", "..#.."}},
	        {vez::MORPH_ELLIPSE, Size(4, 4), Point(-1, -1), {"..#.", "####", "####", "####"}},
	        {vez::MORPH_ELLIPSE, Size(2, 2), Point(-1, -1), {".#", "##"}},
	        {vez::MORPH_ELLIPSE, Size(5, 1), Point(-1, -1), {"..#.."}},
	        {vez::MORPH_ELLIPSE, Size(1, 4), Point(-1, -1), {"#", "#", "#", "#"}},
	        {vez::MORPH_CROSS,   Size(5, 5), Point(1, 3),   {".#...", ".#...", ".#...", "#####", ".#..."}},
	        {vez::MORPH_RECT,    Size(3, 2), Point(0, 0),   {"###", "###"}},
	        {vez::MORPH_ELLIPSE, Size(1, 1), Point(-1, -1), {"#"}},
	        {vez::MORPH_CROSS,   Size(1, 1), Point(0, 0),   {"#"}},
	};
	// clang-format on
	for (const Case &c : cases) {
		const Mat m = vez::getStructuringElement(c.shape, c.ksize, c.anchor);
		EXPECT_EQ(m.type(), VEZ_8UC1);
		EXPECT_EQ(rowsOf(m), c.rows)
		        << c.shape << " " << c.ksize.width << "x" << c.ksize.height;
	}
}

// Each coordinate of -1 is replaced on its own by half the size, rounded down: height 7 gives 3
// while the explicit x of 0 stays. (1, 6) is the last cell of a 2 x 7 element and passes
// unchanged.
TEST(StructuringElementTest, NormalizeAnchor)
{
	EXPECT_EQ(vez::normalizeAnchor(Point(-1, -1), Size(5, 4)), Point(2, 2));
	EXPECT_EQ(vez::normalizeAnchor(Point(0, -1), Size(2, 7)), Point(0, 3));
	EXPECT_EQ(vez::normalizeAnchor(Point(1, 6), Size(2, 7)), Point(1, 6));
}

TEST(StructuringElementTest, PlainElements)
{
	// An ellipse is recorded as a custom shape with its cells written out, whereas the cross below
	// keeps its own shape code.
	IftConvKernel *ellipse =
	        vezCreateStructuringElementEx(3, 3, 1, 1, VEZ_SHAPE_ELLIPSE, nullptr);
	EXPECT_EQ(ellipse->shape, VEZ_SHAPE_CUSTOM);
	// The values sit directly behind the header in the same block, so code that copies or frees an
	// element must treat the two as one.
	EXPECT_EQ(ellipse->values, (int *)((char *)ellipse + sizeof(IftConvKernel)));
	EXPECT_EQ(std::vector<int>(ellipse->values, ellipse->values + 9),
	          (std::vector<int>{0, 1, 0, 1, 1, 1, 0, 1, 0}));
	// Three columns by two rows, anchored at (2, 1): column 2 and row 1 are set, giving 0 0 1 over
	// 1 1 1.
	IftConvKernel *cross = vezCreateStructuringElementEx(3, 2, 2, 1, VEZ_SHAPE_CROSS, nullptr);
	EXPECT_EQ(cross->shape, VEZ_SHAPE_CROSS);
	EXPECT_EQ(std::vector<int>(cross->values, cross->values + 6),
	          (std::vector<int>{0, 0, 1, 1, 1, 1}));
	// The plain record keeps custom values as given, 5 and -1 included; only the conversion to a
	// Mat reduces them to 0 and 1, with any sign of nonzero counting as set.
	int custom[] = {0, 5, -1};
	IftConvKernel *element =
	        vezCreateStructuringElementEx(3, 1, 2, 0, VEZ_SHAPE_CUSTOM, custom);
	EXPECT_EQ(element->shape, VEZ_SHAPE_CUSTOM);
	EXPECT_EQ(std::vector<int>(element->values, element->values + 3),
	          (std::vector<int>{0, 5, -1}));
	Mat kernel;
	Point anchor;
	vez::elementToMat(element, kernel, anchor);
	EXPECT_EQ(rowsOf(kernel), std::vector<std::string>{".##"});
	EXPECT_EQ(anchor, Point(2, 0));
	// kernel and anchor still hold the previous result, so this also shows that a null element
	// overwrites both: an empty kernel and the centre of a 3 x 3 square.
	vez::elementToMat(nullptr, kernel, anchor);
	EXPECT_TRUE(kernel.empty());
	EXPECT_EQ(anchor, Point(1, 1));

	// Release takes the address of the pointer so that it can null the caller's copy.
	for (IftConvKernel **e : {&ellipse, &cross, &element}) {
		vezReleaseStructuringElement(e);
		EXPECT_EQ(*e, nullptr);
	}
	// A pointer that is already null is released silently; a null address of a pointer is an error
	// that is printed.
	IftConvKernel *none = nullptr;
	EXPECT_EQ(printed_by([&] { vezReleaseStructuringElement(&none); }), "");
	EXPECT_EQ(printed_by([] { vezReleaseStructuringElement(nullptr); }), "VEZ_StsNullPtr\n");
}

TEST(StructuringElementDeathTest, Preconditions)
{
	// The pattern stops before the end of the asserted condition, so it also matches the third
	// call below, where the size and anchor are valid and only the custom values are absent.
	const char *create = "IftConvKernel\\* vezCreateStructuringElementEx\\(int, int, int, int, "
	                     "int, int\\*\\): Assertion `cols > 0 && rows > 0 && "
	                     "anchor.inside\\(vez::Rect\\(0,0,cols,rows\\)\\)";
	EXPECT_DEATH(vezCreateStructuringElementEx(0, 3, 0, 0, 0, nullptr), create);
	EXPECT_DEATH(vezCreateStructuringElementEx(3, 3, 3, 0, 0, nullptr), create);
	EXPECT_DEATH(vezCreateStructuringElementEx(3, 3, 1, 1, VEZ_SHAPE_CUSTOM, nullptr), create);
	EXPECT_DEATH(vez::getStructuringElement(3, Size(3, 3)),
	             "Assertion `shape == MORPH_RECT \\|\\| shape == MORPH_CROSS \\|\\| shape == "
	             "MORPH_ELLIPSE'");
	// With width 3 the valid x values are 0 to 2, so 3 is the first one outside.
	EXPECT_DEATH(vez::normalizeAnchor(Point(3, 0), Size(3, 3)),
	             "vez::Point vez::normalizeAnchor\\(vez::Point, vez::Size\\): Assertion "
	             "`anchor.inside\\(Rect\\(0, 0, ksize.width, ksize.height\\)\\)'");
	EXPECT_DEATH(vez::getMorphologyRowFilter(2, VEZ_8UC1, 3),
	             "Assertion `op == MORPH_ERODE \\|\\| op == MORPH_DILATE'");
	EXPECT_DEATH(vez::getMorphologyColumnFilter(-1, VEZ_8UC1, 3),
	             "Assertion `op == MORPH_ERODE \\|\\| op == MORPH_DILATE'");
	// The 8-bit column kernels load whole aligned rows.
	auto column = vez::getMorphologyColumnFilter(vez::MORPH_ERODE, VEZ_8UC1, 2);
	// Rows of 32 bytes in a 16-aligned array all start aligned, so the + 1 on the second source
	// pointer is the only misalignment. A ksize of 2 needs two source rows for the one output row;
	// the third serves as destination.
	alignas(16) uint8_t rows[3][32] = {};
	const uint8_t *src[] = {rows[0], rows[1] + 1};
	EXPECT_DEATH((*column)(src, rows[2], 32, 1, 16),
	             "Assertion `\\(\\(size_t\\)src\\[i\\] & 15\\) == 0'");
}

TEST(MorphologyFilterTest, FactoriesByDepth)
{
	for (int type : {VEZ_16UC1, VEZ_MAKETYPE(VEZ_64F, 3), VEZ_8SC1}) {
		// The row factory prints " :Unsupported" and the column factory below ": Unsupported". The
		// comparison is exact, so the two texts must not be unified. The number printed is the
		// full type, channels included, and the caller gets an empty pointer back.
		EXPECT_EQ(printed_by([&] {
			          EXPECT_TRUE(vez::getMorphologyRowFilter(0, type, 3).empty());
		          }),
		          "depth != VEZ_8U\nerror VEZ_StsNotImplemented :Unsupported data type (=" +
		                  std::to_string(type) + ")\n");
		EXPECT_EQ(printed_by([&] {
			          EXPECT_TRUE(vez::getMorphologyColumnFilter(1, type, 3).empty());
		          }),
		          "depth != VEZ_8U\nerror VEZ_StsNotImplemented: Unsupported data type (=" +
		                  std::to_string(type) + ")\n");
	}
	// With no anchor given, the filter uses ksize / 2, here 4 / 2 = 2; the explicit 0 below is
	// kept.
	auto row = vez::getMorphologyRowFilter(vez::MORPH_DILATE, VEZ_32FC1, 4);
	EXPECT_EQ(row->ksize, 4);
	EXPECT_EQ(row->anchor, 2);
	auto column = vez::getMorphologyColumnFilter(vez::MORPH_ERODE, VEZ_8UC3, 5, 0);
	EXPECT_EQ(column->ksize, 5);
	EXPECT_EQ(column->anchor, 0);
}

// The filters against a per-element minimum/maximum, and the vector prefix against the scalar
// loops: widths below, at and past the vector byte count, 1, 3 and 4 channels, ksize 1 copying.
TEST(MorphologyFilterTest, RowAndColumnFiltersWithTheSwitchOnAndOff)
{
	std::mt19937 rng(111);
	const int kVector = (int)vez::v2::kBytes;
	// 5 * kVector - 1 is four whole vectors followed by the longest possible tail; the loop below
	// adds each tail length after a single vector.
	std::vector<int> widths = {1,  5,  kVector - 1, kVector, 4 * kVector, 5 * kVector - 1,
	                           64, 100};
	for (int extra = 1; extra < kVector; extra++)
		widths.push_back(kVector + extra);
	for (int op : {vez::MORPH_ERODE, vez::MORPH_DILATE})
		for (int cn : {1, 3, 4})
			for (int ksize : {1, 2, 3, 6})
				for (int width : widths) {
					const int n = width * cn;
					// The last output pixel reads ksize - 1 pixels past the row's width, so the
					// source has to be longer than the output.
					std::vector<uint8_t> src((size_t)(width + ksize) * cn);
					for (auto &b : src)
						b = (uint8_t)rng();
					// Aligned rows for the column filter: ring rows are.
					const int stride = (n + 15) & -16;
					// The stride is n rounded up to a multiple of 16, for example 17 to 32. The 16
					// extra bytes leave room to move the start up to an aligned address.
					std::vector<uint8_t> ring((size_t)stride * (ksize + 3) +
					                          16);
					uint8_t *base = (uint8_t *)(((uintptr_t)ring.data() + 15) &
					                            ~(uintptr_t)15);
					for (size_t i = 0; i < (size_t)stride * (ksize + 2); i++)
						base[i] = (uint8_t)rng();
					// Three output rows need ksize + 2 source rows, at most 8 for ksize 6, so 16
					// pointers suffice.
					const uint8_t *rows[16];
					for (int r = 0; r < ksize + 2; r++)
						rows[r] = base + (size_t)r * stride;
					std::vector<uint8_t> rowWant(n), colWant((size_t)3 * n);
					for (int i = 0; i < n; i++) {
						uint8_t m = src[i];
						// Neighbours of the same channel lie cn bytes apart. The choice by op
						// relies on MORPH_ERODE being 0.
						for (int k = 1; k < ksize; k++)
							m = op ? std::max(m, src[i + k * cn])
							       : std::min(m, src[i + k * cn]);
						rowWant[i] = m;
						// Output row r covers source rows r to r + ksize - 1.
						for (int r = 0; r < 3; r++) {
							uint8_t c = rows[r][i];
							for (int k = 1; k < ksize; k++)
								c = op ? std::max(c, rows[r + k][i])
								       : std::min(c,
								                  rows[r + k][i]);
							colWant[(size_t)r * n + i] = c;
						}
					}
					for (uint8_t simd : {0, 1}) {
						// The filters are both created and run inside this scope, so the switch
						// has the tested value whichever step consults it.
						ScopedSimd s(simd);
						auto row = vez::getMorphologyRowFilter(op, VEZ_8UC1,
						                                       ksize);
						auto column = vez::getMorphologyColumnFilter(
						        op, VEZ_8UC1, ksize);
						// The row filter is given pixels and a channel count, but the column
						// filter gets n, the width in bytes, because channels make no difference
						// vertically.
						std::vector<uint8_t> rowGot(n),
						        colGot((size_t)3 * n);
						(*row)(src.data(), rowGot.data(), width, cn);
						(*column)(rows, colGot.data(), n, 3, n);
						ASSERT_EQ(rowGot, rowWant)
						        << op << " cn " << cn << " k " << ksize
						        << " width " << width << " simd " << +simd;
						ASSERT_EQ(colGot, colWant)
						        << op << " cn " << cn << " k " << ksize
						        << " width " << width << " simd " << +simd;
					}
				}
}

} // namespace
