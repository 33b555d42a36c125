// The picture offset of the frame source on a 1920 x 1080 NV12 frame: move_frame against memmove
// of the same bytes (the vertical move of both planes, then the horizontal move of every row done
// as one move of the whole planes), the least any in-place move can cost.
#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/baseline.h"
#include "src/vov/framesource/framesource_nv12.h"

namespace {

namespace zb = zercam::bench;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kAligned = (kHeight + 15) / 16 * 16;
constexpr size_t kChroma = size_t(kWidth) * kAligned;
constexpr int kOffX = 8;
constexpr int kOffY = 8;

std::vector<uint8_t> frame()
{
	std::vector<uint8_t> bytes(kChroma * 3 / 2);
	for (size_t i = 0; i < bytes.size(); i++)
		bytes[i] = uint8_t(i * 7 + i / kWidth);
	return bytes;
}

void BM_MemmoveOfItsBytes(benchmark::State &state)
{
	std::vector<uint8_t> bytes = frame();
	uint8_t *luma = bytes.data();
	uint8_t *chroma = luma + kChroma;
	const size_t luma_kept = size_t(kHeight - kOffY) * kWidth;
	const size_t chroma_kept = size_t(kHeight / 2 - kOffY / 2) * kWidth;
	for (auto _ : state) {
		std::memmove(luma + size_t(kOffY) * kWidth, luma, luma_kept);
		std::memmove(luma + kOffX, luma, luma_kept - kOffX);
		std::memmove(chroma + size_t(kOffY / 2) * kWidth, chroma, chroma_kept);
		std::memmove(chroma + kOffX, chroma, chroma_kept - kOffX);
		benchmark::DoNotOptimize(bytes.data());
		benchmark::ClobberMemory();
	}
}
BENCHMARK(BM_MemmoveOfItsBytes);

void BM_MoveFrame(benchmark::State &state)
{
	std::vector<uint8_t> bytes = frame();
	const vov::fs::Nv12Frame picture{bytes.data(), kWidth, kHeight};
	for (auto _ : state) {
		vov::fs::move_frame(picture, kOffX, kOffY);
		benchmark::ClobberMemory();
		// The uncovered corner is black in both planes after every move.
		if (!zb::require(state, bytes[0] == 0 && bytes[kChroma] == 128, "move_frame"))
			break;
	}
	zb::compare_to(state, "BM_MemmoveOfItsBytes");
}
BENCHMARK(BM_MoveFrame);

} // namespace
