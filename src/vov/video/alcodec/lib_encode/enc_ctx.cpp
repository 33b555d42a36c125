/*
 * Derives what the header writers need from the shared encoder context: which units and SEI
 * messages to send, how much room the headers get in a stream buffer, and the running CPB removal
 * delay. The header size starts at 0, meaning not yet measured, and is fixed by the first
 * successful measurement.
 */
#include "src/vov/video/alcodec/lib_encode/enc_ctx.h"

#include <algorithm>

namespace {

constexpr uint32_t kHwOffsetMin = 512;
constexpr uint32_t kHwOffsetAlign = 32;
constexpr uint32_t kFieldsPerPicStruct[] = {2, 4, 6};

} // namespace

extern "C" {

TNalSelection GetNalWriteParams(const TEncCtx *pCtx, int iLayerId)
{
	const TEncSettings *pSettings = pCtx->pSettings;
	const TEncChanParam &ch = pSettings->tChParam[iLayerId];
	const TLayerCtx &layer = pCtx->tLayerCtx[iLayerId];
	TNalSelection sel{};
	sel.pVps = &pCtx->vps;
	sel.pSps = &layer.tHls.sps;
	sel.pPps = &layer.tHls.pps;
	sel.bMustWriteAud = pSettings->bEnableAUD && iLayerId == 0;
	// Subframe latency overrides the filler setting of the channel.
	sel.eFillerMode = ch.bSubframeLatency ? AL_FILLER_ENC : pSettings->eEnableFillerData;
	uint32_t uSeiFlags = pSettings->uEnableSEI;
	// HDR messages are dropped while their data is absent, even if the settings ask for them.
	if (!pCtx->seiData.tHDRSEIs.bHasMDCV)
		uSeiFlags &= ~AL_SEI_MDCV;
	if (!pCtx->seiData.tHDRSEIs.bHasCLL)
		uSeiFlags &= ~AL_SEI_CLL;
	sel.uSeiFlags = uSeiFlags;
	sel.pSeiData = uSeiFlags ? &pCtx->seiData : nullptr;
	sel.uHeaderSize = pCtx->uHeaderSize;
	return sel;
}

bool SetHeaderArea(TEncCtx *pCtx, const TRbspEncodingOps *pOps, const TNalTypeSet *pTypes,
                   int iLayerId)
{
	const TEncChanParam &ch = pCtx->pSettings->tChParam[iLayerId];
	TNalSelection sel = GetNalWriteParams(pCtx, iLayerId);
	int iSize = AL_GetMaxHeaderSetSize(pOps, pTypes, &sel, iLayerId, ch.uNumSlices,
	                                   ch.bSubframeLatency);
	// Checked on every call, so later parameter sets can still be refused after the size is fixed.
	if (iSize < 0 || iSize > AL_ENC_MAX_HEADER_SET)
		return false;
	if (pCtx->uHeaderSize == 0) {
		uint32_t uWanted = uint32_t(iSize) + AL_PREFIX_SEI_ROOM;
		// Rounds up to a multiple of 32, with a floor of 512. With 256 bytes of SEI room, a set of
		// 300 bytes wants 556, gets 576 and leaves a header size of 320.
		uint32_t uHwOffset =
		        std::max(kHwOffsetMin,
		                 (uWanted + kHwOffsetAlign - 1) / kHwOffsetAlign * kHwOffsetAlign);
		pCtx->uHeaderSize = uHwOffset - AL_PREFIX_SEI_ROOM;
	}
	return true;
}

void UpdateCpbRemovalDelay(TSeiData *pSeiData, const TEncPicStatus *pPicStatus)
{
	if (pPicStatus->ePicType == 2)
		pSeiData->uCpbRemovalDelay = 0;
	// Larger values share the last table entry, which keeps the index in bounds.
	uint32_t uPicStruct = std::min<uint32_t>(pPicStatus->uPicStruct, 2);
	pSeiData->uCpbRemovalDelay += kFieldsPerPicStruct[uPicStruct];
}
}
