// Separable linear filters on a 1920x1080 8-bit plane (replicated borders, a new engine per call
// as the library makes one): the 5-tap smoothing kernel [1 4 6 4 1] / 16 both ways into 8U (the
// fixed-point path) and the horizontal derivative [-1 0 1] x [1 2 1] into 16S, each against
// memcpy of the plane (one plane read, one written) and, with the switch off, against its vector
// path. Where libvips is present, the smoothing is also timed through its separable convolution
// (one thread, its operation cache off: it computes every call), the peer it is stated against; the
// derivative's two kernels differ, which that call (one mask for both directions) cannot express.
// One interior element of every timed call's result is checked against the sum computed directly
// from the source.
#include <cmath>
#include <cstdint>
#include <functional>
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
#include "vez/simd_switch.hpp"

namespace {

using vez::Mat;
namespace zb = zercam::bench;

constexpr zb::Frame kFrame{1920, 1080};

Mat rowKernel(const std::vector<float> &v)
{
	Mat k(1, (int)v.size(), VEZ_32FC1);
	for (size_t i = 0; i < v.size(); i++)
		k.at<float>(0, (int)i) = v[i];
	return k;
}

struct Planes {
	Planes() : src(kFrame.rows, kFrame.cols, VEZ_8UC1)
	{
		for (size_t i = 0; i < kFrame.bytes(); i++)
			src.data[i] = (uint8_t)(i * 7 + (i >> 9) * 13);
	}
	// sum over the 3 x 5 or 5 x 5 window centred on (y, x) of row tap i times column tap j.
	int window(int y, int x, const int *kx, int nx, const int *ky, int ny) const
	{
		int s = 0;
		for (int j = 0; j < ny; j++)
			for (int i = 0; i < nx; i++)
				s += ky[j] * kx[i] * src.ptr(y + j - ny / 2)[x + i - nx / 2];
		return s;
	}
	Mat src, dst;
};

struct Job {
	std::string name;
	std::function<bool(Planes &)> run_and_check;
};

std::vector<Job> jobs()
{
	static const int binomial[] = {1, 4, 6, 4, 1}, difference[] = {-1, 0, 1},
	                 smooth[] = {1, 2, 1};
	const Mat k5 = rowKernel({1 / 16.f, 4 / 16.f, 6 / 16.f, 4 / 16.f, 1 / 16.f});
	const Mat kd = rowKernel({-1, 0, 1}), ks = rowKernel({1, 2, 1});
	return {
	        {"smooth5_8u",
	         [k5](Planes &p) {
		         vez::separableFilter2D(p.src, p.dst, -1, k5, k5, vez::Point(-1, -1), 0,
		                                vez::BORDER_REPLICATE);
		         const int y = kFrame.rows / 2, x = kFrame.cols / 3;
		         // The fixed-point sum carries 16 fraction bits and rounds halves up.
		         return p.dst.ptr(y)[x] ==
		                (p.window(y, x, binomial, 5, binomial, 5) + 128) >> 8;
	         }},
	        {"derivative_16s",
	         [kd, ks](Planes &p) {
		         vez::separableFilter2D(p.src, p.dst, VEZ_16S, kd, ks, vez::Point(-1, -1),
		                                0, vez::BORDER_REPLICATE);
		         const int y = kFrame.rows / 3, x = kFrame.cols / 2 + 1;
		         return p.dst.ptr<short>(y)[x] == p.window(y, x, difference, 3, smooth, 3);
	         }},
	};
}

void runJob(benchmark::State &state, const Job &job, bool vector)
{
	Planes p;
	vez::setUseSimd(vector ? 1 : 0);
	for (auto _ : state) {
		if (!zb::require(state, job.run_and_check(p), job.name.c_str()))
			break;
		benchmark::ClobberMemory();
	}
	vez::setUseSimd(1);
	state.SetBytesProcessed(state.iterations() * 2 * kFrame.bytes());
}

#ifdef ZERCAM_BENCH_VIPS
// [1 4 6 4 1] / 16 across and down through vips_convsep in integer precision (8-bit output, as
// the library's); the element the library's check reads must come out within 1 of the exact mean.
void vipsSmooth5(benchmark::State &state)
{
	static const int binomial[] = {1, 4, 6, 4, 1};
	Planes p;
	VipsImage *mask = vips_image_new_matrixv(5, 1, 1.0, 4.0, 6.0, 4.0, 1.0);
	vips_image_set_double(mask, "scale", 16);
	VipsImage *in = zb::vipsImageOf(p.src);
	const int y = kFrame.rows / 2, x = kFrame.cols / 3;
	const double exact = p.window(y, x, binomial, 5, binomial, 5) / 256.0;
	std::vector<uint8_t> pixels;
	for (auto _ : state) {
		VipsImage *out = nullptr;
		bool ok = vips_convsep(in, &out, mask, "precision", VIPS_PRECISION_INTEGER,
		                       nullptr) == 0 &&
		          zb::vipsEvaluate(out, pixels) && pixels.size() == kFrame.bytes() &&
		          std::abs(pixels[(size_t)y * kFrame.cols + x] - exact) <= 1;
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
	static const std::vector<Job> kJobs = jobs();
#ifdef ZERCAM_BENCH_VIPS
	if (zb::startVips())
		benchmark::RegisterBenchmark(
		        "BM_vips_convsep_smooth5/1920x1080", [](benchmark::State &state) {
			        zb::compare_to(state, "BM_smooth5_8u/1920x1080/vector");
			        vipsSmooth5(state);
		        });
#endif
	zb::registerMemcpy(kFrame.bytes());
	for (const Job &job : kJobs)
		zb::registerVectorAndPerElement("BM_" + job.name + "/" + kFrame.name(),
		                                kFrame.bytes(),
		                                [&job](benchmark::State &state, bool vector) {
			                                runJob(state, job, vector);
		                                });
	return true;
}();

} // namespace
