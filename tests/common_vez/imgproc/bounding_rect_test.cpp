// Bounding rectangles: the worked examples on vectors, sequences, contours and point matrices;
// the two vez::boundingRect forms against each other; float extremes; 8-bit images and their
// regions; the refused inputs. Both headers of vez::boundingRect are included here only to compare
// the two forms, each picked by a function-pointer cast: a plain call would be ambiguous.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/capture.h"
#include "vez/imgproc.hpp"
#include "vez/imgproc_cref.hpp"

namespace {

using vez::Rect;
using zercam::test::printed_by;

struct FloatPoint {
	float x, y;
};

std::string text(const VezRect &r)
{
	return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) +
	       "," + std::to_string(r.height);
}

std::string text(const Rect &r)
{
	return text(VezRect{r.x, r.y, r.width, r.height});
}

struct BoundingRectStorage {
	BoundingRectStorage() : s(vezCreateMemStorage(0)) {}
	~BoundingRectStorage() { vezReleaseMemStorage(&s); }
	VezMemStorage *s;
};

template <typename Point>
VezSeq *sequenceOf(BoundingRectStorage &storage, int type, int headerSize,
                   const std::vector<Point> &points)
{
	VezSeq *seq = vezCreateSeq(type, headerSize, (int)sizeof(Point), storage.s);
	for (const Point &p : points)
		vezSeqPush(seq, &p);
	return seq;
}

struct Case {
	std::vector<VezPoint> points;
	const char *rect;
};

const Case kIntCases[] = {
        {{}, "0,0,0,0"},
        {{{3, 4}}, "3,4,1,1"},
        {{{1, 1}, {1, 2}, {2, 2}, {2, 1}}, "1,1,2,2"},
        {{{-10, -10}, {-5, -5}}, "-10,-10,6,6"},
        // Sizes in 64 bits, saturated.
        {{{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}}, "-2147483648,-2147483648,2147483647,2147483647"},
        {{{INT_MAX, 0}}, "2147483647,0,1,1"},
};

// Both vector forms, a sequence and a point matrix give one rectangle.
TEST(BoundingRectTest, IntegerPointsThroughEveryForm)
{
	using ByValue = Rect (*)(std::vector<VezPoint>);
	using ByReference = Rect (*)(const std::vector<VezPoint> &);
	const ByValue byValue = static_cast<ByValue>(vez::boundingRect);
	const ByReference byReference = static_cast<ByReference>(vez::boundingRect);
	for (const Case &c : kIntCases) {
		EXPECT_EQ(text(byValue(c.points)), c.rect);
		EXPECT_EQ(text(byReference(c.points)), c.rect);
		BoundingRectStorage storage;
		VezSeq *seq = sequenceOf(storage, VEZ_32SC2, (int)sizeof(VezSeq), c.points);
		EXPECT_EQ(text(vezBoundingRect(seq, 0)), c.rect);
		if (c.points.empty())
			continue;
		std::vector<VezPoint> copy = c.points;
		VezMat row = vezMat(1, (int)copy.size(), VEZ_32SC2, copy.data());
		VezMat column = vezMat((int)copy.size(), 1, VEZ_32SC2, copy.data());
		EXPECT_EQ(text(vezBoundingRect(&row, 1)), c.rect);
		EXPECT_EQ(text(vezBoundingRect(&column, 0)), c.rect);
	}
}

struct FloatCase {
	std::vector<FloatPoint> points;
	const char *rect;
};

// Extremes rounded down (round half to even, then one less when that went up), clamped to the
// int range, NaN as 0.
TEST(BoundingRectTest, FloatPoints)
{
	const float nan = std::nanf("");
	const FloatCase cases[] = {
	        {{{0.5f, 0.5f}, {2.7f, -1.2f}}, "0,-2,3,3"},
	        {{{-0.5f, 1.5f}}, "-1,1,1,1"},
	        {{{2.5f, -2.5f}, {-0.0f, 0.0f}}, "0,-3,3,4"},
	        {{{3e38f, -3e38f}}, "2147483647,-2147483648,1,1"},
	        {{{-3e38f, -1.0f}, {3e38f, 1.0f}}, "-2147483648,-1,2147483647,3"},
	        {{{-FLT_MAX, 0}, {FLT_MAX, 0}}, "-2147483648,0,2147483647,1"},
	        {{{nan, 1.0f}}, "0,1,1,1"},
	        // A NaN's bits order it beyond every number (or below, with the sign set).
	        {{{5.0f, nan}, {1.0f, 2.0f}}, "1,2,5,-1"},
	        {{{5.0f, -nan}, {1.0f, 2.0f}}, "1,0,5,3"},
	};
	for (const FloatCase &c : cases) {
		BoundingRectStorage storage;
		VezSeq *seq = sequenceOf(storage, VEZ_32FC2, (int)sizeof(VezSeq), c.points);
		EXPECT_EQ(text(vezBoundingRect(seq, 0)), c.rect) << c.rect;
		std::vector<FloatPoint> copy = c.points;
		VezMat row = vezMat(1, (int)copy.size(), VEZ_32FC2, copy.data());
		EXPECT_EQ(text(vezBoundingRect(&row, 0)), c.rect) << c.rect;
	}
}

// A contour header caches its rectangle: update 1 stores it, update 0 returns it without reading
// a point. A plain sequence header has no room for it, so update stores nothing there.
TEST(BoundingRectTest, ContourHeadersCacheTheRectangle)
{
	BoundingRectStorage storage;
	VezSeq *contour = sequenceOf(storage, VEZ_32SC2, (int)sizeof(VezContour),
	                             std::vector<VezPoint>{{2, 3}});
	VezContour *header = reinterpret_cast<VezContour *>(contour);
	EXPECT_EQ(text(vezBoundingRect(contour, 1)), "2,3,1,1");
	EXPECT_EQ(text(header->rect), "2,3,1,1");
	const VezPoint far{40, 50};
	vezSeqPush(contour, &far);
	EXPECT_EQ(text(vezBoundingRect(contour, 0)), "2,3,1,1");
	EXPECT_EQ(text(vezBoundingRect(contour, 1)), "2,3,39,48");

	VezSeq *seq =
	        vezCreateSeq(VEZ_32SC2, (int)sizeof(VezSeq), (int)sizeof(VezPoint), storage.s);
	vezSeqPush(seq, &far);
	// The header and the storage bytes after it, where a contour's rectangle would be.
	const std::vector<unsigned char> before(reinterpret_cast<unsigned char *>(seq),
	                                        reinterpret_cast<unsigned char *>(seq) +
	                                                sizeof(VezContour));
	EXPECT_EQ(text(vezBoundingRect(seq, 1)), "40,50,1,1");
	EXPECT_EQ(std::memcmp(before.data(), seq, sizeof(VezContour)), 0);
}

// The non-zero bytes of an 8-bit image, found at unaligned columns and in the first and last
// rows, of the image and of a region of it; none gives (0, 0, 0, 0).
TEST(BoundingRectTest, NonZeroBytesOfImages)
{
	unsigned char pixels[5][7] = {{0, 0, 0, 9, 0, 0, 0},
	                              {0, 0, 0, 0, 0, 0, 0},
	                              {0, 5, 0, 0, 0, 0, 0},
	                              {0, 0, 0, 0, 0, 0, 0},
	                              {0, 0, 0, 0, 0, 3, 0}};
	VezMat image = vezMat(5, 7, VEZ_8UC1, pixels);
	EXPECT_EQ(text(vezBoundingRect(&image, 0)), "1,0,5,5");
	VezMat signedImage = vezMat(5, 7, VEZ_8SC1, pixels);
	EXPECT_EQ(text(vezBoundingRect(&signedImage, 1)), "1,0,5,5");
	// Rows 1..3, columns 2..6 of the image, as a view with the image's step.
	VezMat region = vezMat(3, 5, VEZ_8UC1, &pixels[1][2]);
	region.step = 7;
	EXPECT_EQ(text(vezBoundingRect(&region, 0)), "0,0,0,0");
	region = vezMat(4, 4, VEZ_8UC1, &pixels[1][2]);
	region.step = 7;
	EXPECT_EQ(text(vezBoundingRect(&region, 0)), "3,3,1,1");
	VezMat noData = vezMat(5, 7, VEZ_8UC1, nullptr);
	VezRect none{};
	EXPECT_EQ(printed_by([&] { none = vezBoundingRect(&noData, 0); }),
	          "VEZ_StsNullPtr :The matrix has NULL data pointer\n");
	EXPECT_EQ(text(none), "0,0,0,0");
}

// The line goes to standard output; the death test reads standard error.
VezRect printingToStderr(VezArr *points)
{
	dup2(STDERR_FILENO, STDOUT_FILENO);
	return vezBoundingRect(points, 0);
}

TEST(BoundingRectDeathTest, RefusedInputsEndTheProcess)
{
	BoundingRectStorage storage;
	VezSeq *ints = vezCreateSeq(VEZ_32SC1, (int)sizeof(VezSeq), (int)sizeof(int), storage.s);
	EXPECT_EXIT(printingToStderr(ints), testing::ExitedWithCode(255),
	            "bounding_rect.cpp:[0-9]+ Unsupported sequence type");
	int words[3] = {1, 2, 3};
	VezMat matrix = vezMat(1, 3, VEZ_32SC1, words);
	const char *notSupported =
	        "bounding_rect.cpp:[0-9]+ The image/matrix format is not supported by the function";
	EXPECT_EXIT(printingToStderr(&matrix), testing::ExitedWithCode(255), notSupported);
	EXPECT_EXIT(printingToStderr(nullptr), testing::ExitedWithCode(255), notSupported);
	VezMat zeroRows = vezMat(0, 3, VEZ_8UC1, words);
	EXPECT_EXIT(printingToStderr(&zeroRows), testing::ExitedWithCode(255), notSupported);
}

} // namespace
