// Adaptive threshold of 8-bit single-channel images against the mean of each pixel's block, by one
// lookup per pixel in a table of the difference between the pixel and its mean.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "common_vez/core/saturate.h"
#include "vez/imgproc.hpp"
#include "vez/vez_assert.h"

namespace vez {

namespace {

constexpr const char *kSignature = "void vez::adaptiveThreshold(vez::InputArray, "
                                   "vez::OutputArray, double, int, int, int, double)";

// Differences span -255..255, so a delta beyond +-1024 changes no entry of the table; the clamp
// keeps the integer delta and its neighbour inside int.
constexpr int64_t kDeltaReach = 1024;

// The table over d + 255 of the difference d = pixel - mean, for types 0 and 1.
void fillTable(uchar (&tab)[768], double maxValue, int type, double delta)
{
	const uchar imaxval = saturate_cast<uchar>(roundHalfEven(maxValue));
	const int64_t r = roundHalfEven(delta);
	int64_t idelta;
	if (type == VEZ_THRESH_BINARY)
		idelta = (float)((double)r - delta) < 0 ? r + 1 : r; // the ceiling of delta
	else
		idelta = (float)(delta - (double)r) < 0 ? r - 1 : r; // the floor of delta
	idelta = std::clamp(idelta, -kDeltaReach, kDeltaReach);
	for (int k = 0; k < 768; k++) {
		const bool above = k - 255 > -idelta;
		tab[k] = (type == VEZ_THRESH_BINARY) == above ? imaxval : 0;
	}
}

void applyTable(const uchar (&tab)[768], const Mat &src, const Mat &mean, Mat &dst)
{
	size_t width = (size_t)src.cols;
	int rows = src.rows;
	if (src.isContinuous() && mean.isContinuous() && dst.isContinuous()) {
		width *= (size_t)rows;
		rows = 1;
	}
	for (int y = 0; y < rows; y++) {
		const uchar *s = src.ptr(y), *m = mean.ptr(y);
		uchar *d = dst.ptr(y);
		for (size_t x = 0; x < width; x++)
			d[x] = tab[s[x] - m[x] + 255];
	}
}

} // namespace

void adaptiveThreshold(InputArray src_, OutputArray dst_, double maxValue, int adaptiveMethod,
                       int thresholdType, int blockSize, double delta)
{
	const Mat src = src_.getMat();
	VEZ_ASSERT(src.type() == VEZ_8UC1,
	           "src.type() == (((0) & ((1 << 3) - 1)) + (((1)-1) << 3))", kSignature);
	VEZ_ASSERT(blockSize % 2 == 1 && blockSize > 1, "blockSize % 2 == 1 && blockSize > 1",
	           kSignature);
	const Size size = src.size();

	if (maxValue < 0) {
		dst_.create(size, VEZ_8UC1);
		Mat dst = dst_.getMat();
		dst = Scalar(0);
		return;
	}
	// Refusals come before dst is created, so a refused call leaves it as it was.
	if (adaptiveMethod == VEZ_ADAPTIVE_THRESH_GAUSSIAN) {
		std::printf("The adaptiveThreshold temporarily not supported GaussianBlur method");
		return;
	}
	if (adaptiveMethod != VEZ_ADAPTIVE_THRESH_MEAN) {
		std::printf("Unknown/unsupported adaptive threshold method");
		return;
	}
	if (thresholdType != VEZ_THRESH_BINARY && thresholdType != VEZ_THRESH_BINARY_INV) {
		std::printf("Unknown/unsupported threshold type");
		return;
	}

	dst_.create(size, VEZ_8UC1);
	Mat dst = dst_.getMat();
	// The means go into dst's buffer, each overwritten by its pixel's result; in place they
	// need their own.
	Mat mean;
	if (src.data != dst.data)
		mean = dst;
	boxFilter(src, mean, VEZ_8U, Size(blockSize, blockSize), Point(-1, -1), true,
	          BORDER_CONSTANT);
	uchar tab[768];
	fillTable(tab, maxValue, thresholdType, delta);
	applyTable(tab, src, mean, dst);
}

} // namespace vez

extern "C" void vezAdaptiveThreshold(const VezArr *src, VezArr *dst, double maxValue,
                                     int adaptiveMethod, int thresholdType, int blockSize,
                                     double delta)
{
	const vez::Mat s = vez::vezarrToMat(src);
	vez::Mat d = vez::vezarrToMat(dst);
	VEZ_ASSERT(s.size() == d.size() && s.type() == d.type(),
	           "src.size() == dst.size() && src.type() == dst.type()",
	           "void vezAdaptiveThreshold(const VezArr*, VezArr*, double, int, int, int, "
	           "double)");
	vez::adaptiveThreshold(s, d, maxValue, adaptiveMethod, thresholdType, blockSize, delta);
}
