// The box filter, the blur and the adaptive threshold on fuzzed images (up to 64 x 64 inside a
// parent, 1 to 4 channels, every supported depth pair), windows up to 31 x 31 with anchors inside,
// borders 0, 1, 2, 4 with or without the isolated flag, in place or apart. The blur runs with the
// switch on and off and must agree; the box filter's region must equal the filter of a copy when
// isolated.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/common_vez/imgproc/fuzz_image.h"
#include "vez/imgproc.hpp"
#include "vez/simd_switch.hpp"

namespace {

using fuzz_image::copyOf;
using fuzz_image::Image;
using fuzz_image::image;
using fuzz_image::Input;
using fuzz_image::requireEqual;
using vez::Mat;
using vez::Point;
using vez::Rect;
using vez::Size;

constexpr int kModes[] = {vez::BORDER_CONSTANT, vez::BORDER_REPLICATE, vez::BORDER_REFLECT,
                          vez::BORDER_MIRROR};

void box(Input &in)
{
	static const int pairs[][2] = {{VEZ_8U, -1},       {VEZ_8U, VEZ_16U},  {VEZ_8U, VEZ_32F},
	                               {VEZ_16U, -1},      {VEZ_16S, VEZ_8U},  {VEZ_32S, -1},
	                               {VEZ_32S, VEZ_64F}, {VEZ_32F, VEZ_16S}, {VEZ_64F, -1}};
	const int *pair = pairs[in.next(9)];
	const int cn = 1 + (int)in.next(4);
	const Size ksize(1 + (int)in.next(31), 1 + (int)in.next(31));
	const Point anchor = in.next(4) == 0
	                             ? Point(-1, -1)
	                             : Point((int)in.next(ksize.width), (int)in.next(ksize.height));
	const int mode = kModes[in.next(4)];
	const bool normalize = in.next(2), isolated = in.next(2);
	const Image src = image(in, 1, VEZ_MAKETYPE(pair[0], cn));
	Mat dst;
	vez::boxFilter(src.roi, dst, pair[1], ksize, anchor, normalize,
	               mode | (isolated ? vez::BORDER_ISOLATED : 0));
	if (isolated) {
		Mat alone = copyOf(src.roi), want;
		vez::boxFilter(alone, want, pair[1], ksize, anchor, normalize, mode);
		requireEqual(dst, want);
	}
}

void blur(Input &in)
{
	const Image src = image(in, 16, VEZ_8UC1);
	const bool inPlace = in.next(2);
	Mat on(src.roi.rows, src.roi.cols, VEZ_8UC1), off(src.roi.rows, src.roi.cols, VEZ_8UC1);
	vez::setUseSimd(1);
	if (inPlace) {
		on = copyOf(src.roi);
		vez::blur(on, on);
	} else {
		vez::blur(src.roi, on);
	}
	vez::setUseSimd(0);
	vez::blur(src.roi, off);
	vez::setUseSimd(1);
	requireEqual(on, off);
	Mat box(src.roi.rows, src.roi.cols, VEZ_8UC1);
	vez::blur(src.roi, box, Size(1 + (int)in.next(31), 1 + (int)in.next(31)), Point(-1, -1),
	          kModes[in.next(4)]);
}

void adaptive(Input &in)
{
	const Image src = image(in, 1, VEZ_8UC1);
	const double maxValue = (double)in.next(600) - 100;
	const int type = (int)in.next(2), blockSize = 3 + 2 * (int)in.next(15);
	const double delta = ((double)in.next(4001) - 2000) / 8;
	Mat dst;
	if (in.next(2)) {
		dst = copyOf(src.roi);
		vez::adaptiveThreshold(dst, dst, maxValue, VEZ_ADAPTIVE_THRESH_MEAN, type,
		                       blockSize, delta);
	} else {
		vez::adaptiveThreshold(src.roi, dst, maxValue, VEZ_ADAPTIVE_THRESH_MEAN, type,
		                       blockSize, delta);
	}
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	Input in{data, size};
	switch (in.next(3)) {
	case 0:
		box(in);
		break;
	case 1:
		blur(in);
		break;
	default:
		adaptive(in);
		break;
	}
	return 0;
}
