// What the image-library benchmarks share: the two frame sizes they run on (the motion detector's
// luma plane and a full-HD plane), memcpy of a byte count, the baseline of the streaming kernels,
// and the registration of an operation's vector path against it and its per-element path against
// the vector path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/baseline.h"

namespace zercam::bench {

struct Frame {
	int cols, rows;
	std::string name() const { return std::to_string(cols) + "x" + std::to_string(rows); }
	size_t bytes() const { return (size_t)cols * rows; }
};
inline const Frame kFrames[] = {{640, 360}, {1920, 1080}};

// memcpy of bytes from one buffer to another, counting bytes read plus bytes written.
inline void memcpyTraffic(benchmark::State &state, size_t bytes)
{
	std::vector<uint8_t> from(bytes, 1), to(bytes);
	for (auto _ : state) {
		std::memcpy(to.data(), from.data(), bytes);
		benchmark::ClobberMemory();
		if (!require(state, to[bytes - 1] == 1, "memcpy"))
			break;
	}
	state.SetBytesProcessed(state.iterations() * 2 * bytes);
}

// The name memcpy of BYTES is registered under, as a baseline.
inline std::string memcpyName(size_t bytes)
{
	return "BM_Memcpy/" + std::to_string(bytes);
}

inline void registerMemcpy(size_t bytes)
{
	benchmark::RegisterBenchmark(memcpyName(bytes).c_str(), memcpyTraffic, bytes);
}

// Registers BASE/vector, stated against memcpy of COPIED bytes and then against each of
// MORE_BASELINES, and, with PER_ELEMENT, BASE/per_element, stated against BASE/vector;
// RUN(state, vector) times the one path or the other.
template <class Run>
void registerVectorAndPerElement(const std::string &base, size_t copied, Run run,
                                 bool per_element = true,
                                 const std::vector<std::string> &more_baselines = {})
{
	std::vector<std::string> baselines{memcpyName(copied)};
	baselines.insert(baselines.end(), more_baselines.begin(), more_baselines.end());
	benchmark::RegisterBenchmark((base + "/vector").c_str(), [=](benchmark::State &state) {
		compare_to(state, baselines);
		run(state, true);
	});
	if (!per_element)
		return;
	benchmark::RegisterBenchmark((base + "/per_element").c_str(), [=](benchmark::State &state) {
		compare_to(state, base + "/vector");
		run(state, false);
	});
}

} // namespace zercam::bench
