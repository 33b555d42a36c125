// Erosion and dilation of fuzzed 8U and 32F images (sides up to 64 inside a parent, 1, 3 or 4
// channels) with rectangles up to 15 x 15, anchors inside, 0 to 8 iterations, borders 0, 1, 2
// and 4, with the switch on or off and in place or apart, each against a naive minimum or maximum
// over the folded window read from the parent (coordinates outside it mapped by interpolateBorder,
// which its own tests hold to the modes' periodic forms); the border copy of a region (any mode,
// isolated or not, margins to twice the size) against the same mapping; the threshold against its
// rule with the switch on and off.
#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/common_vez/imgproc/fuzz_image.h"
#include "vez/imgproc.hpp"
#include "vez/simd_switch.hpp"

namespace {

using fuzz_image::copyOf;
using fuzz_image::Image;
using fuzz_image::Input;
using fuzz_image::requireEqual;
using vez::Mat;
using vez::Point;
using vez::Rect;
using vez::Size;

void requireThat(bool condition)
{
	if (!condition)
		std::abort();
}

double element(const Mat &m, int y, int i)
{
	return m.depth() == VEZ_8U ? (double)m.ptr(y)[i] : (double)m.ptr<float>(y)[i];
}

constexpr int kModes[] = {vez::BORDER_CONSTANT, vez::BORDER_REPLICATE, vez::BORDER_REFLECT,
                          vez::BORDER_MIRROR};

// n passes of a kw x kh rectangle anchored at a are one pass of the rectangle they add up to,
// anchored at n·a; outside the parent the border rule applies (the default constant never wins).
void morphology(Input &in)
{
	static const int channels[] = {1, 3, 4};
	const int depth = in.next(2) ? VEZ_8U : VEZ_32F, cn = channels[in.next(3)];
	const int op = (int)in.next(2), mode = kModes[in.next(4)];
	const int kw = 1 + (int)in.next(15), kh = 1 + (int)in.next(15);
	const Point a((int)in.next(kw), (int)in.next(kh));
	const int iterations = (int)in.next(9);
	const bool simd = in.next(2), inPlace = in.next(2);
	const Image src = fuzz_image::image(in, 1, VEZ_MAKETYPE(depth, cn));

	// The window's extreme across, for every row of the parent, then down those; a coordinate
	// in the constant border is skipped, as its value never wins.
	Size whole;
	Point ofs;
	src.roi.locateROI(whole, ofs);
	const int rows = src.roi.rows, n = src.roi.cols * cn;
	const double neutral = op == vez::MORPH_ERODE ? (depth == VEZ_8U ? 255 : FLT_MAX)
	                                              : (depth == VEZ_8U ? 0 : -FLT_MAX);
	const auto better = [op](double v, double best) {
		return op == vez::MORPH_ERODE ? std::min(v, best) : std::max(v, best);
	};
	std::vector<double> across((size_t)whole.height * n, neutral);
	for (int py = 0; py < whole.height; py++)
		for (int x = 0; x < src.roi.cols; x++)
			for (int i = 0; i <= iterations * (kw - 1); i++) {
				const int px = vez::interpolateBorder(
				        ofs.x + x - iterations * a.x + i, whole.width, mode);
				for (int c = 0; px >= 0 && c < cn; c++) {
					double &best = across[(size_t)py * n + x * cn + c];
					best = better(element(src.parent, py, px * cn + c), best);
				}
			}
	Mat want(rows, src.roi.cols, src.roi.type());
	for (int y = 0; y < rows; y++)
		for (int i = 0; i < n; i++) {
			double best = neutral;
			for (int j = 0; j <= iterations * (kh - 1); j++) {
				const int py = vez::interpolateBorder(
				        ofs.y + y - iterations * a.y + j, whole.height, mode);
				if (py >= 0)
					best = better(across[(size_t)py * n + i], best);
			}
			if (depth == VEZ_8U)
				want.ptr(y)[i] = (uint8_t)best;
			else
				want.ptr<float>(y)[i] = (float)best;
		}

	const Mat K = vez::getStructuringElement(vez::MORPH_RECT, Size(kw, kh));
	vez::setUseSimd(simd);
	Mat dst;
	if (inPlace) {
		// The same region of a copy of the parent, so that it reads the same neighbours.
		dst = Mat(copyOf(src.parent), Rect(ofs.x, ofs.y, src.roi.cols, src.roi.rows));
		vez::morphologyOp(op, dst, dst, K, a, iterations, mode,
		                  vez::morphologyDefaultBorderValue());
	} else {
		vez::morphologyOp(op, src.roi, dst, K, a, iterations, mode,
		                  vez::morphologyDefaultBorderValue());
	}
	vez::setUseSimd(1);
	requireEqual(dst, want);
}

void border(Input &in)
{
	static const int depths[] = {VEZ_8U, VEZ_16S, VEZ_32F, VEZ_64F};
	const int type = VEZ_MAKETYPE(depths[in.next(4)], 1 + (int)in.next(4));
	const Image src = fuzz_image::image(in, 1, type);
	const int mode = (int)in.next(5), isolated = in.next(2) ? vez::BORDER_ISOLATED : 0;
	const int rows = src.roi.rows, cols = src.roi.cols;
	const int top = (int)in.next(2 * rows + 1), bottom = (int)in.next(2 * rows + 1);
	const int left = (int)in.next(2 * cols + 1), right = (int)in.next(2 * cols + 1);
	Mat dst;
	vez::copyMakeBorder(src.roi, dst, top, bottom, left, right, mode | isolated,
	                    vez::Scalar(7, 7, 7, 7));
	requireThat(dst.rows == rows + top + bottom && dst.cols == cols + left + right);

	// Where the parent has pixels (not isolated) they come first; the rest follows the rule on
	// the parent's extended region.
	Size whole(cols, rows);
	Point ofs;
	const Mat *from = &src.roi;
	if (!isolated) {
		src.roi.locateROI(whole, ofs);
		from = &src.parent;
	}
	const int y0 = std::max(ofs.y - top, 0), x0 = std::max(ofs.x - left, 0);
	const int y1 = std::min(ofs.y + rows + bottom, whole.height);
	const int x1 = std::min(ofs.x + cols + right, whole.width);
	const size_t esz = dst.elemSize();
	for (int y = 0; y < dst.rows; y++)
		for (int x = 0; x < dst.cols; x++) {
			const int py = vez::interpolateBorder(ofs.y - top + y - y0, y1 - y0, mode);
			const int px = vez::interpolateBorder(ofs.x - left + x - x0, x1 - x0, mode);
			const uint8_t *got = dst.ptr(y) + x * esz;
			if (py < 0 || px < 0) {
				Mat value(1, 1, type);
				value = vez::Scalar(7, 7, 7, 7);
				requireThat(std::memcmp(got, value.data, esz) == 0);
			} else {
				requireThat(std::memcmp(got, from->ptr(y0 + py) + (x0 + px) * esz,
				                        esz) == 0);
			}
		}
}

void threshold(Input &in)
{
	const Image src = fuzz_image::image(in, 1, VEZ_8UC1);
	const int type = (int)in.next(5);
	const double t = (double)in.next(1400) / 2 - 300, m = (double)in.next(1400) / 2 - 300;
	const uint8_t bt = (uint8_t)(int)t, bm = (uint8_t)(int)m;
	Mat on(src.roi.rows, src.roi.cols, VEZ_8UC1), off(src.roi.rows, src.roi.cols, VEZ_8UC1);
	vez::threshold(src.roi, on, t, m, type);
	vez::setUseSimd(0);
	vez::threshold(src.roi, off, t, m, type);
	vez::setUseSimd(1);
	requireEqual(on, off);
	for (int y = 0; y < on.rows; y++)
		for (int x = 0; x < on.cols; x++) {
			const uint8_t v = src.roi.ptr(y)[x];
			const uint8_t rule[5] = {v > bt ? bm : (uint8_t)0, v > bt ? (uint8_t)0 : bm,
			                         std::min(v, bt), v > bt ? v : (uint8_t)0,
			                         v > bt ? (uint8_t)0 : v};
			requireThat(on.ptr(y)[x] == rule[type]);
		}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	Input in{data, size};
	switch (in.next(3)) {
	case 0:
		morphology(in);
		break;
	case 1:
		border(in);
		break;
	default:
		threshold(in);
		break;
	}
	return 0;
}
