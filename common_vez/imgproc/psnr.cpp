// Peak signal-to-noise ratio of two 8-bit images.
#include <cfloat>
#include <cmath>

#include "vez/imgproc.hpp"
#include "vez/stat.hpp"
#include "vez/vez_assert.h"

namespace vez {

double PSNR(InputArray src1_, InputArray src2_)
{
	constexpr const char *kSignature = "double vez::PSNR(vez::InputArray, vez::InputArray)";
	const Mat src1 = src1_.getMat(), src2 = src2_.getMat();
	VEZ_ASSERT(src1.depth() == VEZ_8U, "src1.depth() == 0", kSignature);
	// An empty pair has no mean error: 0 / 0 would make the ratio NaN.
	VEZ_ASSERT(!src1.empty(), "!src1.empty()", kSignature);
	const double diff = norm(src1, src2, NORM_L2SQR, _InputArray());
	const double n = (double)src1.total() * src1.channels();
	// Equal images give 20 log10(255 / DBL_EPSILON), about 361.2 dB, not infinity.
	return 20 * std::log10(255 / (std::sqrt(diff / n) + DBL_EPSILON));
}

} // namespace vez
