// Writes border copies, erosions and dilations, box filters, 3x3 means, adaptive thresholds,
// thresholds and PSNRs of random images as JSON lines (one case each: the arguments, the source and
// the library's result), for numpy, scipy and scikit-image to recompute.
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <random>
#include <string>

#include "tests/common_vez/core/scoped_simd.h"
#include "tests/common_vez/imgproc/json_image.h"
#include "tests/common_vez/imgproc/reference.h"
#include "vez/imgproc.hpp"

namespace {

using imgproc_test::dtype;
using imgproc_test::elements;
using vez::Mat;

// Each margin runs from 0 to twice the size of its own axis, both ends included, so a border can
// be wider than the image: one row may get a margin of 2, which makes a reflecting mode fold an
// index more than once.
void border(std::mt19937 &rng)
{
	static const int depths[] = {VEZ_8U, VEZ_16S, VEZ_32F, VEZ_64F};
	const int rows = 1 + rng() % 40, cols = 1 + rng() % 40, cn = 1 + rng() % 4;
	// The depth is held to four that elements() has a case for, and mode is passed and printed as
	// the bare number.
	const int depth = depths[rng() % 4], mode = rng() % 5;
	// Braces run the four draws from left to right and forbid narrowing from the generator's
	// unsigned type, hence the casts.
	const int m[4] = {(int)(rng() % (2 * rows + 1)), (int)(rng() % (2 * rows + 1)),
	                  (int)(rng() % (2 * cols + 1)), (int)(rng() % (2 * cols + 1))};
	// The compiler may run these four draws in another order, but the line prints the values that
	// were used, so each case still agrees with itself.
	const vez::Scalar value(rng() % 100, rng() % 100, rng() % 100, rng() % 100);
	const Mat src = imgproc_test::randomImage(rows, cols, VEZ_MAKETYPE(depth, cn), rng);
	Mat dst;
	vez::copyMakeBorder(src, dst, m[0], m[1], m[2], m[3], mode, value);
	std::printf("{\"kind\":\"border\",\"dtype\":\"%s\",\"shape\":[%d,%d,%d],\"margins\":[%d,%d,"
	            "%d,%d],\"mode\":%d,\"value\":[%g,%g,%g,%g],\"src\":%s,\"dst\":%s}\n",
	            dtype(depth), rows, cols, cn, m[0], m[1], m[2], m[3], mode, value[0], value[1],
	            value[2], value[3], elements(src).c_str(), elements(dst).c_str());
}

// A window of up to 15 x 15 with up to three iterations often reaches past an image that may be a
// single pixel, so the border mode counts in much of the output.
void morphology(std::mt19937 &rng)
{
	static const int modes[] = {vez::BORDER_CONSTANT, vez::BORDER_REPLICATE,
	                            vez::BORDER_REFLECT, vez::BORDER_MIRROR};
	static const int channels[] = {1, 3, 4};
	const int rows = 1 + rng() % 30, cols = 1 + rng() % 70, cn = channels[rng() % 3];
	const int depth = rng() % 2 ? VEZ_8U : VEZ_32F, mode = modes[rng() % 4];
	const int op = rng() % 2, iterations = 1 + rng() % 3;
	const int kw = 1 + rng() % 15, kh = 1 + rng() % 15;
	// The anchor may be any cell of the kernel, from 0 to kw - 1 and from 0 to kh - 1, and so is
	// seldom the centre.
	const int ax = rng() % kw, ay = rng() % kh;
	const Mat src = imgproc_test::randomImage(rows, cols, VEZ_MAKETYPE(depth, cn), rng);
	Mat dst;
	vez::morphologyOp(
	        op, src, dst, vez::getStructuringElement(vez::MORPH_RECT, vez::Size(kw, kh)),
	        vez::Point(ax, ay), iterations, mode, vez::morphologyDefaultBorderValue());
	// Size and Point take the width and x first, while the line gives ksize and anchor rows first,
	// to match the order of shape.
	std::printf("{\"kind\":\"morphology\",\"dtype\":\"%s\",\"shape\":[%d,%d,%d],\"op\":%d,"
	            "\"mode\":%d,\"iterations\":%d,\"ksize\":[%d,%d],\"anchor\":[%d,%d],"
	            "\"src\":%s,\"dst\":%s}\n",
	            dtype(depth), rows, cols, cn, op, mode, iterations, kh, kw, ay, ax,
	            elements(src).c_str(), elements(dst).c_str());
}

// The supported depth pairs of the box filter; -1 keeps the source depth.
struct DepthPair {
	int src, dst;
};
// Every entry is equally likely, so a source depth with more entries comes up more often: 8U holds
// 6 of the 23. Adding an entry changes the cases drawn after it as well, since the generator is
// shared.
constexpr DepthPair kBoxPairs[] = {
        {VEZ_8U, -1},       {VEZ_8U, VEZ_16U},  {VEZ_8U, VEZ_16S},  {VEZ_8U, VEZ_32S},
        {VEZ_8U, VEZ_32F},  {VEZ_8U, VEZ_64F},  {VEZ_16U, -1},      {VEZ_16U, VEZ_8U},
        {VEZ_16U, VEZ_32F}, {VEZ_16S, -1},      {VEZ_16S, VEZ_8U},  {VEZ_16S, VEZ_64F},
        {VEZ_32S, -1},      {VEZ_32S, VEZ_16S}, {VEZ_32S, VEZ_32F}, {VEZ_32S, VEZ_64F},
        {VEZ_32F, -1},      {VEZ_32F, VEZ_8U},  {VEZ_32F, VEZ_16S}, {VEZ_32F, VEZ_64F},
        {VEZ_64F, -1},      {VEZ_64F, VEZ_16U}, {VEZ_64F, VEZ_32F},
};

// Random pixels; 32S ones stay below 2^21 in magnitude, so that no window sum wraps.
Mat boxSource(int rows, int cols, int type, std::mt19937 &rng)
{
	Mat m = imgproc_test::randomImage(rows, cols, type, rng);
	// The draws span -2^21 to 2^21 - 1. The largest window in box() has 31 x 31 = 961 pixels, and
	// 961 x 2^21 = 2015363072 still fits in 32 bits; with 32 x 32 the sum could reach 2^31 in
	// magnitude. The kernel limit and this range must therefore change together.
	if (VEZ_MAT_DEPTH(type) == VEZ_32S)
		for (int y = 0; y < rows; y++)
			for (int i = 0; i < cols * VEZ_MAT_CN(type); i++)
				m.ptr<int32_t>(y)[i] = (int32_t)(rng() % (1 << 22)) - (1 << 21);
	return m;
}

void box(std::mt19937 &rng)
{
	static const int modes[] = {vez::BORDER_CONSTANT, vez::BORDER_REPLICATE,
	                            vez::BORDER_REFLECT, vez::BORDER_MIRROR};
	const DepthPair pair = kBoxPairs[rng() % std::size(kBoxPairs)];
	const int rows = 1 + rng() % 30, cols = 1 + rng() % 50, cn = 1 + rng() % 4;
	// Up to two pixels lie on each side of the region, and where there are none the region touches
	// the parent's edge. A window can thus meet real neighbours on one side and the border rule on
	// the other.
	const int top = rng() % 3, left = rng() % 3;
	const Mat parent = boxSource(rows + top + rng() % 3, cols + left + rng() % 3,
	                             VEZ_MAKETYPE(pair.src, cn), rng);
	const Mat src(parent, vez::Rect(left, top, cols, rows));
	const int kw = 1 + rng() % 31, kh = 1 + rng() % 31;
	const bool centred = rng() % 4 == 0;
	// A centred case prints its anchor as -1,-1, so whoever recomputes it has to resolve the
	// centre from ksize.
	const vez::Point anchor =
	        centred ? vez::Point(-1, -1) : vez::Point((int)(rng() % kw), (int)(rng() % kh));
	// The isolated flag is kept apart from mode and joined to it only in the call, so the line
	// shows the two separately.
	const bool normalize = rng() % 3 != 0, isolated = rng() % 2;
	const int mode = modes[rng() % 4];
	Mat dst;
	vez::boxFilter(src, dst, pair.dst, vez::Size(kw, kh), anchor, normalize,
	               mode | (isolated ? vez::BORDER_ISOLATED : 0));
	// The destination type is read from dst, since pair.dst may be -1, which dtype() would name
	// float64. The whole parent is written along with the place of the region, because pixels
	// around the region can enter the result unless the case is isolated.
	std::printf("{\"kind\":\"box\",\"dtype\":\"%s\",\"ddtype\":\"%s\",\"parent\":[%d,%d,%d],"
	            "\"roi\":[%d,%d,%d,%d],\"isolated\":%d,\"ksize\":[%d,%d],\"anchor\":[%d,%d],"
	            "\"normalize\":%d,\"mode\":%d,\"src\":%s,\"dst\":%s}\n",
	            dtype(pair.src), dtype(dst.depth()), parent.rows, parent.cols, cn, top, left,
	            rows, cols, isolated, kh, kw, anchor.y, anchor.x, normalize, mode,
	            elements(parent).c_str(), elements(dst).c_str());
}

// The call takes no kernel size, so the case has none to print. The line carries the region
// without its parent, so the expected values are worked out from the region's pixels alone.
void mean3x3(std::mt19937 &rng)
{
	// The widths sit on and next to multiples of 16, so a row can end exactly at a block of 16 or
	// leave 1 or 15 pixels over.
	static const int widths[] = {16, 17, 31, 32, 33, 640};
	const int cols = widths[rng() % std::size(widths)], rows = 1 + rng() % 9;
	const int top = rng() % 3, left = rng() % 3;
	// With two more rows and columns than the offset needs, the region never reaches the parent's
	// right or bottom edge.
	const Mat parent =
	        imgproc_test::randomImage(rows + top + 2, cols + left + 2, VEZ_8UC1, rng);
	const Mat src(parent, vez::Rect(left, top, cols, rows));
	const uint8_t simd = rng() % 2;
	Mat dst(rows, cols, VEZ_8UC1);
	{
		// The braces end the life of s straight after the call, so the setting covers the blur and
		// not the printing.
		ScopedSimd s(simd);
		vez::blur(src, dst);
	}
	std::printf("{\"kind\":\"mean3x3\",\"dtype\":\"uint8\",\"shape\":[%d,%d],\"simd\":%d,"
	            "\"src\":%s,\"dst\":%s}\n",
	            rows, cols, simd, elements(src).c_str(), elements(dst).c_str());
}

void adaptive(std::mt19937 &rng)
{
	const int rows = 1 + rng() % 40, cols = 1 + rng() % 60;
	// The block side is odd, from 3 to 31, and may exceed the image in both directions.
	const int blockSize = 3 + 2 * (int)(rng() % 15), type = rng() % 2;
	// Quarters, so that the ceiling and floor of delta are plain in numpy.
	const double delta = ((int)(rng() % 161) - 80) / 4.0;
	// Values up to 299 go past what 8 bits hold, so the conversion of maxValue to a pixel is put
	// to the test too.
	const double maxValue = (double)(rng() % 300);
	const Mat src = imgproc_test::randomImage(rows, cols, VEZ_8UC1, rng);
	Mat dst;
	vez::adaptiveThreshold(src, dst, maxValue, VEZ_ADAPTIVE_THRESH_MEAN, type, blockSize,
	                       delta);
	std::printf("{\"kind\":\"adaptive\",\"dtype\":\"uint8\",\"shape\":[%d,%d],\"type\":%d,"
	            "\"blockSize\":%d,\"delta\":%.17g,\"maxValue\":%g,\"src\":%s,\"dst\":%s}\n",
	            rows, cols, type, blockSize, delta, maxValue, elements(src).c_str(),
	            elements(dst).c_str());
}

void threshold(std::mt19937 &rng)
{
	// Values whose low byte of the truncation is the rule's operand (-1 is 255, 300 is 44).
	static const double levels[] = {-1, 0, 2.7, 127.5, 254, 255, 300, -255.9};
	const int cols = 1 + rng() % 300, rows = 1 + rng() % 4;
	const int top = rng() % 3, left = rng() % 3;
	const Mat parent =
	        imgproc_test::randomImage(rows + top + 2, cols + left + 2, VEZ_8UC1, rng);
	const Mat src(parent, vez::Rect(left, top, cols, rows));
	const int type = rng() % 5;
	// Half the thresholds come from the list of awkward levels and half are whole numbers a pixel
	// can hold; maxval is drawn the same way but on its own, so awkward and plain values mix.
	const double t = rng() % 2 ? levels[rng() % std::size(levels)] : (double)(rng() % 256);
	const double m = rng() % 2 ? levels[rng() % std::size(levels)] : (double)(rng() % 256);
	const uint8_t simd = rng() % 2;
	const bool inPlace = rng() % 2;
	Mat dst;
	{
		ScopedSimd s(simd);
		if (inPlace) {
			// The copy gives the in-place call its own pixels to overwrite. Thresholding src
			// itself would destroy the input that the line prints afterwards.
			src.copyTo(dst);
			vez::threshold(dst, dst, t, m, type);
		} else {
			dst.create(rows, cols, VEZ_8UC1);
			vez::threshold(src, dst, t, m, type);
		}
	}
	std::printf("{\"kind\":\"threshold\",\"dtype\":\"uint8\",\"shape\":[%d,%d],\"type\":%d,"
	            "\"thresh\":%.17g,\"maxval\":%.17g,\"simd\":%d,\"inPlace\":%d,\"src\":%s,"
	            "\"dst\":%s}\n",
	            rows, cols, type, t, m, simd, inPlace, elements(src).c_str(),
	            elements(dst).c_str());
}

// Pairs of 8-bit images, one in eight equal, the others differing in a few or in every pixel.
void psnr(std::mt19937 &rng)
{
	const int rows = 1 + rng() % 40, cols = 1 + rng() % 60, cn = 1 + rng() % 4;
	const Mat a = imgproc_test::randomImage(rows, cols, VEZ_MAKETYPE(VEZ_8U, cn), rng);
	Mat b = imgproc_test::copyOf(a);
	const int kind = rng() % 8;
	// Kind 0 leaves the copy equal. Kind 1 flips the lowest bit of one element, which moves it by
	// exactly one (6 becomes 7, 7 becomes 6), so the squared differences sum to 1.
	if (kind == 1) {
		b.ptr(rng() % rows)[rng() % (cols * cn)] ^= 1;
	} else if (kind > 1) {
		// Positions are drawn with repeats and a new byte may equal the old one, so changes is an
		// upper bound on the elements that differ.
		const int changes = 1 + rng() % (rows * cols * cn);
		for (int i = 0; i < changes; i++)
			b.ptr(rng() % rows)[rng() % (cols * cn)] = (uint8_t)rng();
	}
	std::printf("{\"kind\":\"psnr\",\"dtype\":\"uint8\",\"shape\":[%d,%d,%d],\"psnr\":%.17g,"
	            "\"src\":%s,\"src2\":%s}\n",
	            rows, cols, cn, vez::PSNR(a, b), elements(a).c_str(), elements(b).c_str());
}

} // namespace

int main()
{
	// One generator with a fixed seed feeds all 2100 cases in turn, so a run can be repeated. An
	// extra draw in one function, or another count in a loop, alters every case that follows.
	std::mt19937 rng(2029);
	for (int i = 0; i < 300; i++)
		border(rng);
	for (int i = 0; i < 300; i++)
		morphology(rng);
	for (int i = 0; i < 600; i++)
		box(rng);
	for (int i = 0; i < 200; i++)
		mean3x3(rng);
	for (int i = 0; i < 200; i++)
		adaptive(rng);
	for (int i = 0; i < 300; i++)
		threshold(rng);
	for (int i = 0; i < 200; i++)
		psnr(rng);
	return 0;
}
