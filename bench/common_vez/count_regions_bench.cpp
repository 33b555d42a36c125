// CountNonZero on the boxes the motion detector counts: square regions of a 640x360 mask, every box
// of a grid that tiles the mask counted once per iteration, each through a region header as the
// detector makes it. The baseline reads the same rows through the vector layer's loads with the
// least work that keeps every load: each vector xor-folded into one of four sums, a row's bytes
// past its last vector one by one. So the ratio is what the count and its call cost on top of
// the rows' own traffic.
#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/baseline.h"

#include "common_vez/core/vez2.h"
#include "vez/arithm.hpp"
#include "vez/core.hpp"

namespace {

namespace zb = zercam::bench;
namespace v2 = vez::v2;

constexpr int kCols = 640, kRows = 360;
const int kSides[] = {16, 32, 64, 100};

// A motion mask: 0 or 255, moving pixels in blobs a few rows and columns wide.
struct Mask {
	Mask() : m(kRows, kCols, VEZ_8UC1)
	{
		for (int y = 0; y < kRows; y++)
			for (int x = 0; x < kCols; x++)
				m.at<vez::uchar>(y, x) = ((x / 5 + y / 3) * 7 % 11) < 3 ? 255 : 0;
	}
	std::vector<vez::Rect> tiles(int side) const
	{
		std::vector<vez::Rect> boxes;
		for (int y = 0; y + side <= kRows; y += side)
			for (int x = 0; x + side <= kCols; x += side)
				boxes.emplace_back(x, y, side, side);
		return boxes;
	}
	// Calls F on every byte of BOXES, as a plain loop reads them: the expected results.
	template <class F>
	void each_byte(const std::vector<vez::Rect> &boxes, F f) const
	{
		for (const vez::Rect &box : boxes)
			for (int y = box.y; y < box.y + box.height; y++)
				for (int x = box.x; x < box.x + box.width; x++)
					f(m.at<vez::uchar>(y, x));
	}
	vez::Mat m;
};

std::string name(const char *what, int side)
{
	return std::string("BM_") + what + "/" + std::to_string(side) + "x" + std::to_string(side) +
	       "_of_640x360";
}

// The xor of every byte of the box, as the layer's loads see them.
uint8_t bareRead(const vez::Mat &mask, const vez::Rect &box)
{
	const v2::V16u8 zero = v2::splat_u8(0);
	v2::V16u8 s0 = zero, s1 = zero, s2 = zero, s3 = zero;
	uint8_t tail = 0;
	const int vector_bytes = box.width / (int)v2::kBytes * (int)v2::kBytes;
	for (int y = box.y; y < box.y + box.height; y++) {
		const uint8_t *row = mask.ptr<uint8_t>(y) + box.x;
		int i = 0;
		for (; i + 4 * (int)v2::kBytes <= vector_bytes; i += 4 * (int)v2::kBytes) {
			s0 = v2::bit_xor(s0, v2::load_u8(row + i));
			s1 = v2::bit_xor(s1, v2::load_u8(row + i + v2::kBytes));
			s2 = v2::bit_xor(s2, v2::load_u8(row + i + 2 * v2::kBytes));
			s3 = v2::bit_xor(s3, v2::load_u8(row + i + 3 * v2::kBytes));
		}
		for (; i < vector_bytes; i += (int)v2::kBytes)
			s0 = v2::bit_xor(s0, v2::load_u8(row + i));
		for (; i < box.width; i++)
			tail ^= row[i];
	}
	const v2::V16u8 s = v2::bit_xor(v2::bit_xor(s0, s1), v2::bit_xor(s2, s3));
	uint8_t all = tail;
	for (size_t k = 0; k < v2::kBytes; k++)
		all ^= v2::lane(s, k);
	return all;
}

void BM_BareRegionRead(benchmark::State &state, int side)
{
	const Mask mask;
	const std::vector<vez::Rect> boxes = mask.tiles(side);
	uint8_t expected = 0;
	mask.each_byte(boxes, [&](uint8_t v) { expected ^= v; });
	for (auto _ : state) {
		uint8_t all = 0;
		for (const vez::Rect &box : boxes)
			all ^= bareRead(mask.m, box);
		if (!zb::require(state, all == expected, "bare read"))
			break;
	}
	state.SetBytesProcessed(state.iterations() * (int64_t)boxes.size() * side * side);
}

void BM_CountNonZeroRegions(benchmark::State &state, int side)
{
	const Mask mask;
	const std::vector<vez::Rect> boxes = mask.tiles(side);
	int expected = 0;
	mask.each_byte(boxes, [&](uint8_t v) { expected += v != 0; });
	for (auto _ : state) {
		int count = 0;
		for (const vez::Rect &box : boxes)
			count += vez::CountNonZero(vez::Mat(mask.m, box));
		if (!zb::require(state, count == expected, "CountNonZero"))
			break;
	}
	zb::compare_to(state, name("BareRegionRead", side));
	state.SetBytesProcessed(state.iterations() * (int64_t)boxes.size() * side * side);
}

const bool registered = [] {
	for (int side : kSides) {
		benchmark::RegisterBenchmark(name("BareRegionRead", side).c_str(),
		                             BM_BareRegionRead, side);
		benchmark::RegisterBenchmark(name("CountNonZeroRegions", side).c_str(),
		                             BM_CountNonZeroRegions, side);
	}
	return true;
}();

} // namespace
