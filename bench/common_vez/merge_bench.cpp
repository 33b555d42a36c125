// The merge-move operator (op 1, the motion detector's usual clean-up: 3x3 erosion, then 5x5
// dilation) on 640x360 and 1920x1080 frame pairs: the fused one-pass kernel against memcpy of one
// frame (its floor: two frames read and one mask written is 1.5 copies), and the generic sequence
// (absolute difference, threshold, two morphology passes) against the fused one, once with the
// steps' own vector kernels and once with the switch off (every step per element).
// Where libvips is found, its one-thread pipeline of the same mask (subtract, abs, a relational
// constant, then rank filters as minimum and maximum) is stated against the fused kernel too.
// Every timed call's mask is checked at one pixel against the value computed from the frames.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <benchmark/benchmark.h>

#include "bench/support/baseline.h"
#include "bench/support/image_frames.h"

#ifdef ZERCAM_BENCH_VIPS
#include "bench/common_vez/vips_peer.h"
#endif
#include "vez/arithm.hpp"
#include "vez/imgproc.hpp"
#include "vez/merge.hpp"
#include "vez/simd_switch.hpp"

namespace {

using vez::Mat;
namespace zb = zercam::bench;

constexpr int kThresh = 20;

struct Pair {
	explicit Pair(const zb::Frame &f)
	        : a(f.rows, f.cols, VEZ_8UC1), b(f.rows, f.cols, VEZ_8UC1),
	          mask(f.rows, f.cols, VEZ_8UC1)
	{
		// A textured background and a second frame that differs by up to +-40 in patches.
		for (int y = 0; y < f.rows; y++)
			for (int x = 0; x < f.cols; x++) {
				const int v = (x * 7 + y * 13 + (x * y >> 6)) & 255;
				const int d =
				        ((x >> 4) + (y >> 3)) % 5 == 0 ? ((x ^ y) % 81) - 40 : 0;
				a.ptr(y)[x] = (uint8_t)v;
				b.ptr(y)[x] = (uint8_t)std::clamp(v + d, 0, 255);
			}
	}
	Mat a, b, mask;
};

// The op 1 mask at (y, x), away from the edges: the 5x5 maximum of the 3x3 minima of the
// thresholded difference.
uint8_t expectedAt(const Pair &p, int y, int x)
{
	uint8_t best = 0;
	for (int j = y - 2; j <= y + 2; j++)
		for (int i = x - 2; i <= x + 2; i++) {
			uint8_t low = 1;
			for (int jj = j - 1; jj <= j + 1; jj++)
				for (int ii = i - 1; ii <= i + 1; ii++)
					if (std::abs(p.a.ptr(jj)[ii] - p.b.ptr(jj)[ii]) <= kThresh)
						low = 0;
			best = std::max(best, low);
		}
	return best;
}

void mergeMove(benchmark::State &state, const zb::Frame &f, bool fused)
{
	Pair p(f);
	const int y = f.rows / 2 + 3, x = f.cols / 3 + 5;
	const uint8_t want = expectedAt(p, y, x);
	vez::setUseSimd(fused ? 1 : 0);
	for (auto _ : state) {
		vez::mergemove(p.a, p.b, p.mask, kThresh, 1, VEZ_THRESH_BINARY, 1, Mat(),
		               vez::Point(-1, -1));
		benchmark::ClobberMemory();
		if (!zb::require(state, p.mask.ptr(y)[x] == want, "mergemove"))
			break;
	}
	vez::setUseSimd(1);
	state.SetBytesProcessed(state.iterations() * 2 * f.bytes());
}

// The generic sequence of op 1 as separate whole-frame steps, each with its vector kernel.
void genericSteps(benchmark::State &state, const zb::Frame &f)
{
	zb::compare_to(state, "BM_mergemove_op1/" + f.name() + "/vector");
	Pair p(f);
	const int y = f.rows / 2 + 3, x = f.cols / 3 + 5;
	const uint8_t want = expectedAt(p, y, x);
	for (auto _ : state) {
		vez::absdiff(p.a, p.b, p.mask);
		vez::threshold(p.mask, p.mask, kThresh, 1, VEZ_THRESH_BINARY);
		vez::erode(p.mask, p.mask, Mat(), vez::Point(-1, -1), 1);
		vez::dilate(p.mask, p.mask, Mat(), vez::Point(-1, -1), 2);
		benchmark::ClobberMemory();
		if (!zb::require(state, p.mask.ptr(y)[x] == want, "generic steps"))
			break;
	}
	state.SetBytesProcessed(state.iterations() * 2 * f.bytes());
}

#ifdef ZERCAM_BENCH_VIPS
// |a - b| > thresh as 255 or 0, a 3x3 minimum (rank 0 of 9), a 5x5 maximum (rank 24 of 25).
bool vipsMask(VipsImage *a, VipsImage *b, std::vector<uint8_t> &out)
{
	VipsImage *t[5] = {};
	const bool ok =
	        vips_subtract(a, b, &t[0], nullptr) == 0 && vips_abs(t[0], &t[1], nullptr) == 0 &&
	        vips_relational_const1(t[1], &t[2], VIPS_OPERATION_RELATIONAL_MORE, kThresh,
	                               nullptr) == 0 &&
	        vips_rank(t[2], &t[3], 3, 3, 0, nullptr) == 0 &&
	        vips_rank(t[3], &t[4], 5, 5, 24, nullptr) == 0 && zb::vipsEvaluate(t[4], out);
	for (VipsImage *image : t)
		if (image)
			g_object_unref(image);
	return ok;
}

void vipsPeer(benchmark::State &state, const zb::Frame &f)
{
	zb::compare_to(state, "BM_mergemove_op1/" + f.name() + "/vector");
	Pair p(f);
	const int y = f.rows / 2 + 3, x = f.cols / 3 + 5;
	const uint8_t want = expectedAt(p, y, x) ? 255 : 0;
	if (!zb::require(state, zb::startVips(), "vips start"))
		return;
	VipsImage *a = zb::vipsImageOf(p.a), *b = zb::vipsImageOf(p.b);
	std::vector<uint8_t> mask;
	for (auto _ : state)
		if (!zb::require(state,
		                 vipsMask(a, b, mask) && mask[(size_t)y * f.cols + x] == want,
		                 "vips mask"))
			break;
	g_object_unref(a);
	g_object_unref(b);
	state.SetBytesProcessed(state.iterations() * 2 * f.bytes());
}
#endif

const bool registered = [] {
	for (const zb::Frame &f : zb::kFrames) {
		zb::registerMemcpy(f.bytes());
		zb::registerVectorAndPerElement(
		        "BM_mergemove_op1/" + f.name(), f.bytes(),
		        [f](benchmark::State &state, bool fused) { mergeMove(state, f, fused); });
		benchmark::RegisterBenchmark(
		        ("BM_mergemove_op1/" + f.name() + "/generic_vector").c_str(),
		        [f](benchmark::State &state) { genericSteps(state, f); });
#ifdef ZERCAM_BENCH_VIPS
		benchmark::RegisterBenchmark(("BM_mergemove_op1/" + f.name() + "/vips").c_str(),
		                             [f](benchmark::State &state) { vipsPeer(state, f); });
#endif
	}
	return true;
}();

} // namespace
