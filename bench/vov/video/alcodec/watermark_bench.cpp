// The watermark of an I picture: the top-left 64x16 luma of a 1920x1080 picture of noise marked
// (16 blocks through the forward transform, the sort of their magnitudes and the inverse), and the
// detector on the same area. Baseline: memcpy of the 16 rows of 64 bytes the mark rewrites.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bench/support/baseline.h"
#include "src/vov/video/alcodec/lib_common_enc/watermark.h"

namespace {

using zercam::bench::require;

constexpr int kStride = 1920;
constexpr int kHeight = 1080;
constexpr int kAreaWidth = 64;
constexpr int kAreaRows = 16;

std::vector<uint8_t> noise_plane()
{
	std::vector<uint8_t> plane(size_t(kStride) * kHeight);
	std::mt19937 gen(1);
	std::normal_distribution<double> dist(128, 30);
	for (uint8_t &v : plane)
		v = uint8_t(std::clamp(dist(gen), 0.0, 255.0));
	return plane;
}

void BM_CopyMarkedArea(benchmark::State &state)
{
	std::vector<uint8_t> plane = noise_plane();
	std::vector<uint8_t> copy(plane.size());
	for (auto _ : state) {
		for (int y = 0; y < kAreaRows; y++)
			std::memcpy(&copy[size_t(y) * kStride], &plane[size_t(y) * kStride],
			            kAreaWidth);
		benchmark::ClobberMemory();
		if (!require(state,
		             copy[size_t(kAreaRows - 1) * kStride + kAreaWidth - 1] ==
		                     plane[size_t(kAreaRows - 1) * kStride + kAreaWidth - 1],
		             "memcpy"))
			break;
	}
}
BENCHMARK(BM_CopyMarkedArea);

void BM_WatermarkProcess(benchmark::State &state)
{
	std::vector<uint8_t> plane = noise_plane();
	AL_TWatermark *wm = watermark_init();
	for (auto _ : state) {
		if (!require(state,
		             wm && watermark_process(wm, plane.data(), kStride, kHeight) == 0,
		             "watermark_process"))
			break;
		benchmark::ClobberMemory();
	}
	// Marking a marked picture again keeps the mark.
	if (wm)
		require(state, watermark_detect(wm, plane.data(), kStride, kHeight) == 1,
		        "the mark");
	watermark_free(wm);
	zercam::bench::compare_to(state, "BM_CopyMarkedArea");
}
BENCHMARK(BM_WatermarkProcess);

void BM_WatermarkDetect(benchmark::State &state)
{
	std::vector<uint8_t> plane = noise_plane();
	AL_TWatermark *wm = watermark_init();
	if (!require(state, wm && watermark_process(wm, plane.data(), kStride, kHeight) == 0,
	             "watermark_process")) {
		watermark_free(wm);
		return;
	}
	for (auto _ : state)
		if (!require(state, watermark_detect(wm, plane.data(), kStride, kHeight) == 1,
		             "watermark_detect"))
			break;
	watermark_free(wm);
	zercam::bench::compare_to(state, "BM_CopyMarkedArea");
}
BENCHMARK(BM_WatermarkDetect);

} // namespace
