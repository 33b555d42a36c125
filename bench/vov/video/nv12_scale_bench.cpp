// NV12 scaling of whole frames at the camera's sizes: both entries against a general YUV library's
// bilinear NV12 scaler as the speed peer (its filter is its own, so only the time compares), and
// memcpy of the destination bytes as the floor of any scaler.
// "hot" scales one source over and over; "cold" rotates through at least 64 MiB of sources, so
// each call reads its source from memory as the camera's fresh frames are read.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <benchmark/benchmark.h>
#include <libyuv/scale.h>

#include "bench/support/baseline.h"
#include "src/vov/video/scale/nv12_scale.h"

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

// The last: a 640x360 encoder channel's picture from the 1080p sensor, both in whole 16-row
// blocks; 1088 rows to 368 is no exact ratio, so every output row blends two source rows.
const Size kSizes[] = {
        {1920, 1080, 640, 360}, {1920, 1088, 1280, 720}, {2560, 1440, 1920, 1088},
        {1280, 720, 720, 576},  {1280, 720, 640, 360},   {1920, 1088, 640, 368},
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

// The peer: a general YUV library's bilinear NV12 scaler over the same planes.
int peer_scale(const Size &s, const uint8_t *src, uint8_t *dst)
{
	return libyuv::NV12Scale(src, s.srcW, src + (size_t)s.srcW * s.srcH, s.srcW, s.srcW, s.srcH,
	                         dst, s.dstW, dst + (size_t)s.dstW * s.dstH, s.dstW, s.dstW, s.dstH,
	                         libyuv::kFilterBilinear);
}

// Minor and major page faults of the process so far.
long page_faults()
{
	rusage u{};
	getrusage(RUSAGE_SELF, &u);
	return u.ru_minflt + u.ru_majflt;
}

using Entry = int (*)(const uint8_t *, uint8_t *, int, int, int, int, uint8_t, int, int, int, int,
                      void *);

// Scales with ENTRY (or the peer when ENTRY is null); each call's result is checked: the return
// code, and a probe byte against the first call's on the same source. The page faults the timed
// calls take are reported per call: a scaler that touched fresh memory would show them.
void scale(benchmark::State &state, const Size &s, bool cold, Entry entry)
{
	Sources sources(s, cold);
	std::vector<uint8_t> dst(s.dest_bytes());
	std::vector<uint8_t> work(vov::video::nv12_scale_work_bytes(s.dstW, s.dstH));
	const auto call = [&](const uint8_t *src) {
		if (!entry)
			return peer_scale(s, src, dst.data());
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
	const long faults_before = page_faults();
	for (auto _ : state) {
		const size_t f = sources.turn % sources.frames.size();
		const int result = call(sources.next());
		benchmark::ClobberMemory();
		if (!zb::require(state, result == 0 && dst[probe] == expected[f], "scale"))
			break;
	}
	state.counters["faults/call"] = benchmark::Counter((double)(page_faults() - faults_before) /
	                                                   (double)state.iterations());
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
			const std::string baseline = "BM_libyuv/" + size + heat;
			benchmark::RegisterBenchmark(
			        baseline.c_str(),
			        [s, cold](benchmark::State &st) { scale(st, s, cold, nullptr); });
			benchmark::RegisterBenchmark(("BM_nv12_scale/" + size + heat).c_str(),
			                             [s, cold, baseline](benchmark::State &st) {
				                             zb::compare_to(st, baseline);
				                             scale(st, s, cold,
				                                   vov::video::nv12_scale);
			                             });
			benchmark::RegisterBenchmark(("BM_nv12_scale_vez/" + size + heat).c_str(),
			                             [s, cold, baseline](benchmark::State &st) {
				                             zb::compare_to(st, baseline);
				                             scale(st, s, cold,
				                                   vov::video::nv12_scale_vez);
			                             });
		}
		benchmark::RegisterBenchmark(
		        ("BM_MemcpyDestination/" + size).c_str(), [s, size](benchmark::State &st) {
			        zb::compare_to(st, "BM_libyuv/" + size + "/hot");
			        copy_destination(st, s);
		        });
	}
	return 0;
}

const int registered = register_all();

} // namespace
