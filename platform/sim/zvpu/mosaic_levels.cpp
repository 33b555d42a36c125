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

int nearest_level(int64_t sum, int count, int scale, int qp, int max_level, DcResidual residual)
{
	// The residual grows by about one per step of this many levels' worth.
	int64_t unit = residual(1 << 12, scale, qp);
	int64_t guess =
	        unit > 0 ? (sum * (1 << 12) / count + (sum >= 0 ? unit / 2 : -unit / 2)) / unit : 0;
	guess = std::clamp<int64_t>(guess, -max_level, max_level);
	int best = 0;
	int64_t best_error = -1;
	for (int64_t candidate : {int64_t(0), guess - 1, guess, guess + 1}) {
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
