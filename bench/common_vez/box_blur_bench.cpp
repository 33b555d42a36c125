// The box filter and the fixed 3x3 mean on a 1920x1080 8-bit plane. The normalised box filter
// (replicated borders) with 3x3, 5x5, 15x15 and 31x31 windows, each stated against the 3x3 one (the
// running sums make the cost flat in the window) and the 3x3 against memcpy of the plane; the 3x3
// mean's vector kernel against memcpy and its scalar kernel (switch off) against the vector one.
// Where libvips is present, each window also through its separable convolution with a mask of
// ones (one thread, its operation cache off), stated against the library's box filter of that
// window. One pixel of every timed call's result is checked against the mean computed directly.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/baseline.h"
#include "bench/support/image_frames.h"

#ifdef ZERCAM_BENCH_VIPS
#include "bench/common_vez/vips_peer.h"
#endif

#include "vez/core.hpp"
#include "vez/imgproc.hpp"

namespace {

using vez::Mat;
namespace zb = zercam::bench;

constexpr zb::Frame kFrame{1920, 1080};

struct Planes {
	Planes() : src(kFrame.rows, kFrame.cols, VEZ_8UC1), dst(kFrame.rows, kFrame.cols, VEZ_8UC1)
	{
		for (size_t i = 0; i < kFrame.bytes(); i++)
			src.data[i] = (uint8_t)(i * 7 + (i >> 9) * 13);
	}
	Mat src, dst;
};

// The sum of the k x k window centred on (y, x), which lies inside the plane.
int windowSum(const Mat &m, int y, int x, int k)
{
	int sum = 0;
	for (int dy = -k / 2; dy <= k / 2; dy++)
		for (int dx = -k / 2; dx <= k / 2; dx++)
			sum += m.ptr(y + dy)[x + dx];
	return sum;
}

// sum / area rounded to the nearest, halves to even.
int roundedMean(int sum, int area)
{
	const int q = sum / area, twice = 2 * (sum % area);
	return q + (twice > area || (twice == area && (q & 1)));
}

void boxMean(benchmark::State &state, int k)
{
	Planes p;
	const std::string what = "box " + std::to_string(k);
	const int y = kFrame.rows / 2, x = kFrame.cols / 3;
	for (auto _ : state) {
		vez::boxFilter(p.src, p.dst, -1, vez::Size(k, k), vez::Point(-1, -1), true,
		               vez::BORDER_REPLICATE);
		if (!zb::require(state,
		                 p.dst.ptr(y)[x] == roundedMean(windowSum(p.src, y, x, k), k * k),
		                 what.c_str()))
			break;
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(state.iterations() * 2 * kFrame.bytes());
}

void mean3x3(benchmark::State &state, bool vector)
{
	Planes p;
	const int y = kFrame.rows - 1, x = kFrame.cols - 17;
	vez::setUseSimd(vector ? 1 : 0);
	for (auto _ : state) {
		vez::blur(p.src, p.dst);
		const int sum =
		        windowSum(p.src, y - 1, x, 3) -
		        (p.src.ptr(y - 2)[x - 1] + p.src.ptr(y - 2)[x] + p.src.ptr(y - 2)[x + 1]) +
		        p.src.ptr(y)[x - 1] + p.src.ptr(y)[x] + p.src.ptr(y)[x + 1];
		if (!zb::require(state, p.dst.ptr(y)[x] == sum / 9, "3x3 mean"))
			break;
		benchmark::ClobberMemory();
	}
	vez::setUseSimd(1);
	state.SetBytesProcessed(state.iterations() * 2 * kFrame.bytes());
}

#ifdef ZERCAM_BENCH_VIPS
// k ones with scale k, across and down in integer precision: the window's mean, rounded after
// each pass, so the checked pixel must come out within 2 of the exact mean.
void vipsBoxMean(benchmark::State &state, int k)
{
	Planes p;
	if (!zb::require(state, zb::startVips(), "vips start"))
		return;
	VipsImage *mask = vips_image_new_matrix(k, 1);
	for (int i = 0; i < k; i++)
		VIPS_MATRIX(mask, i, 0)[0] = 1;
	vips_image_set_double(mask, "scale", k);
	VipsImage *in = zb::vipsImageOf(p.src);
	const int y = kFrame.rows / 2, x = kFrame.cols / 3;
	const double exact = (double)windowSum(p.src, y, x, k) / (k * k);
	std::vector<uint8_t> pixels;
	for (auto _ : state) {
		VipsImage *out = nullptr;
		const bool ok = vips_convsep(in, &out, mask, "precision", VIPS_PRECISION_INTEGER,
		                             nullptr) == 0 &&
		                zb::vipsEvaluate(out, pixels) && pixels.size() == kFrame.bytes() &&
		                std::abs(pixels[(size_t)y * kFrame.cols + x] - exact) <= 2;
		if (out)
			g_object_unref(out);
		if (!zb::require(state, ok, "vips_convsep"))
			break;
	}
	g_object_unref(in);
	g_object_unref(mask);
	state.SetBytesProcessed(state.iterations() * 2 * kFrame.bytes());
}
#endif

const bool registered = [] {
	zb::registerMemcpy(kFrame.bytes());
	const std::string box3 = "BM_BoxMean/3x3/" + kFrame.name();
	for (int k : {3, 5, 15, 31}) {
		const std::string name = "BM_BoxMean/" + std::to_string(k) + "x" +
		                         std::to_string(k) + "/" + kFrame.name();
		benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State &state) {
			zb::compare_to(state, k == 3 ? zb::memcpyName(kFrame.bytes()) : box3);
			boxMean(state, k);
		});
#ifdef ZERCAM_BENCH_VIPS
		benchmark::RegisterBenchmark((name + "/vips").c_str(),
		                             [=](benchmark::State &state) {
			                             zb::compare_to(state, name);
			                             vipsBoxMean(state, k);
		                             });
#endif
	}
	zb::registerVectorAndPerElement("BM_Mean3x3/" + kFrame.name(), kFrame.bytes(), mean3x3);
	return true;
}();

} // namespace
