// Erosion and dilation against a per-pixel window minimum/maximum: 8U and 32F, 1/3/4 channels,
// rectangles up to 15 x 15 with any anchor, iterations as one larger window, every border mode the
// operations take, regions of a parent, in place, widths around the vector byte count, with the
// switch on and off. The compound operations against the same reference composed; refusals
// leave dst alone.
#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common_vez/core/vez2.h"
#include "tests/common_vez/core/scoped_simd.h"
#include "tests/common_vez/imgproc/reference.h"
#include "tests/support/capture.h"
#include "vez/arithm.hpp"
#include "vez/imgproc.hpp"

namespace {

using imgproc_test::firstDifference;
using imgproc_test::randomImage;
using imgproc_test::referenceBorder;
using vez::Mat;
using vez::Point;
using vez::Rect;
using vez::Size;
using zercam::test::printed_by;

struct Window {
	Size ksize;
	Point anchor;
};

// n passes of a rectangle are one pass of the rectangle they add up to.
Window folded(Size k, Point a, int n)
{
	return {Size(n * (k.width - 1) + 1, n * (k.height - 1) + 1), Point(n * a.x, n * a.y)};
}

template <typename T>
Mat referenceMorphology(const Mat &whole, Rect roi, int op, Window w, int mode, bool neverWins,
                        double value)
{
	const int cn = whole.channels();
	Mat out(roi.height, roi.width, whole.type());
	for (int y = 0; y < roi.height; y++)
		for (int x = 0; x < roi.width; x++)
			for (int c = 0; c < cn; c++) {
				bool any = false;
				T best = 0;
				for (int ky = 0; ky < w.ksize.height; ky++)
					for (int kx = 0; kx < w.ksize.width; kx++) {
						const int sy =
						        referenceBorder(roi.y + y + ky - w.anchor.y,
						                        whole.rows, mode);
						const int sx =
						        referenceBorder(roi.x + x + kx - w.anchor.x,
						                        whole.cols, mode);
						T v = (T)value;
						if (sy < 0 || sx < 0) {
							if (neverWins)
								continue;
						} else {
							v = whole.ptr<T>(sy)[sx * cn + c];
						}
						if (!any ||
						    (op == vez::MORPH_ERODE ? v < best : v > best))
							best = v;
						any = true;
					}
				out.ptr<T>(y)[x * cn + c] = best;
			}
	return out;
}

Mat referenceOf(const Mat &whole, Rect roi, int op, Window w, int mode, bool neverWins,
                double value)
{
	if (whole.depth() == VEZ_8U)
		return referenceMorphology<uint8_t>(whole, roi, op, w, mode, neverWins, value);
	return referenceMorphology<float>(whole, roi, op, w, mode, neverWins, value);
}

struct MorphologyCase {
	int op, type, mode, iterations;
	bool defaultValue, inPlace, view;
	Size ksize;
	Point anchor; // -1 components: the centre
	int width, height;
	std::string name() const
	{
		return "op " + std::to_string(op) + " type " + std::to_string(type) + " mode " +
		       std::to_string(mode) + (defaultValue ? " default value" : "") + " n " +
		       std::to_string(iterations) + " kernel " + std::to_string(ksize.width) + "x" +
		       std::to_string(ksize.height) + " anchor " + std::to_string(anchor.x) + "," +
		       std::to_string(anchor.y) + " image " + std::to_string(width) + "x" +
		       std::to_string(height) + (inPlace ? " in place" : "") +
		       (view ? " view" : "");
	}
};

MorphologyCase morphologyRandomCase(std::mt19937 &rng)
{
	static const int widths[] = {1, 2, 7, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 100};
	static const int types[] = {
	        VEZ_8UC1, VEZ_8UC3, VEZ_8UC4, VEZ_32FC1, VEZ_MAKETYPE(VEZ_32F, 3), VEZ_32FC4};
	static const int modes[] = {vez::BORDER_CONSTANT, vez::BORDER_REPLICATE,
	                            vez::BORDER_REFLECT, vez::BORDER_MIRROR};
	MorphologyCase c;
	c.op = rng() % 2;
	c.type = types[rng() % 6];
	c.mode = modes[rng() % 4];
	c.defaultValue = rng() % 2;
	c.iterations = 1 + rng() % 3;
	c.ksize = Size(1 + rng() % 15, 1 + rng() % 15);
	if (rng() % 3 == 0)
		c.ksize = Size(1 + rng() % 4, 1 + rng() % 4);
	c.anchor = rng() % 3 == 0 ? Point(-1, -1)
	                          : Point(rng() % c.ksize.width, rng() % c.ksize.height);
	c.width = widths[rng() % 14];
	c.height = 1 + rng() % 12;
	c.inPlace = rng() % 3 == 0;
	c.view = rng() % 2;
	return c;
}

TEST(MorphologyTest, ErodeAndDilateAgainstTheWindowReference)
{
	std::mt19937 rng(112);
	for (int round = 0; round < 1200; round++) {
		const MorphologyCase c = morphologyRandomCase(rng);
		if (c.ksize.width * c.ksize.height == 1)
			continue;
		const Mat parent = randomImage(c.height + 4, c.width + 5, c.type, rng);
		const Rect inParent = c.view ? Rect(rng() % 6, rng() % 5, c.width, c.height)
		                             : Rect(0, 0, c.width, c.height);
		const Point a = vez::normalizeAnchor(c.anchor, c.ksize);
		const double value = c.defaultValue ? DBL_MAX : (double)(rng() % 256);
		const vez::Scalar border(value, value, value, value);
		const Mat whole = c.view ? parent : Mat(parent, inParent);
		const Rect roi = c.view ? inParent : Rect(0, 0, c.width, c.height);
		const Mat want = referenceOf(whole, roi, c.op, folded(c.ksize, a, c.iterations),
		                             c.mode, c.mode == 0 && c.defaultValue, value);
		const Mat kernel = vez::getStructuringElement(vez::MORPH_RECT, c.ksize);
		for (uint8_t simd : {0, 1}) {
			ScopedSimd s(simd);
			Mat copy;
			(c.view ? parent : whole).copyTo(copy);
			Mat src = c.view ? Mat(copy, inParent) : copy;
			Mat dst;
			if (c.inPlace)
				dst = src;
			vez::morphologyOp(c.op, src, dst, kernel, c.anchor, c.iterations, c.mode,
			                  border);
			ASSERT_EQ(firstDifference(dst, want), "") << c.name() << " simd " << +simd;
		}
	}
}

// The centred 3 x 3 rectangle on 8-bit single-channel data, the motion mask's clean-up: regions
// with and without parent pixels on each side, widths around the vector's span, one to five rows,
// the default element and an explicit one, apart from the source and in place.
TEST(MorphologyTest, OnePassThreeByThreeAgainstTheWindowReference)
{
	const int kVector = 16;
	const int widths[] = {1,
	                      2,
	                      3,
	                      kVector,
	                      kVector + 1,
	                      kVector + 2,
	                      kVector + 3,
	                      2 * kVector + 1,
	                      2 * kVector + 2,
	                      3 * kVector + 5,
	                      1920};
	const int modes[] = {vez::BORDER_CONSTANT, vez::BORDER_REPLICATE, vez::BORDER_REFLECT};
	const Mat explicitKernel = vez::getStructuringElement(vez::MORPH_RECT, Size(3, 3));
	std::mt19937 rng(3);
	for (int width : widths)
		for (int height = 1; height <= 5; height++)
			for (int sides = 0; sides < 16; sides++) {
				// Bits of sides: parent pixels above, below, left, right of the
				// region.
				const Rect roi(sides & 4 ? 1 : 0, sides & 1 ? 1 : 0, width, height);
				const Mat parent = randomImage(
				        height + (sides & 1) + (sides >> 1 & 1),
				        width + (sides >> 2 & 1) + (sides >> 3 & 1), VEZ_8UC1, rng);
				for (int mode : modes)
					for (int op : {vez::MORPH_ERODE, vez::MORPH_DILATE}) {
						const Mat want =
						        referenceOf(parent, roi, op,
						                    Window{Size(3, 3), Point(1, 1)},
						                    mode, true, 0);
						const std::string what =
						        "width " + std::to_string(width) +
						        " height " + std::to_string(height) +
						        " sides " + std::to_string(sides) +
						        " mode " + std::to_string(mode) + " op " +
						        std::to_string(op);
						const Mat src(parent, roi);
						Mat dst;
						vez::morphologyOp(
						        op, src, dst,
						        sides % 2 ? explicitKernel : Mat(),
						        Point(-1, -1), sides % 3 ? 1 : -1, mode,
						        vez::morphologyDefaultBorderValue());
						ASSERT_EQ(firstDifference(dst, want), "") << what;
						Mat copy = imgproc_test::copyOf(parent);
						Mat inPlace(copy, roi);
						vez::morphologyOp(
						        op, inPlace, inPlace, Mat(), Point(-1, -1),
						        1, mode,
						        vez::morphologyDefaultBorderValue());
						ASSERT_EQ(firstDifference(inPlace, want), "")
						        << what << " in place";
					}
			}
}

// The centred 3 x 3 rectangle on whole 8-bit images of 1-4 channels, with each border mode that
// adds nothing to a window and with one that does (an explicit constant): rows around the
// vector's span plus two pixels and every whole number of pixels in three to eight vectors' bytes
// (the one-pass path's column loops each run zero to two times), heights of one to three rows and
// odd and even ones beyond, the default element and an explicit one; the switch on and off.
TEST(MorphologyTest, ThreeByThreeAcrossChannelsBordersAndHeights)
{
	const int kVector = (int)vez::v2::kBytes;
	std::mt19937 rng(117);
	const Mat explicitKernel = vez::getStructuringElement(vez::MORPH_RECT, Size(3, 3));
	for (int cn = 1; cn <= 4; cn++) {
		const int shortest = (kVector + 2 * cn + cn - 1) / cn;
		std::vector<int> widths = {
		        1, 2, shortest - 1, shortest, shortest + 1, shortest + 7, 2 * shortest + 3};
		for (int bytes = 3 * kVector; bytes < 8 * kVector; bytes += cn)
			widths.push_back(bytes / cn);
		for (int width : widths)
			for (int height : {1, 2, 3, 15, 16, 17, 33}) {
				const int type = VEZ_MAKETYPE(VEZ_8U, cn);
				const Mat whole = randomImage(height, width, type, rng);
				for (int mode : {vez::BORDER_CONSTANT, vez::BORDER_REPLICATE,
				                 vez::BORDER_REFLECT, vez::BORDER_MIRROR})
					for (bool defaultValue : {true, false})
						for (int op :
						     {vez::MORPH_ERODE, vez::MORPH_DILATE}) {
							if (mode != vez::BORDER_CONSTANT &&
							    !defaultValue)
								continue;
							const double value =
							        defaultValue ? DBL_MAX : 128;
							const Mat want = referenceOf(
							        whole, Rect(0, 0, width, height),
							        op, Window{Size(3, 3), Point(1, 1)},
							        mode,
							        mode == vez::BORDER_CONSTANT &&
							                defaultValue,
							        value);
							for (uint8_t simd : {0, 1}) {
								ScopedSimd s(simd);
								Mat dst;
								vez::morphologyOp(
								        op, whole, dst,
								        height % 2 ? Mat()
								                   : explicitKernel,
								        Point(-1, -1), 1, mode,
								        vez::Scalar(value, value,
								                    value, value));
								ASSERT_EQ(
								        firstDifference(dst, want),
								        "")
								        << "channels " << cn
								        << " width " << width
								        << " height " << height
								        << " mode " << mode
								        << " value " << value
								        << " op " << op << " simd "
								        << +simd;
							}
						}
			}
	}
}

// The centred 3 x 3 rectangle reads and writes nothing outside the images: source and
// destination over buffers of exactly their bytes, where the address checker sees any access
// past the end, the source starting at a multiple of the vector's bytes or one byte past it,
// 1-4 channels, every pixel count from the narrowest row the one-pass path takes to three
// vectors' bytes, one to three rows.
TEST(MorphologyTest, ThreeByThreeStaysWithinTheImages)
{
	const int kVector = (int)vez::v2::kBytes;
	std::mt19937 rng(29);
	std::uniform_int_distribution<int> byte(0, 255);
	for (int cn = 1; cn <= 4; cn++)
		for (int width = (kVector + 2 * cn + cn - 1) / cn; width * cn <= 3 * kVector;
		     width++)
			for (int height = 1; height <= 3; height++)
				for (int offset : {0, 1}) {
					const int type = VEZ_MAKETYPE(VEZ_8U, cn);
					std::vector<uint8_t> srcBytes(offset +
					                              (size_t)height * width * cn);
					for (uint8_t &b : srcBytes)
						b = (uint8_t)byte(rng);
					std::vector<uint8_t> dstBytes((size_t)height * width * cn);
					const Mat src(height, width, type,
					              srcBytes.data() + offset);
					for (int op : {vez::MORPH_ERODE, vez::MORPH_DILATE}) {
						Mat dst(height, width, type, dstBytes.data());
						vez::morphologyOp(
						        op, src, dst, Mat(), Point(-1, -1), 1,
						        vez::BORDER_REPLICATE,
						        vez::morphologyDefaultBorderValue());
						ASSERT_EQ(dst.data, dstBytes.data());
						const Mat want = referenceOf(
						        src, Rect(0, 0, width, height), op,
						        Window{Size(3, 3), Point(1, 1)},
						        vez::BORDER_REPLICATE, false, 0);
						ASSERT_EQ(firstDifference(dst, want), "")
						        << "channels " << cn << " width " << width
						        << " height " << height << " offset "
						        << offset << " op " << op;
					}
				}
}

// The default element (an empty kernel) is the centred 3 x 3 rectangle, grown with the
// iterations; a negative count is one pass.
TEST(MorphologyTest, DefaultElementGrowsWithTheIterations)
{
	std::mt19937 rng(113);
	const Mat src = randomImage(20, 37, VEZ_8UC1, rng);
	// Any anchor that fits the 3 x 3 element leaves it centred.
	for (int n : {1, 2, 3, 7, -1, -5})
		for (Point anchor : {Point(-1, -1), Point(0, 0), Point(2, 1), Point(0, 2)}) {
			Mat dst;
			vez::erode(src, dst, Mat(), anchor, n, vez::BORDER_REFLECT);
			const int passes = std::max(n, 1);
			EXPECT_EQ(
			        firstDifference(
			                dst, referenceOf(src, Rect(0, 0, 37, 20), vez::MORPH_ERODE,
			                                 folded(Size(3, 3), Point(1, 1), passes),
			                                 vez::BORDER_REFLECT, false, 0)),
			        "")
			        << n << " " << anchor.x << "," << anchor.y;
		}
	// Folded reaches stop at twice the image length: a huge count is the extreme of the image.
	for (int mode : {vez::BORDER_REPLICATE, vez::BORDER_REFLECT, vez::BORDER_MIRROR,
	                 vez::BORDER_CONSTANT}) {
		Mat dst;
		vez::dilate(src, dst, Mat(), Point(-1, -1), 2000000000, mode);
		const uint8_t top = *std::max_element(src.data, src.data + src.total());
		for (size_t i = 0; i < dst.total(); i++)
			ASSERT_EQ(dst.data[i], top) << mode;
		const Mat rect =
		        vez::getStructuringElement(vez::MORPH_RECT, Size(4, 2), Point(3, 0));
		// Anchored at its top right, the element reaches only left and down: each output is
		// the minimum of the image part to its lower left.
		vez::erode(src, dst, rect, Point(3, 0), 1 << 30, mode);
		const Window lowerLeft{Size(2 * 37 + 1, 2 * 20 + 1), Point(2 * 37, 0)};
		EXPECT_EQ(
		        firstDifference(dst, referenceOf(src, Rect(0, 0, 37, 20), vez::MORPH_ERODE,
		                                         lowerLeft, mode, mode == 0, 0)),
		        "")
		        << mode;
	}
}

TEST(MorphologyTest, CopiesForZeroIterationsOrAOnePixelKernel)
{
	std::mt19937 rng(114);
	Mat single(1, 1, VEZ_8UC1);
	single.data[0] = 0;
	for (int type : {VEZ_8UC1, VEZ_16UC1, VEZ_64FC1, VEZ_8UC3}) {
		const Mat src = randomImage(5, 9, type, rng);
		Mat zero, one;
		vez::erode(src, zero, vez::getStructuringElement(vez::MORPH_RECT, Size(3, 3)),
		           Point(-1, -1), 0);
		vez::dilate(src, one, single, Point(-1, -1), 4);
		EXPECT_EQ(firstDifference(zero, src), "") << type;
		EXPECT_EQ(firstDifference(one, src), "") << type;
	}
}

// Under a constant border the default value never wins, so it equals replication; an explicit
// 0 clears a band along the edges.
TEST(MorphologyTest, ConstantBorderValues)
{
	std::mt19937 rng(115);
	const Mat src = randomImage(11, 23, VEZ_8UC1, rng);
	const Mat rect = vez::getStructuringElement(vez::MORPH_RECT, Size(5, 3));
	for (int op : {vez::MORPH_ERODE, vez::MORPH_DILATE}) {
		Mat byDefault, replicated;
		vez::morphologyOp(op, src, byDefault, rect, Point(-1, -1), 2, vez::BORDER_CONSTANT,
		                  vez::morphologyDefaultBorderValue());
		vez::morphologyOp(op, src, replicated, rect, Point(-1, -1), 2,
		                  vez::BORDER_REPLICATE, vez::morphologyDefaultBorderValue());
		EXPECT_EQ(firstDifference(byDefault, replicated), "") << op;
	}
	Mat white(6, 7, VEZ_8UC1), eroded;
	std::memset(white.data, 255, white.total());
	vez::erode(white, eroded, Mat(), Point(-1, -1), 1, vez::BORDER_CONSTANT, vez::Scalar(0));
	for (int y = 0; y < 6; y++)
		for (int x = 0; x < 7; x++)
			EXPECT_EQ(eroded.ptr(y)[x], y == 0 || y == 5 || x == 0 || x == 6 ? 0 : 255);
}

// ops 4-6 are compositions of the reference erosion and dilation; 8-bit differences saturate.
TEST(MorphologyTest, CompoundOperationsAgainstTheComposedReference)
{
	std::mt19937 rng(116);
	for (int round = 0; round < 300; round++) {
		MorphologyCase c = morphologyRandomCase(rng);
		const int op = rng() % 7;
		const Mat src = randomImage(c.height, c.width, c.type, rng);
		const Rect all(0, 0, c.width, c.height);
		const Point a = vez::normalizeAnchor(c.anchor, c.ksize);
		const Window w = folded(c.ksize, a, c.iterations);
		auto erode = [&](const Mat &m) {
			return referenceOf(m, all, vez::MORPH_ERODE, w, c.mode, true, 0);
		};
		auto dilate = [&](const Mat &m) {
			return referenceOf(m, all, vez::MORPH_DILATE, w, c.mode, true, 0);
		};
		Mat want;
		std::vector<Mat> minuend_subtrahend;
		switch (op) {
		case 0:
			want = erode(src);
			break;
		case 1:
			want = dilate(src);
			break;
		case 2:
			want = dilate(erode(src));
			break;
		case 3:
			want = erode(dilate(src));
			break;
		case 4:
			minuend_subtrahend = {dilate(src), erode(src)};
			break;
		case 5:
			minuend_subtrahend = {src, dilate(erode(src))};
			break;
		default:
			minuend_subtrahend = {erode(dilate(src)), src};
			break;
		}
		if (op >= 4) {
			const Mat &p = minuend_subtrahend[0], &q = minuend_subtrahend[1];
			want = Mat(c.height, c.width, c.type);
			const int n = c.width * src.channels();
			for (int y = 0; y < c.height; y++)
				for (int i = 0; i < n; i++) {
					if (src.depth() == VEZ_8U)
						want.ptr(y)[i] = (uint8_t)std::max(
						        p.ptr(y)[i] - q.ptr(y)[i], 0);
					else
						want.ptr<float>(y)[i] =
						        p.ptr<float>(y)[i] - q.ptr<float>(y)[i];
				}
		}
		const Mat kernel = vez::getStructuringElement(vez::MORPH_RECT, c.ksize);
		Mat copy, dst;
		src.copyTo(copy);
		if (c.inPlace)
			dst = copy;
		vez::morphologyEx(copy, dst, op, kernel, c.anchor, c.iterations, c.mode);
		ASSERT_EQ(firstDifference(dst, want), "") << c.name() << " morphologyEx " << op;
	}
}

TEST(MorphologyTest, OpenAndCloseOfSinglePixels)
{
	Mat dot(7, 7, VEZ_8UC1), hole(7, 7, VEZ_8UC1), out;
	std::memset(dot.data, 0, 49);
	std::memset(hole.data, 255, 49);
	dot.ptr(3)[3] = 255;
	hole.ptr(3)[3] = 0;
	vez::morphologyEx(dot, out, vez::MORPH_OPEN, Mat(), Point(-1, -1), 1,
	                  vez::BORDER_REPLICATE);
	EXPECT_EQ(vez::CountNonZero(out), 0);
	vez::morphologyEx(hole, hole, vez::MORPH_CLOSE, Mat(), Point(-1, -1), 1,
	                  vez::BORDER_REPLICATE);
	EXPECT_EQ(vez::CountNonZero(hole), 49);
}

// A 3 x 3 rectangle twice is a 5 x 5 rectangle once, and two separate passes away from the edge.
TEST(MorphologyTest, TwoPassesOfThreeAreOnePassOfFive)
{
	std::mt19937 rng(117);
	const Mat src = randomImage(16, 40, VEZ_8UC1, rng);
	Mat twice, five, first, second;
	vez::erode(src, twice, vez::getStructuringElement(vez::MORPH_RECT, Size(3, 3)),
	           Point(-1, -1), 2, vez::BORDER_REFLECT);
	vez::erode(src, five, vez::getStructuringElement(vez::MORPH_RECT, Size(5, 5)), Point(2, 2),
	           1, vez::BORDER_REFLECT);
	EXPECT_EQ(firstDifference(twice, five), "");
	vez::erode(src, first, Mat(), Point(-1, -1), 1, vez::BORDER_REFLECT);
	vez::erode(first, second, Mat(), Point(-1, -1), 1, vez::BORDER_REFLECT);
	const Rect inner(2, 2, 36, 12);
	EXPECT_EQ(firstDifference(Mat(twice, inner), Mat(second, inner)), "");
}

// Kernels with a zero element and depths without filters print why and leave dst untouched (an
// empty dst stays empty).
TEST(MorphologyTest, RefusalsLeaveDstAlone)
{
	struct MorphologyCase {
		const char *name;
		int type;
		Mat kernel;
		int iterations;
		std::string printed;
	};
	const std::string depthLines16U =
	        "depth != VEZ_8U\n"
	        "error VEZ_StsNotImplemented :Unsupported data type (=2)\n"
	        "depth != VEZ_8U\n"
	        "error VEZ_StsNotImplemented: Unsupported data type (=2)\n";
	// clang-format off
	const MorphologyCase cases[] = {
	        {"cross", VEZ_8UC1, vez::getStructuringElement(vez::MORPH_CROSS, Size(5, 5)), 1, "don't supported filter2d now\n"},
	        {"ellipse 3x3", VEZ_32FC1, vez::getStructuringElement(vez::MORPH_ELLIPSE, Size(3, 3)), 2, "don't supported filter2d now\n"},
	        {"16U", VEZ_16UC1, Mat(), 1, depthLines16U},
	        {"16U rectangle", VEZ_16UC1, vez::getStructuringElement(vez::MORPH_RECT, Size(3, 2)), 1, depthLines16U},
	};
	// clang-format on
	for (const MorphologyCase &c : cases) {
		const std::string &printed = c.printed;
		const Mat src(4, 5, c.type);
		Mat empty, filled(4, 5, c.type);
		std::memset(filled.data, 0x33, filled.total() * filled.elemSize());
		EXPECT_EQ(printed_by([&] {
			          vez::erode(src, empty, c.kernel, Point(-1, -1), c.iterations);
		          }),
		          printed)
		        << c.name;
		EXPECT_TRUE(empty.empty()) << c.name;
		for (int op = 0; op <= 6; op++) {
			EXPECT_EQ(printed_by([&] { vez::morphologyEx(src, empty, op, c.kernel); }),
			          printed)
			        << c.name << " op " << op;
			EXPECT_TRUE(empty.empty()) << c.name;
			printed_by([&] { vez::morphologyEx(src, filled, op, c.kernel); });
			for (size_t i = 0; i < filled.total() * filled.elemSize(); i++)
				ASSERT_EQ(filled.data[i], 0x33) << c.name;
		}
	}
	// Full elements of non-rectangular shapes run.
	std::mt19937 rng(3);
	const Mat src = randomImage(5, 6, VEZ_8UC1, rng);
	Mat dst;
	EXPECT_EQ(printed_by([&] {
		          vez::erode(src, dst,
		                     vez::getStructuringElement(vez::MORPH_ELLIPSE, Size(1, 5)));
	          }),
	          "");
	EXPECT_FALSE(dst.empty());
}

TEST(MorphologyTest, UnknownOperation)
{
	const Mat src(3, 3, VEZ_8UC1);
	Mat dst;
	for (int op : {7, -1, 100})
		EXPECT_EQ(printed_by([&] { vez::morphologyEx(src, dst, op, Mat()); }),
		          "error VEZ_StsBadArg:unknown morphological operation");
	EXPECT_TRUE(dst.empty());
}

} // namespace
