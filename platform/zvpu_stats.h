// How many bytes an encoder core spends on a picture, as a model that the rate control's tests
// and the simulated core's padding share: the raw picture size scaled by the content's detail,
// halved every 6 QP steps, and weighed by the picture type (intra pictures cost the most). The
// status words the statistics come back in are those of zvpu_status.h.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/zvpu_status.h"

namespace plat::zvpu {

struct SizeModel {
	// Bytes per raw byte at QP 0 for an intra picture.
	double dDetail;
	// Of B, P and I pictures, by the picture-type numbers 0, 1 and 2.
	double dTypeFactor[3];

	uint64_t bytes(uint64_t uRawBytes, int iQp, int iType) const
	{
		double dFactor = iType >= 0 && iType <= 2 ? dTypeFactor[iType] : 0;
		return uint64_t(double(uRawBytes) * dDetail * std::exp2(-iQp / 6.0) * dFactor);
	}
};

} // namespace plat::zvpu
