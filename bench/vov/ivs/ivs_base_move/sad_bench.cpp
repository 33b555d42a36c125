// The block difference (`sad`) of one 640x360 frame pair, on the vector path and per pixel,
// stated against memcpy of both input planes (the bytes the comparison must read). Every timed
// call's map is checked against the map computed once before timing. The per-pixel path prints a
// line per call, so standard output goes to /dev/null while it is timed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/image_frames.h"
#include "src/vov/ivs/ivs_base_move/block_difference.h"

namespace {

namespace zb = zercam::bench;

constexpr int W = 640, H = 360;

// Standard output sent to /dev/null for the life of the object.
class Silenced {
public:
	Silenced()
	{
		std::fflush(stdout);
		const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
		if (saved_ >= 0 && null >= 0)
			dup2(null, STDOUT_FILENO);
		if (null >= 0)
			close(null);
	}
	~Silenced()
	{
		std::fflush(stdout);
		if (saved_ >= 0) {
			dup2(saved_, STDOUT_FILENO);
			close(saved_);
		}
	}

private:
	int saved_ = dup(STDOUT_FILENO);
};

// A textured reference, and a current frame with noise and three changed regions.
struct FramePair {
	std::vector<uint8_t> cur, ref, work, map;
	FramePair() : cur((size_t)W * H), ref(cur.size()), work(cur.size()), map(cur.size() / 64)
	{
		uint32_t noise = 12345;
		for (int y = 0; y < H; y++)
			for (int x = 0; x < W; x++) {
				const size_t at = (size_t)y * W + x;
				ref[at] = (uint8_t)(64 + ((x * 7 + y * 13 + (x * y >> 6)) & 63));
				noise = noise * 1664525u + 1013904223u;
				cur[at] = (uint8_t)(ref[at] + (noise >> 29));
				if ((x >= 40 && x < 88 && y >= 60 && y < 100) ||
				    (x >= 300 && x < 330 && y >= 150 && y < 206) ||
				    (x >= 500 && x < 560 && y >= 250 && y < 310))
					cur[at] = 230;
			}
	}
	int run(int simd)
	{
		return sad({cur.data(), 0, W, W, H}, {ref.data(), 0, W, W, H},
		           {work.data(), 0, W, W, H}, {map.data(), 0, W / 8, W / 8, H / 8}, 0, 20,
		           simd);
	}
};

void blockDifference(benchmark::State &state, bool vector)
{
	FramePair pair;
	Silenced quiet;
	if (!zb::require(state, pair.run(0) == 0, "sad"))
		return;
	const std::vector<uint8_t> expected = pair.map;
	for (auto _ : state) {
		std::memset(pair.map.data(), 0, pair.map.size());
		const int ret = pair.run(vector);
		benchmark::ClobberMemory();
		if (!zb::require(state, ret == 0 && pair.map == expected, "sad map"))
			break;
	}
	state.SetItemsProcessed(state.iterations());
}

const bool registered = [] {
	const zb::Frame frame{W, H};
	zb::registerMemcpy(2 * frame.bytes());
	zb::registerVectorAndPerElement("BM_sad/" + frame.name(), 2 * frame.bytes(),
	                                blockDifference);
	return true;
}();

} // namespace
