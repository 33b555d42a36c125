// What the image-library benchmarks share: the two frame sizes they run on (the motion detector's
// luma plane and a full-HD plane) and memcpy of a byte count, the baseline of the streaming
// kernels.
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

} // namespace zercam::bench
