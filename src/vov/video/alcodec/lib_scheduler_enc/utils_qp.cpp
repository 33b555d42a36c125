/*
 * Fills the 20-byte record that steers the hardware's automatic QP: six activity thresholds, a QP
 * step for each, and the QP limits. The first call takes a constant table; later calls spread the
 * thresholds around the mean activity per LCU, more widely at high slice QP. Both ways end by
 * setting the caller's limits and copying the record out.
 */
#include <algorithm>
#include <cstring>
#include <iterator>

#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/lambdas.h"

namespace {

static_assert(sizeof(TAutoQpCtrl) == 20, "the hardware reads a 20-byte record");

// The two QP limits closing each table are overwritten before the record is copied out.
constexpr TAutoQpCtrl kStrongSteps = {
        {2500, 1000, 256, 5000, 7000, 9000}, {5, 15, 50, 5, 10, 15}, 0, 255};
constexpr TAutoQpCtrl kDefaultSteps = {
        {2500, 1000, 256, 5000, 7000, 9000}, {1, 3, 10, 1, 2, 3}, 6, 51};
constexpr TAutoQpCtrl kNoSteps = {{2500, 1000, 256, 5000, 7000, 9000}, {0, 0, 0, 0, 0, 0}, 6, 51};

// How far the thresholds spread around the mean activity, by slice QP.
constexpr uint8_t kStrength[52] = {
        1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  1,  2,  2,  2,
        2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 4, 4, 4, 5, 5, 6, 7, 9, 12, 16, 21, 27, 34,
};

// Clamps to the 16-bit field, so a wide spread ends at 0 or 65535 instead of wrapping.
uint16_t threshold(int64_t a, int64_t k, int64_t spread)
{
	return uint16_t(std::clamp<int64_t>(a + k * spread, 0, 65535));
}

} // namespace

extern "C" void AL_UpdateAutoQpCtrl(uint8_t *pQpCtrl, uint32_t uActivitySum, int iNumLcu,
                                    int iSliceQP, int iMinQP, int iMaxQP, bool bFirst, bool bFlag2,
                                    bool bFlag3)
{
	TAutoQpCtrl ctrl;
	if (bFirst) {
		// bFlag3 wins over bFlag2 when both are set.
		ctrl = bFlag3 ? kNoSteps : bFlag2 ? kStrongSteps : kDefaultSteps;
	} else {
		// Brings values up to 255 into the strength table's range, as 255 / 5 = 51.
		if (bFlag2)
			iSliceQP /= 5;
		AL_Assert(iSliceQP >= 0 && iSliceQP < 52);
		int64_t a = iNumLcu > 0 ? int64_t(uActivitySum) / iNumLcu : 0;
		int64_t k = kStrength[iSliceQP];
		// The first three thresholds lie below the mean and the last three above. With a mean of
		// 1000 and QP 20 (k = 1) they are 500, 350, 115, 1656, 2108 and 2500; at k = 2 the first
		// is already 0.
		ctrl.uThreshold[0] = threshold(a, k, (a >> 1) - a);
		ctrl.uThreshold[1] = threshold(a, k, (a >> 7) + (a >> 5) + (a >> 4) + (a >> 2) - a);
		ctrl.uThreshold[2] = threshold(a, k, (a >> 4) + (a >> 5) + (a >> 6) + (a >> 7) - a);
		ctrl.uThreshold[3] = threshold(a, k, (a >> 5) + (a >> 3) + (a >> 1));
		ctrl.uThreshold[4] = threshold(a, k, a + (a >> 4) + (a >> 5) + (a >> 6));
		ctrl.uThreshold[5] = threshold(a, k, a + (a >> 1));
		const uint8_t steps[6] = {1, 2, 3, 1, 2, 3};
		std::copy(std::begin(steps), std::end(steps), ctrl.uDelta);
	}
	ctrl.uMinQP = uint8_t(iMinQP);
	ctrl.uMaxQP = uint8_t(iMaxQP);
	std::memcpy(pQpCtrl, &ctrl, sizeof(ctrl));
}
