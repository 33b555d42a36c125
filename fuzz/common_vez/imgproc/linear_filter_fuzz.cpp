// Both whole-image linear filters (separable and 2-D) on fuzzed inputs that their preconditions
// admit: source depths the library filters, destination depths not below them (unsupported pairs
// print and return), 1 to 4 channels, kernels up to 15 taps a side whose coefficients are raw
// float or double bits (NaN and infinities included), anchors inside or centred, fuzzed deltas,
// every border mode but wrap with and without the isolated flag, and regions of a larger parent.
// Every sum wraps or saturates by definition, so the sanitizers must stay silent.
#include <cstdint>
#include <cstring>

#include "vez/imgproc.hpp"

namespace {

struct Input {
	const uint8_t *p;
	size_t left;

	template <typename T>
	T next()
	{
		T v{};
		const size_t n = left < sizeof v ? left : sizeof v;
		std::memcpy(&v, p, n);
		p += n;
		left -= n;
		return v;
	}
	int below(int n) { return (int)(next<uint8_t>() % n); }
};

const int kSourceDepths[] = {VEZ_8U, VEZ_16U, VEZ_16S, VEZ_32F, VEZ_64F};
const int kBorders[] = {vez::BORDER_CONSTANT, vez::BORDER_REPLICATE, vez::BORDER_REFLECT,
                        vez::BORDER_MIRROR};

// rows x cols coefficients of depth (8U, 32S, 32F or 64F) straight from the input's bits.
vez::Mat kernelOf(Input &in, int rows, int cols, int depth)
{
	vez::Mat k(rows, cols, VEZ_MAKETYPE(depth, 1));
	const size_t bytes = (size_t)rows * cols * k.elemSize();
	for (size_t i = 0; i < bytes; i++)
		k.data[i] = in.next<uint8_t>();
	return k;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	Input in{data, size};
	const bool separable = in.below(2) == 0;
	const int sdepth = kSourceDepths[in.below(5)];
	const int ddepth = sdepth + in.below(VEZ_64F - sdepth + 1);
	const int cn = 1 + in.below(4);
	const int rows = 1 + in.below(24), cols = 1 + in.below(40);
	const vez::Rect roi(in.below(cols), in.below(rows), 0, 0);
	const vez::Rect window(roi.x, roi.y, 1 + in.below(cols - roi.x),
	                       1 + in.below(rows - roi.y));
	const int border = kBorders[in.below(4)] | (in.below(2) ? vez::BORDER_ISOLATED : 0);
	const double delta = in.below(4) ? in.below(16) - 8 : in.next<double>();
	const int kw = 1 + in.below(15), kh = 1 + in.below(15);
	const bool centred = in.below(2);
	const vez::Point anchor =
	        centred ? vez::Point(-1, -1) : vez::Point(in.below(kw), in.below(kh));

	vez::Mat parent(rows, cols, VEZ_MAKETYPE(sdepth, cn));
	const size_t bytes = (size_t)rows * cols * parent.elemSize();
	for (size_t i = 0; i < bytes; i++)
		parent.data[i] = size ? data[i % size] : 0;
	const vez::Mat src(parent, window);
	vez::Mat dst;
	if (separable) {
		const int kdepth = in.below(2) ? VEZ_32F : VEZ_64F;
		const vez::Mat kx = kernelOf(in, 1, kw, kdepth), ky = kernelOf(in, kh, 1, kdepth);
		vez::separableFilter2D(src, dst, ddepth, kx, ky, anchor, delta, border);
	} else {
		static const int kdepths[] = {VEZ_8U, VEZ_32S, VEZ_32F, VEZ_64F};
		const vez::Mat k = kernelOf(in, kh, kw, kdepths[in.below(4)]);
		vez::filter2D(src, dst, ddepth, k, anchor, delta, border);
	}
	return 0;
}
