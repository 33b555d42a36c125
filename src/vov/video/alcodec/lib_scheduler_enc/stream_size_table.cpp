#include "src/vov/video/alcodec/lib_common/size_math.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/core_budget.h"

extern "C" uint32_t AL_GetStreamSizeTableOffset(int iLcuWidth, int iLcuHeight, int iNumSlices,
                                                int iNumCore, bool bSliceSize, bool bWpp, int iCore,
                                                int iSlice)
{
	using alcodec::align_up;
	using alcodec::side;
	if (!bSliceSize && !bWpp)
		return 0;
	AL_Assert(iNumSlices > 0 && iNumCore > 0);
	uint64_t w = side(iLcuWidth), h = side(iLcuHeight), s = uint64_t(iNumSlices);
	uint64_t n = uint64_t(iNumCore), a = side(iCore), b = side(iSlice);
	if (bSliceSize) {
		// A word per LCU of the core's share of the slice, and 128 bytes more per core.
		uint64_t r0 = h * b / s, r1 = h * (b + 1) / s;
		return alcodec::saturate32(align_up(
		        4 * w * r0 + 128 * b * n + a * (4 * w * (r1 - r0) / n + 128), 128));
	}
	// A word per row a core runs in a slice; a slice's rows spread over the cores.
	uint64_t uTable = AL_GetAllocSize_SliceRows(iLcuHeight, iNumSlices, iNumCore);
	uint64_t q = (alcodec::ceil_div(h, s) + 2 * n - 2) / n;
	return alcodec::saturate32(align_up(a * (uTable / n) + b * align_up(4 * q, 128), 128));
}
