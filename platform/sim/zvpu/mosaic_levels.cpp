#include "platform/sim/zvpu/mosaic_levels.h"

#include <algorithm>
#include <cstdlib>

namespace plat::sim {

int avc_luma_dc_residual(int level, int scale, int qp)
{
	int64_t product = int64_t(level) * scale;
	int64_t d = qp >= 24 ? product * (int64_t(1) << (qp / 6 - 4))
	                     : (product + (int64_t(1) << (3 - qp / 6))) >> (4 - qp / 6);
	return int((d + 32) >> 6);
}

int avc_chroma_dc_residual(int level, int scale, int qp)
{
	int64_t d = (int64_t(level) * scale * (int64_t(1) << (qp / 6))) >> 5;
	return int((d + 32) >> 6);
}

namespace {

int clip16(int64_t value)
{
	return int(std::clamp<int64_t>(value, -32768, 32767));
}

template <uint32_t Log2>
int hevc_residual(int level, int scale, int qp)
{
	constexpr int kShift = int(Log2) + 3;
	int d = clip16((int64_t(level) * scale * (int64_t(1) << (qp / 6)) + (1 << (kShift - 1))) >>
	               kShift);
	// A DC coefficient alone passes both stages as a constant times 64.
	int column = clip16((64 * int64_t(d) + 64) >> 7);
	return int((64 * int64_t(column) + 2048) >> 12);
}

} // namespace

DcResidual hevc_dc_residual(uint32_t log2)
{
	static constexpr DcResidual kBySize[4] = {hevc_residual<2>, hevc_residual<3>,
	                                          hevc_residual<4>, hevc_residual<5>};
	return kBySize[std::clamp<uint32_t>(log2, 2, 5) - 2];
}

int nearest_level(int64_t sum, int count, int scale, int qp, int max_level, DcResidual residual)
{
	// The residual grows by about one per step of this many levels' worth: a guess that
	// usually brackets the smallest level whose residual reaches the mean.
	int64_t unit = residual(1 << 12, scale, qp);
	int64_t guess =
	        unit > 0 ? (sum * (1 << 12) / count + (sum >= 0 ? unit / 2 : -unit / 2)) / unit : 0;
	guess = std::clamp<int64_t>(guess, -max_level, max_level);
	auto reaches = [&](int64_t level) {
		return int64_t(residual(int(level), scale, qp)) * count >= sum;
	};
	int64_t low = -max_level;
	int64_t high = max_level;
	if (guess > low && !reaches(guess - 1))
		low = guess;
	if (guess < high && reaches(guess + 1))
		high = guess + 1;
	// Clipping flattens the guess's slope; the search then finds the level all the same.
	while (low < high) {
		int64_t middle = (low + high) >> 1;
		if (reaches(middle))
			high = middle;
		else
			low = middle + 1;
	}
	int best = 0;
	int64_t best_error = -1;
	for (int64_t candidate : {int64_t(0), low - 1, low}) {
		if (candidate < -max_level || candidate > max_level)
			continue;
		int level = int(candidate);
		int64_t error = std::llabs(int64_t(residual(level, scale, qp)) * count - sum);
		if (best_error < 0 || error < best_error ||
		    (error == best_error && std::abs(level) < std::abs(best))) {
			best = level;
			best_error = error;
		}
	}
	return best;
}

} // namespace plat::sim
