#include "platform/sim/zvpu/jpeg_block.h"

#include <cmath>
#include <cstdlib>
#include <numbers>

namespace plat::sim {

namespace {

constexpr std::array<uint8_t, 64> zigzag_order()
{
	std::array<uint8_t, 64> order{};
	int k = 0;
	for (int diagonal = 0; diagonal < 15; diagonal++) {
		// Even diagonals run up and to the right, odd ones down and to the left.
		for (int i = 0; i <= diagonal; i++) {
			int row = diagonal % 2 ? i : diagonal - i;
			int column = diagonal - row;
			if (row < 8 && column < 8)
				order[size_t(k++)] = uint8_t(row * 8 + column);
		}
	}
	return order;
}

// basis[u][x] = C(u) / 2 * cos((2x + 1) u pi / 16): a row pass and a column pass give the
// 1/4 C(u) C(v) of the two-dimensional transform.
struct Basis {
	Basis()
	{
		for (int u = 0; u < 8; u++)
			for (int x = 0; x < 8; x++)
				at[u][x] = (u == 0 ? std::sqrt(0.5) : 1.0) / 2 *
				           std::cos((2 * x + 1) * u * std::numbers::pi / 16);
	}
	double at[8][8];
};

const Basis kBasis;

} // namespace

const std::array<uint8_t, 64> kJpegZigZag = zigzag_order();

std::array<int32_t, 64> quantise_block(const std::array<uint8_t, 64> &samples,
                                       const JpegQuant &quant)
{
	double rows[8][8];
	for (int y = 0; y < 8; y++)
		for (int u = 0; u < 8; u++) {
			double sum = 0;
			for (int x = 0; x < 8; x++)
				sum += (samples[size_t(y * 8 + x)] - 128) * kBasis.at[u][x];
			rows[y][u] = sum;
		}
	std::array<int32_t, 64> levels{};
	for (int v = 0; v < 8; v++)
		for (int u = 0; u < 8; u++) {
			double sum = 0;
			for (int y = 0; y < 8; y++)
				sum += kBasis.at[v][y] * rows[y][u];
			auto coefficient = int32_t(std::lround(sum));
			size_t at = size_t(v * 8 + u);
			uint32_t magnitude =
			        (uint32_t(std::abs(coefficient)) * quant.reciprocal[at] +
			         (1u << 15)) >>
			        16;
			levels[at] = coefficient < 0 ? -int32_t(magnitude) : int32_t(magnitude);
		}
	return levels;
}

} // namespace plat::sim
