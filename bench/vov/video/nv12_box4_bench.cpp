// The frame source's box4 downscale of a 1080p frame to the 640 x 360 extension channel, against a
// bare loop of the same work written for this one size (no clamp, no general step), four
// source rows summed into 16-bit column sums and four of them added per output, and the nearest
// chroma pair copied, and against libyuv's NV12 box filter on the same sizes where the build found
// libyuv-dev (a benchmark peer only: libyuv averages whole 3x3 source blocks, so its bytes differ).
// Process CPU time, one thread.
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#if defined(ZERCAM_BENCH_LIBYUV)
#include <libyuv/cpu_id.h>
#include <libyuv/scale.h>
#endif

#include "bench/support/baseline.h"
#include "src/vov/video/scale/nv12_scale.h"

namespace {

namespace zb = zercam::bench;

constexpr int kW = 1920, kH = 1080, kDstW = 640, kDstH = 360;
constexpr int kStep = kW * 16 / kDstW; // 48 sixteenths: 3:1 both ways
constexpr size_t kLuma = (size_t)kW * kH, kDstLuma = (size_t)kDstW * kDstH;

struct Frames {
	Frames() : src(kLuma * 3 / 2), dst(kDstLuma * 3 / 2)
	{
		for (size_t i = 0; i < src.size(); i++)
			src[i] = (uint8_t)((i % kW) / 3 + (i / kW) / 2 + (i * 7 % 13));
	}
	std::vector<uint8_t> src, dst;
};

// The library's last 14 rows and columns take one pixel each instead of a block (its edge rule).
constexpr int kBlockRows = kDstH - 14, kBlockCols = kDstW - 14;

void bare_box4(const uint8_t *src, uint8_t *dst)
{
	uint16_t sums[kW];
	for (int i = 0; i < kDstH; i++) {
		const uint8_t *row = src + (size_t)(i * kStep / 16) * kW;
		uint8_t *out = dst + (size_t)i * kDstW;
		int j = 0;
		if (i < kBlockRows) {
			for (int x = 0; x < kW; x++)
				sums[x] = (uint16_t)(row[x] + row[x + kW] + row[x + 2 * kW] +
				                     row[x + 3 * kW]);
			for (; j < kBlockCols; j++) {
				const uint16_t *at = sums + j * kStep / 16;
				out[j] = (uint8_t)((at[0] + at[1] + at[2] + at[3]) >> 4);
			}
		}
		for (; j < kDstW; j++)
			out[j] = row[kW + j * kStep / 16 + 1];
	}
	for (int i = 0; i < kDstH / 2; i++) {
		const uint8_t *in = src + kLuma + (size_t)(i * kStep / 16 + 1) * kW;
		uint8_t *out = dst + kDstLuma + (size_t)i * kDstW;
		for (int k = 0; k < kDstW / 2; k++) {
			const int pair = k * kStep / 16 + 1;
			out[2 * k] = in[2 * pair];
			out[2 * k + 1] = in[2 * pair + 1];
		}
	}
}

int library_box4(const uint8_t *src, uint8_t *dst)
{
	return vov::video::nv12_downscale_box4(src, dst, src + kLuma, dst + kDstLuma, kW, kH, kDstW,
	                                       kDstH, kStep, kStep, 0);
}

void BM_BareBox4Loop(benchmark::State &state)
{
	Frames f, library;
	bare_box4(f.src.data(), f.dst.data());
	if (!zb::require(state,
	                 library_box4(library.src.data(), library.dst.data()) == 0 &&
	                         library.dst == f.dst,
	                 "the bare loop's bytes equal the library's"))
		return;
	for (auto _ : state) {
		bare_box4(f.src.data(), f.dst.data());
		benchmark::ClobberMemory();
	}
}
BENCHMARK(BM_BareBox4Loop)->MeasureProcessCPUTime();

void BM_nv12_downscale_box4(benchmark::State &state)
{
	Frames f;
	for (auto _ : state) {
		const int result = library_box4(f.src.data(), f.dst.data());
		benchmark::ClobberMemory();
		if (!zb::require(state, result == 0, "box4"))
			break;
	}
	std::vector<std::string> baselines{"BM_BareBox4Loop/process_time"};
#if defined(ZERCAM_BENCH_LIBYUV)
	baselines.push_back("BM_libyuv_NV12Scale_box/process_time");
#endif
	zb::compare_to(state, baselines);
}
BENCHMARK(BM_nv12_downscale_box4)->MeasureProcessCPUTime();

#if defined(ZERCAM_BENCH_LIBYUV)
// The instruction sets libyuv's run-time dispatch found on this CPU, widest last.
std::string libyuv_isa()
{
	const std::pair<int, const char *> flags[] = {
	        {libyuv::kCpuHasSSE2, "SSE2"},    {libyuv::kCpuHasSSSE3, "SSSE3"},
	        {libyuv::kCpuHasSSE41, "SSE4.1"}, {libyuv::kCpuHasAVX, "AVX"},
	        {libyuv::kCpuHasAVX2, "AVX2"},    {libyuv::kCpuHasAVX512BW, "AVX512BW"},
	};
	std::string isa;
	for (const auto &[flag, name] : flags)
		if (libyuv::TestCpuFlag(flag)) {
			if (!isa.empty())
				isa += ' ';
			isa += name;
		}
	return isa.empty() ? "no vector flags" : isa;
}

void BM_libyuv_NV12Scale_box(benchmark::State &state)
{
	Frames f;
	state.SetLabel("libyuv " + libyuv_isa());
	for (auto _ : state) {
		const int result = libyuv::NV12Scale(
		        f.src.data(), kW, f.src.data() + kLuma, kW, kW, kH, f.dst.data(), kDstW,
		        f.dst.data() + kDstLuma, kDstW, kDstW, kDstH, libyuv::kFilterBox);
		benchmark::ClobberMemory();
		if (!zb::require(state, result == 0, "NV12Scale"))
			break;
	}
}
BENCHMARK(BM_libyuv_NV12Scale_box)->MeasureProcessCPUTime();
#else
const bool told = [] {
	std::printf("nv12_box4_bench: built without libyuv-dev, so no libyuv row\n");
	return true;
}();
#endif

} // namespace
