// The box blur: the fixed 3x3 mean of 8-bit single-channel images (vector or scalar kernel by the
// SIMD switch), and the five-argument form, which is the normalised box filter while the switch is
// off.
#include <cstdio>

#include "common_vez/imgproc/mean3x3.h"
#include "vez/imgproc.hpp"
#include "vez/simd_switch.hpp"
#include "vez/vez_assert.h"

namespace vez {

namespace {

constexpr const char *kBlurSignature =
        "void vez::blur(vez::InputArray, vez::OutputArray, vez::Size, vez::Point, int)";
constexpr const char *kMeanSignature = "void vez::blur(vez::InputArray, vez::OutputArray)";

void requireWidths(const Mat &src, const Mat &dst, const char *signature)
{
	VEZ_ASSERT(src.cols >= 16 && dst.cols >= 16, "(src.cols >= 16)&&(dst.cols >= 16)",
	           signature);
	// Read as plain values, the steps assert that both matrices are two-dimensional.
	(void)(size_t)dst.step;
	(void)(size_t)src.step;
}

// The kernels write src's rows and columns through dst's step: dst must match src.
void mean3x3(const Mat &src, Mat &dst, bool simd, const char *signature)
{
	VEZ_ASSERT(dst.size() == src.size() && dst.type() == VEZ_8UC1,
	           "dst.size() == src.size() && dst.type() == VEZ_8UC1", signature);
	(simd ? mean3x3Vector : mean3x3Scalar)(src.data, dst.data, src.step, dst.step, src.rows,
	                                       src.cols);
}

} // namespace

void blur(InputArray src_, OutputArray dst_, Size ksize, Point anchor, int borderType)
{
	const Mat src = src_.getMat();
	Mat dst = dst_.getMat();
	requireWidths(src, dst, kBlurSignature);
	if (!isSimdEnabled()) {
		boxFilter(src_, dst_, -1, ksize, anchor, true, borderType);
		return;
	}
	if (src.type() != VEZ_8UC1) {
		std::puts("mat type is not VEZ_8UC1");
		return;
	}
	mean3x3(src, dst, true, kBlurSignature);
}

void blur(InputArray src_, OutputArray dst_)
{
	const Mat src = src_.getMat();
	Mat dst = dst_.getMat();
	requireWidths(src, dst, kMeanSignature);
	if (src.type() != VEZ_8UC1) {
		std::puts("mat type is not VEZ_8UC1");
		return;
	}
	mean3x3(src, dst, isSimdEnabled() != 0, kMeanSignature);
}

} // namespace vez
