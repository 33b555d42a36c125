/*
 * Implements the HEVC side of the encoder's operation table. At channel setup it fills the SPS and
 * PPS parameter words and default tuning values; parameter set generation then builds a layer's
 * SPS and PPS, and the VPS on request, and hands them to the header area. For an encoded picture
 * it patches those stored sets from the picture's status and writes the NAL sections. The sets
 * live in the encoder context and are shared by these steps: the scaling list step reads layer 0's
 * SPS, so that SPS must be filled first.
 */
#include <cstring>

#include "src/vov/video/alcodec/lib_common/param_words.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_hw_scaling_list.h"
#include "src/vov/video/alcodec/lib_encode/com_encoder.h"
#include "src/vov/video/alcodec/lib_encode/encoder_ops.h"
#include "src/vov/video/alcodec/lib_encode/hevc_enc_utils.h"
#include "src/vov/video/alcodec/lib_encode/param_sets_update.h"

namespace {

using alcodec::param_words::kRcLog2MaxPoc16;
using alcodec::param_words::kSpsBase;
constexpr uint32_t kSpsLongTermPresent = 0xFC000;
using alcodec::param_words::kPpsListsModification;
constexpr uint32_t kPpsDependentSlices = 1u << 3;
using alcodec::param_words::kPpsDeblockingDisabled;
using alcodec::param_words::kPpsDeblockingOverride;
using alcodec::param_words::kToolLoopFilter;
using alcodec::param_words::kToolScalingList;

bool HevcShouldReleaseSource(const TEncPicStatus *)
{
	return true;
}

void HevcPreprocessScalingList(TEncCtx *pCtx, TBufferEP *pBufEP)
{
	// With scaling lists off the EP buffer is left as it was.
	if (pCtx->pSettings->eScalingList == 0)
		return;
	const THevcScalingList &sl = pCtx->tLayerCtx[0].tHls.sps.HevcSPS.scaling_list_param;
	TScalingLists lists{};
	// The two list arrays have different types but are copied as raw bytes, so a change to either
	// dimension has to stop the build here.
	static_assert(sizeof sl.ScalingList == sizeof lists.Lists);
	std::memcpy(lists.Lists, sl.ScalingList, sizeof sl.ScalingList);
	HEVC_BuildHwScalingList(&lists, sl.DcCoeff, pBufEP);
}

void HevcInitHighLevelSyntax(TEncCtx *, TEncChanParam *pChParam, const TEncSettings *pSettings)
{
	// The SPS word stores the exponent less one: 16 goes in as 15, 10 as 9.
	uint32_t uLog2MaxPoc = (pChParam->tRCParam.eOptions & kRcLog2MaxPoc16) ? 16 : 10;
	// The SPS word is assigned, dropping earlier bits, while the PPS word below is only ORed into
	// and keeps what the caller had set.
	pChParam->uSpsParam = kSpsBase | (uLog2MaxPoc - 1);
	if (pChParam->tGopParam.bEnableLT)
		pChParam->uSpsParam |= kSpsLongTermPresent;
	pChParam->uPpsParam |= kPpsListsModification;
	SetCabacInitFlag(pChParam);
	if (pSettings->bDependentSlice)
		pChParam->uPpsParam |= kPpsDependentSlices;
	pChParam->uPpsParam |= (pChParam->eEncTools & kToolLoopFilter) ? kPpsDeblockingOverride
	                                                               : kPpsDeblockingDisabled;
	SetDefaultMeRange(32, 32, 16, 16, pChParam);
	// The chroma offsets passed on are the sums of the picture and slice offsets.
	SetDefaultRateCtrlQp(pChParam->iCbPicQpOffset + pChParam->iCbSliceQpOffset,
	                     pChParam->iCrPicQpOffset + pChParam->iCrSliceQpOffset,
	                     AL_INITIAL_QP_ROW_HEVC, 10, pChParam);
	if (pSettings->eScalingList != 0)
		pChParam->eEncTools |= kToolScalingList;
}

// H.265 7.4.5: every scaling factor, DC ones included, is at least 1.
bool has_zero_scaling_factor(const THevcSps &sps)
{
	// Without lists in the SPS there are no transmitted factors to check.
	if (!sps.scaling_list_enabled_flag || !sps.sps_scaling_list_data_present_flag)
		return false;
	const THevcScalingList &sl = sps.scaling_list_param;
	// Size 3 (32x32) steps by 3 and so checks matrices 0 and 3 only; the smaller sizes check all
	// six.
	for (int size = 0; size < 4; size++)
		for (int matrix = 0; matrix < 6; matrix += size == 3 ? 3 : 1) {
			const uint8_t *pList = sl.ScalingList[size][matrix];
			// A 4x4 list has 16 factors; larger sizes code 64, with the DC factor held apart in
			// DcCoeff.
			if (std::memchr(pList, 0, size == 0 ? 16 : 64))
				return true;
		}
	return std::memchr(sl.DcCoeff, 0, sizeof sl.DcCoeff) != nullptr;
}

bool HevcUpdateParameterSets(TEncCtx *pCtx, int iLayerId, uint8_t bWriteVps)
{
	const TEncSettings *pSettings = pCtx->pSettings;
	const TEncChanParam *pChParam = &pSettings->tChParam[iLayerId];
	const TRCParam &rc = pChParam->tRCParam;
	// The CPB size is a duration in 90 kHz ticks, turned into bits at the maximum rate: 90000
	// ticks at 4000000 bit/s give 4000000 bits. The product, 3.6e11 here, needs the 64-bit
	// arithmetic.
	auto uCpbSize = uint32_t(uint64_t(rc.uCPBSize) * rc.uMaxBitRate / 90000);
	THlsLayer &hls = pCtx->tLayerCtx[iLayerId].tHls;
	int iNumRef = int(pCtx->iNumRefFrames);
	AL_HEVC_GenerateSPS(&hls.sps.HevcSPS, pSettings, pChParam, iNumRef, uCpbSize, iLayerId);
	AL_HEVC_GeneratePPS(&hls.pps.HevcPPS, pSettings, pChParam, iNumRef, iLayerId);
	// The context holds a single VPS, so whichever layer asks for it overwrites the previous one.
	if (bWriteVps)
		AL_HEVC_GenerateVPS(&pCtx->vps, pChParam, iNumRef);
	// The check needs the generated SPS, so on failure the context already holds the new sets, but
	// no header area has been set from them.
	if (has_zero_scaling_factor(hls.sps.HevcSPS))
		return false;
	TNalTypeSet types = HEVC_GetNalTypeSet();
	return SetHeaderArea(pCtx, AL_GetHevcRbspWriter(), &types, iLayerId);
}

uint32_t HevcGenerateSections(TEncCtx *pCtx, const TEncPicStatus *pPicStatus,
                              const TEncRequestBytes *pReq, TBuffer *pStream, int iLayerId)
{
	THlsLayer &hls = pCtx->tLayerCtx[iLayerId].tHls;
	AL_HEVC_UpdateSpsResolution(&hls.sps.HevcSPS, pPicStatus, pReq, iLayerId);
	uint8_t bPpsChanged =
	        AL_HEVC_UpdatePps(&hls.pps.HevcPPS, pCtx->pSettings, pPicStatus, pReq, iLayerId);
	uint32_t uErr = HEVC_WriteSections(pCtx, pStream, pPicStatus, iLayerId, bPpsChanged);
	// Runs after the write, so this picture's sections are produced with the delay state from
	// before it, and runs even if the write reported an error.
	UpdateCpbRemovalDelay(&pCtx->seiData, pPicStatus);
	return uErr;
}

} // namespace

extern "C" {

uint32_t HEVC_WriteSections(TEncCtx *pCtx, TBuffer *pStream, const TEncPicStatus *pPicStatus,
                            int iLayerId, uint8_t bPpsChanged)
{
	TNalTypeSet types = HEVC_GetNalTypeSet();
	TNalSelection sel = GetNalWriteParams(pCtx, iLayerId);
	sel.bPpsChanged = bPpsChanged;
	// Slice count and subframe latency come from channel 0 whichever layer is being written.
	const TEncChanParam &ch = pCtx->pSettings->tChParam[0];
	return GenerateNal(AL_GetHevcRbspWriter(), &types, &sel, pStream, pPicStatus, iLayerId,
	                   ch.uNumSlices, ch.bSubframeLatency);
}

void AL_HEVC_InitEncoderOps(TEncCtx *pCtx)
{
	// The initialiser is positional: its order must match the member order of the operation table.
	pCtx->encoder = {HevcShouldReleaseSource, HevcPreprocessScalingList,
	                 HevcInitHighLevelSyntax, HevcUpdateParameterSets, HevcGenerateSections};
}
}
