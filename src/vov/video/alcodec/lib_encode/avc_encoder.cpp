/*
 * Supplies the H.264 side of the codec-neutral encoder as a table of operations installed by
 * AL_AVC_InitEncoderOps. Channel defaults come first, then the SPS and PPS are generated from the
 * settings into the layer's tHls. Both the hardware scaling lists and the headers of finished
 * pictures are afterwards taken from those stored sets. A change request patches them in place
 * just before the sections are written.
 */
#include <cstring>

#include "src/vov/video/alcodec/lib_bitstream/avc_param_sets.h"
#include "src/vov/video/alcodec/lib_common/param_words.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_hw_scaling_list.h"
#include "src/vov/video/alcodec/lib_encode/avc_enc_utils.h"
#include "src/vov/video/alcodec/lib_encode/com_encoder.h"
#include "src/vov/video/alcodec/lib_encode/encoder_ops.h"
#include "src/vov/video/alcodec/lib_encode/param_sets_update.h"

namespace {

using alcodec::param_words::kGopPyramidal;
using alcodec::param_words::kRcLog2MaxPoc16;
constexpr uint32_t kGdrOn = 1u << 1;
using alcodec::param_words::kSpsBase;
using alcodec::param_words::kToolScalingList;
constexpr uint32_t kProfileIdcMask = 0xFF;

// No status is looked at: a finished AVC picture gives its source back in every case.
bool AvcShouldReleaseSource(const TEncPicStatus *)
{
	return true;
}

void AvcPreprocessScalingList(TEncCtx *pCtx, TBufferEP *pBufEP)
{
	// Without scaling lists the EP1 buffer is left untouched.
	if (pCtx->pSettings->eScalingList == 0)
		return;
	// The lists are read back from layer 0's SPS, which AvcUpdateParameterSets generates, so that
	// operation has to run before this one.
	const TAvcSps &sps = pCtx->tLayerCtx[0].tHls.sps.AvcSPS;
	TScalingLists lists{};
	// Guards the raw copy below; whatever the SPS lists do not cover stays zero from the
	// initialisation.
	static_assert(sizeof sps.scaling_list_param <= sizeof lists.Lists);
	std::memcpy(lists.Lists, sps.scaling_list_param, sizeof sps.scaling_list_param);
	AVC_BuildHwScalingList(&lists, pBufEP);
}

void AvcInitHighLevelSyntax(TEncCtx *, TEncChanParam *pChParam, const TEncSettings *pSettings)
{
	uint32_t uLog2MaxPoc = (pChParam->tRCParam.eOptions & kRcLog2MaxPoc16) ? 16 : 10;
	const TGopParam &gop = pChParam->tGopParam;
	uint32_t uLog2MaxFrameNum = 4;
	// A pyramid of 15 B pictures is tested first, so it gets 5 even when GDR is also on.
	if ((gop.eMode & kGopPyramidal) && gop.uNumB == 15)
		uLog2MaxFrameNum = 5;
	else if (gop.eGdrMode & kGdrOn)
		uLog2MaxFrameNum = 10;
	// The POC length is stored minus one in the low four bits and the frame number length
	// unreduced from bit 4 up. Lengths 10 and 4 give 0x49 on top of kSpsBase, and a POC length of
	// 16 gives 15, the largest value four bits hold.
	pChParam->uSpsParam = kSpsBase | (uLog2MaxFrameNum << 4) | (uLog2MaxPoc - 1);
	// This assignment wipes earlier bits, so it must precede SetCabacInitFlag, which ORs its bit
	// in: 4 becomes 6.
	pChParam->uPpsParam = 4;
	SetCabacInitFlag(pChParam);
	SetDefaultMeRange(16, 16, 8, 8, pChParam);
	SetDefaultRateCtrlQp(pChParam->iCbPicQpOffset, pChParam->iCrPicQpOffset,
	                     AL_INITIAL_QP_ROW_AVC, 12, pChParam);
	// Where the SPS cannot carry lists a decoder weights flat: so must the core.
	if (pSettings->eScalingList != 0 &&
	    AL_AVC_SpsHasChromaInfo(uint8_t(pChParam->eProfile & kProfileIdcMask)))
		pChParam->eEncTools |= kToolScalingList;
}

bool AvcUpdateParameterSets(TEncCtx *pCtx, int iLayerId, uint8_t)
{
	const TEncSettings *pSettings = pCtx->pSettings;
	const TRCParam &rc = pSettings->tChParam[iLayerId].tRCParam;
	// The product is taken in 64 bits: a uCPBSize of 90000 at 4000000 bit/s makes 360000000000
	// before the division brings it back to 4000000.
	auto uCpbSize = uint32_t(uint64_t(rc.uCPBSize) * rc.uMaxBitRate / 90000);
	THlsLayer &hls = pCtx->tLayerCtx[iLayerId].tHls;
	int iNumRef = int(pCtx->iNumRefFrames);
	// The PPS generator takes the SPS as input, so the SPS has to be built first.
	AL_AVC_GenerateSPS(&hls.sps.AvcSPS, pSettings, iNumRef, uCpbSize);
	AL_AVC_GeneratePPS(&hls.pps.AvcPPS, pSettings, iNumRef, &hls.sps.AvcSPS);
	TNalTypeSet types = AVC_GetNalTypeSet();
	return SetHeaderArea(pCtx, AL_GetAvcRbspWriter(), &types, iLayerId);
}

uint32_t AvcGenerateSections(TEncCtx *pCtx, const TEncPicStatus *pPicStatus,
                             const TEncRequestBytes *pReq, TBuffer *pStream, int iLayerId)
{
	THlsLayer &hls = pCtx->tLayerCtx[iLayerId].tHls;
	AL_AVC_UpdateSpsResolution(&hls.sps.AvcSPS, pCtx->pSettings, pPicStatus, pReq);
	uint8_t bPpsChanged = AL_AVC_UpdatePps(&hls.pps.AvcPPS, pPicStatus, pReq);
	uint32_t uErr = AVC_WriteSections(pCtx, pStream, pPicStatus, bPpsChanged);
	// Advanced after the sections are written, so this picture's SEI data still holds the delay
	// counted up to it. It also advances when writing returned an error.
	UpdateCpbRemovalDelay(&pCtx->seiData, pPicStatus);
	return uErr;
}

} // namespace

extern "C" {

uint32_t AVC_WriteSections(TEncCtx *pCtx, TBuffer *pStream, const TEncPicStatus *pPicStatus,
                           uint8_t bPpsChanged)
{
	TNalTypeSet types = AVC_GetNalTypeSet();
	TNalSelection sel = GetNalWriteParams(pCtx, 0);
	// GetNalWriteParams knows nothing of PPS changes, so the flag is set on its result.
	sel.bPpsChanged = bPpsChanged;
	const TEncChanParam &ch = pCtx->pSettings->tChParam[0];
	return GenerateNal(AL_GetAvcRbspWriter(), &types, &sel, pStream, pPicStatus, 0,
	                   ch.uNumSlices, ch.bSubframeLatency);
}

void AL_AVC_InitEncoderOps(TEncCtx *pCtx)
{
	// The initialiser is positional and must follow the slot order of TEncoderOps.
	pCtx->encoder = {AvcShouldReleaseSource, AvcPreprocessScalingList, AvcInitHighLevelSyntax,
	                 AvcUpdateParameterSets, AvcGenerateSections};
}
}
