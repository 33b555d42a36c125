// The filter engine with a weighted summing pair (weights k + 1 along each direction, so a row
// taken in the wrong order or from the wrong place changes the sum): against a per-pixel
// reference over border modes, kernel shapes, channel counts, widths around the vector byte count
// and regions of a parent; fed in random bands; restarted; in place; and as a 2-D filter.
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common_vez/imgproc/reference.h"
#include "vez/filter_engine.hpp"

namespace {

using imgproc_test::firstDifference;
using imgproc_test::randomImage;
using imgproc_test::referenceBorder;
using vez::Mat;
using vez::Point;
using vez::Ptr;
using vez::Rect;
using vez::Size;
using vez::uchar;

// Source elements are uchar or int; buffer and output elements are int.
template <typename S>
class WeightedRowSum : public vez::BaseRowFilter {
public:
	WeightedRowSum(int k, int a)
	{
		ksize = k;
		anchor = a;
	}
	void operator()(const uchar *src_, uchar *dst_, int width, int cn) override
	{
		const S *src = (const S *)src_;
		int *dst = (int *)dst_;
		for (int i = 0; i < width * cn; i++) {
			int sum = 0;
			for (int k = 0; k < ksize; k++)
				sum += (k + 1) * (int)src[i + k * cn];
			dst[i] = sum;
		}
	}
};

class WeightedColumnSum : public vez::BaseColumnFilter {
public:
	WeightedColumnSum(int k, int a)
	{
		ksize = k;
		anchor = a;
	}
	void operator()(const uchar **src, uchar *dst, int dststep, int count, int width) override
	{
		for (int r = 0; r < count; r++, dst += dststep)
			for (int i = 0; i < width; i++) {
				int sum = 0;
				for (int k = 0; k < ksize; k++)
					sum += (k + 1) * ((const int *)src[r + k])[i];
				((int *)dst)[i] = sum;
			}
	}
	void reset() override { resets++; }
	int resets = 0;
};

// The same sum as one 2-D filter over bordered source rows (8-bit sources, int output).
class WeightedSum2D : public vez::BaseFilter {
public:
	WeightedSum2D(Size k, Point a)
	{
		ksize = k;
		anchor = a;
	}
	void operator()(const uchar **src, uchar *dst, int dststep, int count, int width,
	                int cn) override
	{
		for (int r = 0; r < count; r++, dst += dststep)
			for (int i = 0; i < width * cn; i++) {
				int sum = 0;
				for (int ky = 0; ky < ksize.height; ky++)
					for (int kx = 0; kx < ksize.width; kx++)
						sum += (ky + 1) * (kx + 1) *
						       src[r + ky][i + kx * cn];
				((int *)dst)[i] = sum;
			}
	}
};

struct Shape {
	Size ksize;
	Point anchor;
};

Ptr<vez::FilterEngine> separableEngine(const Shape &s, int srcType, int rowMode, int colMode,
                                       double value)
{
	const int cn = VEZ_MAT_CN(srcType);
	Ptr<vez::BaseRowFilter> row;
	if (VEZ_MAT_DEPTH(srcType) == VEZ_8U)
		row = Ptr<vez::BaseRowFilter>(new WeightedRowSum<uchar>(s.ksize.width, s.anchor.x));
	else
		row = Ptr<vez::BaseRowFilter>(new WeightedRowSum<int>(s.ksize.width, s.anchor.x));
	Ptr<vez::BaseColumnFilter> column(new WeightedColumnSum(s.ksize.height, s.anchor.y));
	const int intType = VEZ_MAKETYPE(VEZ_32S, cn);
	return Ptr<vez::FilterEngine>(new vez::FilterEngine(
	        Ptr<vez::BaseFilter>(), row, column, srcType, intType, intType, rowMode, colMode,
	        vez::Scalar(value, value, value, value)));
}

// The weighted sum at every pixel of roi (in whole-image coordinates of whole), each outside
// pixel taken through the modes, or value.
Mat referenceSum(const Mat &whole, Rect roi, const Shape &s, int rowMode, int colMode, int value)
{
	const int cn = whole.channels();
	Mat out(roi.height, roi.width, VEZ_MAKETYPE(VEZ_32S, cn));
	for (int y = 0; y < roi.height; y++)
		for (int x = 0; x < roi.width; x++)
			for (int c = 0; c < cn; c++) {
				int sum = 0;
				for (int ky = 0; ky < s.ksize.height; ky++)
					for (int kx = 0; kx < s.ksize.width; kx++) {
						const int sy =
						        referenceBorder(roi.y + y + ky - s.anchor.y,
						                        whole.rows, colMode);
						const int sx =
						        referenceBorder(roi.x + x + kx - s.anchor.x,
						                        whole.cols, rowMode);
						int v = value;
						if (sy >= 0 && sx >= 0)
							v = whole.depth() == VEZ_8U
							            ? whole.ptr(sy)[sx * cn + c]
							            : whole.ptr<int>(
							                      sy)[sx * cn + c];
						sum += (ky + 1) * (kx + 1) * v;
					}
				out.ptr<int>(y)[x * cn + c] = sum;
			}
	return out;
}

struct FilterEngineCase {
	Shape shape;
	int cn, rowMode, colMode;
	Rect roiInParent; // the source region of a parent image
	Size parent;
	Rect srcRoi; // the engine's region inside the source
	bool isolated;
	std::string name() const
	{
		return "kernel " + std::to_string(shape.ksize.width) + "x" +
		       std::to_string(shape.ksize.height) + " anchor " +
		       std::to_string(shape.anchor.x) + "," + std::to_string(shape.anchor.y) +
		       " cn " + std::to_string(cn) + " modes " + std::to_string(rowMode) + "/" +
		       std::to_string(colMode) + " src " + std::to_string(roiInParent.x) + "," +
		       std::to_string(roiInParent.y) + " " + std::to_string(roiInParent.width) +
		       "x" + std::to_string(roiInParent.height) + " of " +
		       std::to_string(parent.width) + "x" + std::to_string(parent.height) +
		       " roi " + std::to_string(srcRoi.x) + "," + std::to_string(srcRoi.y) + " " +
		       std::to_string(srcRoi.width) + "x" + std::to_string(srcRoi.height) +
		       (isolated ? " isolated" : "");
	}
};

// Widths around the vector byte count (below, at, just past, and well past), regions at the
// parent's corners and inside it, every mode pair the engine takes.
FilterEngineCase randomCase(std::mt19937 &rng)
{
	static const int widths[] = {1, 2, 7, 15, 16, 17, 31, 33, 47, 64, 70};
	FilterEngineCase c;
	c.shape.ksize = Size(1 + rng() % 6, 1 + rng() % 6);
	c.shape.anchor = Point(rng() % c.shape.ksize.width, rng() % c.shape.ksize.height);
	c.cn = std::vector<int>{1, 3, 4}[rng() % 3];
	c.rowMode = rng() % 5;
	c.colMode = std::vector<int>{0, 1, 2, 4}[rng() % 4];
	const int w = widths[rng() % 11], h = 1 + rng() % 12;
	const int mx = rng() % 4, my = rng() % 4;
	c.parent = Size(w + mx + rng() % 4, h + my + rng() % 4);
	c.roiInParent = Rect(mx, my, w, h);
	const int rx = rng() % w, ry = rng() % h;
	c.srcRoi = Rect(rx, ry, 1 + rng() % (w - rx), 1 + rng() % (h - ry));
	if (rng() % 3 == 0)
		c.srcRoi = Rect(0, 0, -1, -1);
	c.isolated = rng() % 2;
	return c;
}

struct Prepared {
	Mat parent, src;
	Rect roi; // srcRoi resolved
	Mat expected;
};

Prepared prepare(const FilterEngineCase &c, std::mt19937 &rng, int depth = VEZ_8U)
{
	Prepared run;
	run.parent = randomImage(c.parent.height, c.parent.width, VEZ_MAKETYPE(depth, c.cn), rng);
	if (depth == VEZ_32S)
		for (int y = 0; y < run.parent.rows; y++)
			for (int i = 0; i < run.parent.cols * c.cn; i++)
				run.parent.ptr<int>(y)[i] &= 0xFFFF;
	run.src = Mat(run.parent, c.roiInParent);
	run.roi =
	        c.srcRoi == Rect(0, 0, -1, -1) ? Rect(0, 0, run.src.cols, run.src.rows) : c.srcRoi;
	const Mat whole = c.isolated ? run.src : run.parent;
	const Rect wholeRoi =
	        c.isolated ? run.roi
	                   : Rect(run.roi.x + c.roiInParent.x, run.roi.y + c.roiInParent.y,
	                          run.roi.width, run.roi.height);
	run.expected = referenceSum(whole, wholeRoi, c.shape, c.rowMode, c.colMode, 3);
	return run;
}

TEST(FilterEngineTest, ApplyAgainstTheReference)
{
	std::mt19937 rng(110);
	for (int round = 0; round < 1500; round++) {
		const FilterEngineCase c = randomCase(rng);
		const Prepared run = prepare(c, rng);
		auto engine = separableEngine(c.shape, VEZ_MAKETYPE(VEZ_8U, c.cn), c.rowMode,
		                              c.colMode, 3);
		Mat dst(run.roi.height, run.roi.width, VEZ_MAKETYPE(VEZ_32S, c.cn));
		engine->apply(run.src, dst, c.srcRoi, Point(0, 0), c.isolated);
		ASSERT_EQ(firstDifference(dst, run.expected), "") << c.name();
	}
}

// proceed in bands of random sizes gives what apply gives; a band that completes no output row
// returns 0, and the engine asks for exactly the rows it needs.
TEST(FilterEngineTest, ProceedInRandomBandsEqualsApply)
{
	std::mt19937 rng(111);
	for (int round = 0; round < 600; round++) {
		const FilterEngineCase c = randomCase(rng);
		const Prepared run = prepare(c, rng);
		auto engine = separableEngine(c.shape, VEZ_MAKETYPE(VEZ_8U, c.cn), c.rowMode,
		                              c.colMode, 3);
		Mat dst(run.roi.height, run.roi.width, VEZ_MAKETYPE(VEZ_32S, c.cn));
		const int y0 = engine->start(run.src, c.srcRoi, c.isolated);
		ASSERT_EQ(engine->remainingOutputRows(), run.roi.height) << c.name();
		const int needed = engine->remainingInputRows();
		int y = y0, written = 0;
		while (engine->remainingInputRows() > 0) {
			const int band = 1 + rng() % 4;
			const int got = engine->proceed(
			        run.src.ptr(0) + (ptrdiff_t)y * run.src.step[0] +
			                run.roi.x * run.src.elemSize(),
			        (int)run.src.step[0], band, dst.ptr(written), (int)dst.step[0]);
			y += std::min(band, needed - (y - y0));
			written += got;
		}
		ASSERT_EQ(y - y0, needed) << c.name();
		ASSERT_EQ(written, run.roi.height) << c.name();
		ASSERT_EQ(engine->remainingOutputRows(), 0) << c.name();
		ASSERT_EQ(firstDifference(dst, run.expected), "") << c.name();
	}
}

TEST(FilterEngineTest, FirstRowsCompleteNoWindowUntilTheyDo)
{
	std::mt19937 rng(112);
	const Mat src = randomImage(10, 20, VEZ_8UC1, rng);
	// Replicated top rows are the first row: one row completes the first window of a 3-row
	// kernel anchored at its centre only together with the row below it.
	auto engine = separableEngine({Size(3, 3), Point(1, 1)}, VEZ_8UC1, 1, 1, 0);
	Mat dst(10, 20, VEZ_32SC1);
	EXPECT_EQ(engine->start(src), 0);
	EXPECT_EQ(engine->proceed(src.ptr(0), (int)src.step[0], 1, dst.ptr(0), (int)dst.step[0]),
	          0);
	EXPECT_EQ(engine->proceed(src.ptr(1), (int)src.step[0], 1, dst.ptr(0), (int)dst.step[0]),
	          1);
	// An anchor at the bottom needs two rows above the first; under reflection they are rows
	// already read.
	auto bottom = separableEngine({Size(1, 3), Point(0, 2)}, VEZ_8UC1, 2, 2, 0);
	EXPECT_EQ(bottom->start(src), 0);
	EXPECT_EQ(bottom->proceed(src.ptr(0), (int)src.step[0], 1, dst.ptr(0), (int)dst.step[0]),
	          0);
	EXPECT_EQ(bottom->proceed(src.ptr(1), (int)src.step[0], 1, dst.ptr(0), (int)dst.step[0]),
	          2);
}

// Rows that the vertical border maps outside the rows under the windows are read too: a 5-row
// kernel anchored at its last row over a 1-row region needs the rows that the 4 rows above it
// reflect to, and a region at the bottom of its parent needs rows above the first window.
TEST(FilterEngineTest, ReflectedRowsBeyondTheWindowsAreRead)
{
	std::mt19937 rng(118);
	const Mat parent = randomImage(6, 8, VEZ_8UC1, rng);
	struct FilterEngineCase {
		Shape shape;
		Rect roi;
		bool isolated;
		int mode;
	};
	const FilterEngineCase cases[] = {
	        {{Size(1, 5), Point(0, 4)}, Rect(0, 1, 8, 1), false, vez::BORDER_REFLECT},
	        {{Size(1, 5), Point(0, 4)}, Rect(0, 0, 8, 1), false, vez::BORDER_MIRROR},
	        {{Size(2, 6), Point(1, 0)}, Rect(0, 4, 8, 2), false, vez::BORDER_REFLECT},
	        {{Size(3, 6), Point(0, 0)}, Rect(2, 5, 3, 1), false, vez::BORDER_MIRROR},
	};
	for (const FilterEngineCase &c : cases) {
		auto engine = separableEngine(c.shape, VEZ_8UC1, c.mode, c.mode, 0);
		Mat dst(c.roi.height, c.roi.width, VEZ_32SC1);
		engine->apply(parent, dst, c.roi);
		EXPECT_EQ(firstDifference(dst,
		                          referenceSum(parent, c.roi, c.shape, c.mode, c.mode, 0)),
		          "")
		        << c.roi.y;
	}
}

TEST(FilterEngineTest, ZeroAreaRoiWritesNothing)
{
	std::mt19937 rng(113);
	const Mat src = randomImage(6, 6, VEZ_8UC1, rng);
	auto engine = separableEngine({Size(3, 3), Point(1, 1)}, VEZ_8UC1, 1, 1, 0);
	Mat dst(6, 6, VEZ_32SC1);
	std::memset(dst.data, 0x5A, dst.total() * dst.elemSize());
	engine->apply(src, dst, Rect(2, 2, 0, 3));
	engine->apply(src, dst, Rect(2, 2, 3, 0));
	for (size_t i = 0; i < dst.total() * dst.elemSize(); i++)
		ASSERT_EQ(dst.data[i], 0x5A);
	EXPECT_EQ(engine->wholeSize, Size(-1, -1)) << "never started";
}

// A narrower region keeps the buffers; a wider one (or another ring capacity) reallocates;
// every start resets the column filter.
TEST(FilterEngineTest, RestartsKeepOrGrowTheBuffers)
{
	std::mt19937 rng(114);
	const Mat src = randomImage(12, 40, VEZ_8UC3, rng);
	const Shape shape{Size(3, 4), Point(2, 1)};
	auto engine = separableEngine(shape, VEZ_8UC3, 0, 0, 3);
	auto *column = (WeightedColumnSum *)engine->columnFilter.get();
	const Rect rois[] = {Rect(0, 0, 20, 12), Rect(5, 3, 10, 6), Rect(0, 0, 40, 12),
	                     Rect(30, 11, 10, 1)};
	int maxWidth = 0;
	for (const Rect &roi : rois) {
		const uchar *before = engine->ringBuffer.data();
		Mat dst(roi.height, roi.width, VEZ_MAKETYPE(VEZ_32S, 3));
		engine->apply(src, dst, roi);
		EXPECT_EQ(firstDifference(dst, referenceSum(src, roi, shape, 0, 0, 3)), "");
		if (roi.width <= maxWidth) {
			EXPECT_EQ(engine->ringBuffer.data(), before)
			        << "narrower keeps the buffers";
		}
		maxWidth = std::max(maxWidth, roi.width);
		EXPECT_EQ(engine->maxRoiWidth, maxWidth);
	}
	EXPECT_EQ(column->resets, 4);
	engine->start(Size(40, 12), Rect(0, 0, 40, 12), 9);
	EXPECT_EQ(engine->rowPointers.size(), 9u);
	// A ring smaller than the window's reach is grown to it.
	engine->start(Size(40, 12), Rect(0, 0, 40, 12), 1);
	EXPECT_EQ(engine->rowPointers.size(), 5u);
}

// Every source row reaches the ring before the output row over it is written.
TEST(FilterEngineTest, InPlace)
{
	std::mt19937 rng(115);
	for (int round = 0; round < 200; round++) {
		FilterEngineCase c = randomCase(rng);
		c.isolated = true;
		c.srcRoi = Rect(0, 0, -1, -1);
		const Prepared run = prepare(c, rng, VEZ_32S);
		auto engine = separableEngine(c.shape, VEZ_MAKETYPE(VEZ_32S, c.cn), c.rowMode,
		                              c.colMode, 3);
		Mat m = run.src;
		engine->apply(m, m, Rect(0, 0, -1, -1), Point(0, 0), true);
		ASSERT_EQ(firstDifference(m, run.expected), "") << c.name();
	}
}

// The engine's non-separable path with a 2-D filter gives what the separable pair gives.
TEST(FilterEngineTest, TwoDimensionalFilterMatchesThePair)
{
	std::mt19937 rng(116);
	for (int round = 0; round < 400; round++) {
		const FilterEngineCase c = randomCase(rng);
		const Prepared run = prepare(c, rng);
		const int type = VEZ_MAKETYPE(VEZ_8U, c.cn);
		vez::FilterEngine engine(
		        Ptr<vez::BaseFilter>(new WeightedSum2D(c.shape.ksize, c.shape.anchor)),
		        Ptr<vez::BaseRowFilter>(), Ptr<vez::BaseColumnFilter>(), type,
		        VEZ_MAKETYPE(VEZ_32S, c.cn), type, c.rowMode, c.colMode,
		        vez::Scalar(3, 3, 3, 3));
		ASSERT_FALSE(engine.isSeparable());
		Mat dst(run.roi.height, run.roi.width, VEZ_MAKETYPE(VEZ_32S, c.cn));
		engine.apply(run.src, dst, c.srcRoi, Point(0, 0), c.isolated);
		ASSERT_EQ(firstDifference(dst, run.expected), "") << c.name();
	}
}

TEST(FilterEngineTest, OutputAtAnOffsetOfALargerDestination)
{
	std::mt19937 rng(117);
	const Mat src = randomImage(9, 18, VEZ_8UC1, rng);
	const Shape shape{Size(5, 2), Point(1, 0)};
	auto engine = separableEngine(shape, VEZ_8UC1, 4, 2, 0);
	Mat dst(12, 30, VEZ_32SC1);
	std::memset(dst.data, 0, dst.total() * 4);
	engine->apply(src, dst, Rect(3, 2, 10, 6), Point(7, 5));
	const Mat inner(dst, Rect(7, 5, 10, 6));
	EXPECT_EQ(firstDifference(inner, referenceSum(src, Rect(3, 2, 10, 6), shape, 4, 2, 0)), "");
	EXPECT_EQ(dst.ptr<int>(4)[7], 0);
	EXPECT_EQ(dst.ptr<int>(5)[6], 0);
	EXPECT_EQ(dst.ptr<int>(11)[7], 0);
}

TEST(FilterEngineDeathTest, Preconditions)
{
	const char *init = "void vez::FilterEngine::init";
	const Shape shape{Size(3, 3), Point(1, 1)};
	EXPECT_DEATH(separableEngine(shape, VEZ_8UC1, 5, 1, 0),
	             std::string(init) + ".*Assertion `0 <= rowBorderType && rowBorderType <= "
	                                 "BORDER_MIRROR && 0 <= columnBorderType");
	EXPECT_DEATH(separableEngine(shape, VEZ_8UC1, 1, 16 | 1, 0),
	             "Assertion `0 <= rowBorderType");
	EXPECT_DEATH(separableEngine(shape, VEZ_8UC1, 3, -1, 0),
	             "Assertion `columnBorderType != BORDER_WRAP'");
	EXPECT_DEATH(separableEngine({Size(3, 3), Point(3, 1)}, VEZ_8UC1, 1, 1, 0),
	             "Assertion `0 <= anchor.x && anchor.x < ksize.width && 0 <= anchor.y && "
	             "anchor.y < ksize.height'");
	EXPECT_DEATH(vez::FilterEngine(Ptr<vez::BaseFilter>(), Ptr<vez::BaseRowFilter>(),
	                               Ptr<vez::BaseColumnFilter>(), 0, 0, 0),
	             "Assertion `rowFilter && columnFilter'");
	EXPECT_DEATH(
	        vez::FilterEngine(Ptr<vez::BaseFilter>(new WeightedSum2D(Size(3, 3), Point(1, 1))),
	                          Ptr<vez::BaseRowFilter>(), Ptr<vez::BaseColumnFilter>(), VEZ_8UC1,
	                          VEZ_32SC1, VEZ_32SC1),
	        "Assertion `bufType == srcType'");

	auto engine = separableEngine(shape, VEZ_8UC1, 1, 1, 0);
	const Mat src(4, 4, VEZ_8UC1);
	Mat dst(4, 4, VEZ_32SC1), wrong(4, 4, VEZ_8UC1);
	uchar byte = 0;
	EXPECT_DEATH(engine->proceed(&byte, 1, 1, &byte, 1),
	             "virtual int vez::FilterEngine::proceed.*Assertion `wholeSize.width > 0 && "
	             "wholeSize.height > 0'");
	EXPECT_DEATH(engine->start(Size(4, 4), Rect(1, 0, 4, 4)),
	             "Assertion `roi.x >= 0 && roi.y >= 0 && roi.width >= 0 && roi.height >= 0 "
	             "&& roi.x \\+ roi.width <= wholeSize.width");
	EXPECT_DEATH(engine->start(src, Rect(0, 2, 4, 3)),
	             "Assertion `srcRoi.x >= 0 && srcRoi.y >= 0");
	EXPECT_DEATH(engine->apply(src, wrong), "Assertion `src.type\\(\\) == srcType && "
	                                        "dst.type\\(\\) == dstType'");
	EXPECT_DEATH(engine->apply(src, dst, Rect(0, 0, 4, 4), Point(1, 0)),
	             "Assertion `dstOfs.x >= 0 && dstOfs.y >= 0 && dstOfs.x \\+ srcRoi.width <= "
	             "dst.cols");
	engine->start(src);
	EXPECT_DEATH(engine->proceed(nullptr, 4, 1, dst.data, 16),
	             "Assertion `src && dst && count > 0'");
	// A buffer size past the int range is refused, not wrapped.
	auto wide = separableEngine(shape, VEZ_32SC1, 1, 1, 0);
	EXPECT_DEATH(wide->start(Size(INT32_MAX, 4), Rect(0, 0, INT32_MAX / 2, 4)),
	             "Assertion `0 <= size && size <= INT_MAX'");
}

} // namespace
