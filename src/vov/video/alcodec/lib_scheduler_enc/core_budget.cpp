/*
 * Estimates how many encoder cores a channel needs and checks that a picture can be split among
 * them. A budget turns the clock rate into a capacity in blocks per second, and must be
 * initialised before cores are requested from it. The picture's load over that capacity and its
 * width over the widest part each give a core count, and the larger one wins. The CTB check stands
 * apart and uses no budget.
 */
#include "src/vov/video/alcodec/lib_scheduler_enc/core_budget.h"

#include <algorithm>

#include "src/vov/video/alcodec/lib_common/size_math.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

using alcodec::ceil_div;
using alcodec::side;

int32_t core_count(uint64_t uCores)
{
	return int32_t(std::min<uint64_t>(uCores, INT32_MAX));
}

} // namespace

extern "C" {

void AL_CoreBudget_Init(TCoreBudget *pBudget, int32_t iClock, int32_t iMarginPercent,
                        int32_t iCyclesPerBlock, int32_t iMinWidth, int32_t iMaxWidth)
{
	AL_Assert(iCyclesPerBlock > 0);
	// The margin is taken off in whole percents of the clock. At 500 MHz with 10 percent, 450
	// million cycles remain, and at 3400 cycles per block the capacity is 132352.
	int64_t iCycles = int64_t(iClock) - int64_t(iMarginPercent) * (iClock / 100);
	pBudget->iMinWidth = iMinWidth;
	pBudget->iMaxWidth = iMaxWidth;
	pBudget->iCapacity = int32_t(iCycles / iCyclesPerBlock);
}

void AL_CoreBudget_InitCodec(TCoreBudget *pBudget, int32_t iClock, uint32_t uCodec)
{
	if (uCodec == AL_CODEC_JPEG)
		AL_CoreBudget_Init(pBudget, iClock, 10, 1536, 0, 16384);
	else
		AL_CoreBudget_Init(pBudget, iClock, 10, 3400, uCodec == AL_CODEC_HEVC ? 256 : 0,
		                   2592);
}

uint32_t AL_GetBlocksPerSecond(int iWidth, int iHeight, uint32_t uFrameRateX1000,
                               uint32_t uClkRatio)
{
	if (uClkRatio == 0)
		return 0;
	// Partial blocks count as whole ones. A 1920x1080 picture has 60 * 34 = 2040 blocks, so 30000
	// over a ratio of 1000 gives 61200 blocks per second.
	uint64_t uBlocks = ceil_div(side(iWidth), 32) * ceil_div(side(iHeight), 32);
	return alcodec::saturate32(ceil_div(uBlocks * uFrameRateX1000, uClkRatio));
}

uint32_t AL_CoreBudget_GetLoad(const TCoreBudget *, uint32_t, int iWidth, int iHeight,
                               uint16_t uFrameRate, uint16_t uClkRatio)
{
	return AL_GetBlocksPerSecond(iWidth, iHeight, uint32_t(uFrameRate) * 1000, uClkRatio);
}

int AL_CoreBudget_GetRequiredCores(const TCoreBudget *pBudget, int iWidth, int iHeight,
                                   uint32_t uFrameRateX1000, uint32_t uClkRatio)
{
	AL_Assert(pBudget->iCapacity > 0 && pBudget->iMaxWidth > 0);
	uint64_t uLoad = AL_GetBlocksPerSecond(iWidth, iHeight, uFrameRateX1000, uClkRatio);
	// For 3840x2160 at 60 pictures per second the load is 489600; with a capacity of 132352 that
	// takes 4 cores, while a maximum width of 2592 alone would ask for 2.
	uint64_t uForLoad = ceil_div(uLoad, uint64_t(pBudget->iCapacity));
	uint64_t uForWidth = ceil_div(side(iWidth), uint64_t(pBudget->iMaxWidth));
	return core_count(std::max(uForLoad, uForWidth));
}

int AL_CoreBudget_GetNumCore(const TCoreBudget *pBudget, const TEncChanParam *pChParam)
{
	int iCores = AL_CoreBudget_GetRequiredCores(
	        pBudget, pChParam->uEncWidth, pChParam->uEncHeight,
	        uint32_t(pChParam->tRCParam.uFrameRate) * 1000, pChParam->tRCParam.uClkRatio);
	if (pBudget->iMinWidth <= 0)
		return iCores;
	// Narrow pictures limit the count so that each core gets the minimum width: 600 pixels with a
	// minimum of 256 allow 2 cores. One core remains allowed below the minimum.
	return std::min(iCores, std::max(1, pChParam->uEncWidth / pBudget->iMinWidth));
}

bool CheckMinCtbPerCore(int iWidth, int iNumCore, uint8_t uLog2CtbSize, TCtbPerCore *pCtb)
{
	// Cleared before the checks, so a rejected call leaves zeros and not old counts.
	if (pCtb)
		*pCtb = TCtbPerCore{};
	// Only CTBs of 16 to 64 pixels exist; the settings check reports other sizes on its own.
	if (iNumCore <= 0 || uLog2CtbSize < 4 || uLog2CtbSize > 6)
		return false;
	uint64_t uCtb = uint64_t(1) << uLog2CtbSize;
	// Smaller CTBs need more per core: 5 of 16 pixels, 4 of 32 or 3 of 64.
	uint64_t uMinCtb = 9 - uLog2CtbSize;
	uint64_t uWidth = side(iWidth);
	uint64_t uCtbPerCore = ceil_div(uWidth / uint64_t(iNumCore), uCtb);
	// Each core's minimum part starts on a 64-pixel boundary after the previous one.
	uint64_t uStart = 0;
	// With 16-pixel CTBs a minimum part is 80 pixels, so three cores start at 0, 128 and 256 and
	// the last part ends at 336.
	for (int i = 1; i < iNumCore; i++)
		uStart = alcodec::align_up(uStart + uMinCtb * uCtb, 64);
	uint64_t uEnd = uStart + uMinCtb * uCtb;
	if (pCtb)
		*pCtb = TCtbPerCore{int32_t(uMinCtb), core_count(uCtbPerCore)};
	// Both tests are needed: the average share may be large enough while the aligned starts still
	// push the last part past the picture, whose width counts in whole CTBs.
	return uCtbPerCore >= uMinCtb && uCtb * ceil_div(uWidth, uCtb) >= uEnd;
}
}
