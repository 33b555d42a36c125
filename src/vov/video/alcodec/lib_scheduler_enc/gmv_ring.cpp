#include "src/vov/video/alcodec/lib_scheduler_enc/gmv_ring.h"

#include <algorithm>
#include <cstring>

#include "src/vov/video/alcodec/lib_common_enc/picture_info.h"

namespace {

constexpr int32_t kEmpty = -1;

int find(const TGmvRing &ring, int32_t TGmvEntry::*pKey, int32_t iValue)
{
	if (iValue == kEmpty)
		return -1;
	for (int i = 0; i < AL_GMV_RING_SIZE; i++)
		if (ring.tEntries[i].*pKey == iValue)
			return i;
	return -1;
}

// The hints of entries FROM, FROM - 1, ... down to the one after TO, wrapping below 0. The sums
// are 32-bit, so no run of hints wraps before the one clamp.
void sum_down(const TGmvRing &ring, int iFrom, int iTo, int16_t &iX, int16_t &iY, int iSign)
{
	int32_t iSumX = 0, iSumY = 0;
	for (int i = iFrom; i != iTo; i = (i + AL_GMV_RING_SIZE - 1) % AL_GMV_RING_SIZE) {
		iSumX += ring.tEntries[i].iX;
		iSumY += ring.tEntries[i].iY;
	}
	iX = int16_t(std::clamp(iSign * iSumX, -AL_GMV_MAX, AL_GMV_MAX));
	iY = int16_t(std::clamp(iSign * iSumY, -AL_GMV_MAX, AL_GMV_MAX));
}

} // namespace

extern "C" {

void AL_GmvRing_Init(TGmvRing *pRing)
{
	std::memset(pRing->tEntries, 0xFF, sizeof(pRing->tEntries));
	pRing->iWriteIdx = 0;
}

void AL_GmvRing_Add(TGmvRing *pRing, int32_t iPicNum, int16_t iX, int16_t iY)
{
	int32_t &iIdx = pRing->iWriteIdx;
	iIdx = std::clamp(iIdx, 0, AL_GMV_RING_SIZE - 1);
	pRing->tEntries[iIdx] = {iPicNum, kEmpty, iX, iY};
	iIdx = (iIdx + 1) % AL_GMV_RING_SIZE;
}

bool AL_GmvRing_SetPoc(TGmvRing *pRing, int32_t iPicNum, int32_t iPOC)
{
	int i = find(*pRing, &TGmvEntry::iPicNum, iPicNum);
	if (i < 0)
		return false;
	pRing->tEntries[i].iPOC = iPOC;
	return true;
}

bool AL_GmvRing_Compute(const TGmvRing *pRing, int32_t ePicType, int32_t iPicNum, int32_t iL0POC,
                        int32_t iL1POC, int16_t pGmv[4], bool bL1Past)
{
	std::fill(pGmv, pGmv + 4, 0);
	if (ePicType == AL_PICT_TYPE_I)
		return true;
	int i = find(*pRing, &TGmvEntry::iPicNum, iPicNum);
	int j = find(*pRing, &TGmvEntry::iPOC, iL0POC);
	if (i < 0 || j < 0)
		return false;
	sum_down(*pRing, i, j, pGmv[0], pGmv[1], 1);
	if (!bL1Past && ePicType != AL_PICT_TYPE_B)
		return true;
	int k = find(*pRing, &TGmvEntry::iPOC, iL1POC);
	if (k < 0) {
		std::fill(pGmv, pGmv + 4, 0);
		return false;
	}
	// A later L1 reference moves the other way: the hints between the picture and it, negated.
	if (bL1Past)
		sum_down(*pRing, i, k, pGmv[2], pGmv[3], 1);
	else
		sum_down(*pRing, k, i, pGmv[2], pGmv[3], -1);
	return true;
}
}
