/* How much picture work one encoder core takes per second and how wide a picture part it can
 * encode; from it, the cores a channel needs. Loads count 32x32 blocks per second. */
#ifndef ZERCAM_ALCODEC_CORE_BUDGET_H
#define ZERCAM_ALCODEC_CORE_BUDGET_H

#include <stdbool.h>
#include <stdint.h>

#include "al_enc_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
	int32_t iMinWidth;
	int32_t iMaxWidth;
	/* 32x32 blocks per second. */
	int32_t iCapacity;
} TCoreBudget;

void AL_CoreBudget_Init(TCoreBudget *pBudget, int32_t iClock, int32_t iMarginPercent,
                        int32_t iCyclesPerBlock, int32_t iMinWidth, int32_t iMaxWidth);
/* The budget of the codec UCODEC (the top byte of eProfile). */
void AL_CoreBudget_InitCodec(TCoreBudget *pBudget, int32_t iClock, uint32_t uCodec);
/* Blocks per second at uFrameRate x 1000 / uClkRatio pictures per second; 0 for uClkRatio 0. */
uint32_t AL_GetBlocksPerSecond(int iWidth, int iHeight, uint32_t uFrameRateX1000,
                               uint32_t uClkRatio);
uint32_t AL_CoreBudget_GetLoad(const TCoreBudget *pBudget, uint32_t eEncOptions, int iWidth,
                               int iHeight, uint16_t uFrameRate, uint16_t uClkRatio);
int AL_CoreBudget_GetRequiredCores(const TCoreBudget *pBudget, int iWidth, int iHeight,
                                   uint32_t uFrameRateX1000, uint32_t uClkRatio);
/* The cores of a channel that leaves their number to the scheduler. */
int AL_CoreBudget_GetNumCore(const TCoreBudget *pBudget, const TEncChanParam *pChParam);

typedef struct {
	int32_t iMinCtbPerCore;
	int32_t iCtbPerCore;
} TCtbPerCore;

/* Whether a picture IWIDTH pixels wide splits over INUMCORE cores with enough CTBs of
 * 2^ULOG2CTBSIZE pixels each; PCTB (may be NULL) receives the minimum and the actual count. */
bool CheckMinCtbPerCore(int iWidth, int iNumCore, uint8_t uLog2CtbSize, TCtbPerCore *pCtb);

/* Where core ICORE writes the stream-piece sizes of slice ISLICE: W and H in LCUs, S slices,
 * N cores; slices cut by size or rows run as wavefronts, else 0. */
uint32_t AL_GetStreamSizeTableOffset(int iLcuWidth, int iLcuHeight, int iNumSlices, int iNumCore,
                                     bool bSliceSize, bool bWpp, int iCore, int iSlice);

#ifdef __cplusplus
}
#endif

#endif
