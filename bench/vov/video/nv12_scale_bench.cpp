// NV12 scaling of whole frames at the camera's sizes: both entries against a bare per-pixel
// bilinear blend of the same taps (the four-tap formula for every destination byte, columns
// looked up in prepared tables), and memcpy of the destination bytes as the floor of any scaler.
// "hot" scales one source over and over; "cold" rotates through at least 64 MiB of sources, so
// each call reads its source from memory as the camera's fresh frames are read.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/baseline.h"
#include "src/vov/video/nv12_scale.h"
#include "src/vov/video/nv12_taps.h"

namespace {

namespace zb = zercam::bench;

struct Size {
	int srcW, srcH, dstW, dstH;
	std::string name() const
	{
		return std::to_string(srcW) + "x" + std::to_string(srcH) + "_to_" +
		       std::to_string(dstW) + "x" + std::to_string(dstH);
	}
	size_t source_bytes() const { return (size_t)srcW * srcH + (size_t)srcW * (srcH / 2); }
	size_t dest_bytes() const { return (size_t)dstW * dstH + (size_t)dstW * (dstH / 2); }
};

const Size kSizes[] = {
        {1920, 1080, 640, 360}, {1920, 1088, 1280, 720}, {2560, 1440, 1920, 1088},
        {1280, 720, 720, 576},  {1280, 720, 640, 360},
};

constexpr size_t kColdBytes = 64u << 20;

// Sources of smooth content with some texture, one or enough to fill kColdBytes.
struct Sources {
	Sources(const Size &s, bool cold)
	{
		const size_t count = cold ? kColdBytes / s.source_bytes() + 1 : 1;
		frames.resize(count, std::vector<uint8_t>(s.source_bytes()));
		for (size_t f = 0; f < count; f++)
			for (size_t i = 0; i < s.source_bytes(); i++)
				frames[f][i] =
				        (uint8_t)((i % (size_t)s.srcW) / 3 +
				                  (i / (size_t)s.srcW) / 2 + (i * 7 % 13) + f);
	}
	const uint8_t *next() { return frames[turn++ % frames.size()].data(); }
	std::vector<std::vector<uint8_t>> frames;
	size_t turn = 0;
};

// The baseline: the four-tap formula for every destination byte, nothing shared between pixels.
struct DirectBlend {
	explicit DirectBlend(const Size &s) : size(s)
	{
		const float xs = nv12_scale_factor(s.srcW, s.dstW);
		for (int x = 0; x < s.dstW; x++)
			luma_cols.push_back(nv12_tap(Nv12TapRule::Start, xs, x, s.srcW));
		for (int k = 0; k < s.dstW / 2; k++)
			chroma_cols.push_back(nv12_tap(Nv12TapRule::Start, xs, k, s.srcW / 2));
	}

	static uint8_t four_tap(const uint8_t *r0, const uint8_t *r1, const Nv12Tap &tx,
	                        int64_t step, uint32_t fy)
	{
		const uint32_t fx = tx.f;
		const uint32_t a = r0[tx.i0 * step], b = r0[tx.i1 * step];
		if (fy == 0)
			return (uint8_t)(((16 - fx) * a + fx * b) >> 4);
		const uint32_t c = r1[tx.i0 * step], d = r1[tx.i1 * step];
		return (uint8_t)(((16 - fy) * ((16 - fx) * a + fx * b) +
		                  fy * ((16 - fx) * c + fx * d)) >>
		                 8);
	}

	void run(const uint8_t *src, uint8_t *dst) const
	{
		const float ys = nv12_scale_factor(size.srcH, size.dstH);
		const int64_t stride = size.srcW;
		for (int64_t y = 0; y < size.dstH; y++) {
			const Nv12Tap ty = nv12_tap(Nv12TapRule::Start, ys, y, size.srcH);
			for (int64_t x = 0; x < size.dstW; x++)
				dst[y * size.dstW + x] =
				        four_tap(src + ty.i0 * stride, src + ty.i1 * stride,
				                 luma_cols[x], 1, ty.f);
		}
		const uint8_t *chroma = src + stride * size.srcH;
		uint8_t *out = dst + (int64_t)size.dstW * size.dstH;
		for (int64_t j = 0; j < size.dstH / 2; j++) {
			const Nv12Tap ty = nv12_tap(Nv12TapRule::Start, ys, j, size.srcH / 2);
			for (int64_t k = 0; k < size.dstW / 2; k++)
				for (int64_t c = 0; c < 2; c++)
					out[j * size.dstW + 2 * k + c] =
					        four_tap(chroma + ty.i0 * stride + c,
					                 chroma + ty.i1 * stride + c,
					                 chroma_cols[k], 2, ty.f);
		}
	}

	Size size;
	std::vector<Nv12Tap> luma_cols, chroma_cols;
};

using Entry = int (*)(const uint8_t *, uint8_t *, int, int, int, int, uint8_t, int, int, int, int,
                      void *);

// Scales with ENTRY (or the baseline when ENTRY is null); each call's result is checked: the return
// code, and a probe byte against the first call's on the same source.
void scale(benchmark::State &state, const Size &s, bool cold, Entry entry)
{
	Sources sources(s, cold);
	std::vector<uint8_t> dst(s.dest_bytes());
	std::vector<uint8_t> work(nv12_scale_work_bytes(s.dstW, s.dstH));
	const DirectBlend direct(s);
	const auto call = [&](const uint8_t *src) {
		if (!entry) {
			direct.run(src, dst.data());
			return 0;
		}
		return entry(src, dst.data(), s.srcW, s.srcH, s.dstW, s.dstH, 0, 0, 0, 0, 4,
		             work.data());
	};
	const size_t probe = s.dest_bytes() - s.dstW / 2;
	std::vector<uint8_t> expected(sources.frames.size());
	for (size_t f = 0; f < sources.frames.size(); f++) {
		if (!zb::require(state, call(sources.frames[f].data()) == 0, "first scale"))
			return;
		expected[f] = dst[probe];
	}
	for (auto _ : state) {
		const size_t f = sources.turn % sources.frames.size();
		const int result = call(sources.next());
		benchmark::ClobberMemory();
		if (!zb::require(state, result == 0 && dst[probe] == expected[f], "scale"))
			break;
	}
	state.SetItemsProcessed(state.iterations() * (int64_t)s.dstW * s.dstH);
}

void copy_destination(benchmark::State &state, const Size &s)
{
	std::vector<uint8_t> from(s.dest_bytes(), 3), to(s.dest_bytes());
	for (auto _ : state) {
		std::memcpy(to.data(), from.data(), to.size());
		benchmark::ClobberMemory();
		if (!zb::require(state, to.back() == 3, "memcpy"))
			break;
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)s.dest_bytes());
}

int register_all()
{
	for (const Size &s : kSizes) {
		const std::string size = s.name();
		for (const bool cold : {false, true}) {
			const std::string heat = cold ? "/cold" : "/hot";
			const std::string baseline = "BM_Direct/" + size + heat;
			benchmark::RegisterBenchmark(
			        baseline.c_str(),
			        [s, cold](benchmark::State &st) { scale(st, s, cold, nullptr); });
			benchmark::RegisterBenchmark(("BM_nv12_scale/" + size + heat).c_str(),
			                             [s, cold, baseline](benchmark::State &st) {
				                             zb::compare_to(st, baseline);
				                             scale(st, s, cold, nv12_scale);
			                             });
			benchmark::RegisterBenchmark(("BM_nv12_scale_vez/" + size + heat).c_str(),
			                             [s, cold, baseline](benchmark::State &st) {
				                             zb::compare_to(st, baseline);
				                             scale(st, s, cold, nv12_scale_vez);
			                             });
		}
		benchmark::RegisterBenchmark(
		        ("BM_MemcpyDestination/" + size).c_str(), [s, size](benchmark::State &st) {
			        zb::compare_to(st, "BM_Direct/" + size + "/hot");
			        copy_destination(st, s);
		        });
	}
	return 0;
}

const int registered = register_all();

} // namespace
