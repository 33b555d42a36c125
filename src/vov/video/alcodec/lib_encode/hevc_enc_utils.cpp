/*
 * Translates the encoder's settings and channel parameters into HEVC parameter set structures:
 * VPS, SPS and PPS. Each generator zeroes its structure first, so whatever it does not assign is
 * 0, and later steps rely on that. The VPS and SPS take their sub-layer count from the same
 * function and their picture buffering from the same formula, so the two always agree. A non-zero
 * layer id selects the multilayer form, in which the SPS leaves size, format and buffering out.
 */
#include "src/vov/video/alcodec/lib_encode/hevc_enc_utils.h"

#include <algorithm>
#include <cstring>

#include "src/vov/video/alcodec/lib_common/default_scaling_lists.h"
#include "src/vov/video/alcodec/lib_common/param_words.h"
#include "src/vov/video/alcodec/lib_common/zig_zag.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_utils.h"
#include "src/vov/video/alcodec/lib_encode/vui_utils.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

using alcodec::param_words::kGopPyramidal;
constexpr uint32_t kGopLowDelayBit = 1u << 0;
constexpr uint8_t kProfileRext = 4;
// A channel level of 255 is written as level 0 instead of being multiplied.
constexpr uint8_t kLevelUnknown = 255;
constexpr uint32_t kHevcChroma420 = 1;
constexpr uint32_t kHevcChroma422 = 2;
using alcodec::param_words::AL_SCL_DEFAULT;
using alcodec::param_words::AL_SCL_FLAT;
using alcodec::param_words::kToolLoopFilter;
using alcodec::param_words::kToolTiles;
using alcodec::param_words::kToolWpp;
constexpr uint32_t kToolLoopFilterAcrossSlices = 1u << 3;
constexpr uint32_t kToolLoopFilterAcrossTiles = 1u << 4;
constexpr uint32_t kToolConstrainedIntra = 1u << 6;
constexpr uint32_t kToolTransformSkip = 1u << 7;
constexpr uint32_t kToolPcm = 1u << 11;
using alcodec::param_words::kPpsListsModification;
constexpr uint32_t kPpsCabacInit = 1u << 1;
using alcodec::param_words::kPpsDeblockingDisabled;
using alcodec::param_words::kPpsDeblockingOverride;
// Bits 14 to 19 of uSpsParam; any of them set turns long-term references on.
constexpr uint32_t kSpsLongTermBits = 0xFC000;
constexpr uint32_t kRcLowLatency = 3;
constexpr uint8_t kFlatScale = alcodec::kHevcDefault4x4;

// Pictures the decoder must hold for sub-layer I of N: the deepest sub-layer needs every
// reference. Fewer references than sub-layers leave the lower ones at 0.
uint8_t dpb_value(int iNumRef, int n, int i)
{
	// With 2 references and 4 sub-layers the values are 0, 0, 1, 2: the sum is -1 for the first
	// sub-layer and is raised to 0, and the deepest one gets iNumRef itself.
	return uint8_t(std::max(iNumRef - n + 1 + i, 0));
}

// A decoder holds back as many pictures as this before output; a GOP that never outputs a picture
// after a later-decoded one asks for none, which a live viewer sees as latency saved.
uint8_t reorder_value(const TEncChanParam *pChParam, int iNumRef, int n, int i)
{
	return GopNeverReorders(&pChParam->tGopParam) ? 0 : dpb_value(iNumRef, n, i);
}

// The H.265 defaults in raster order, DC 16.
void fill_default_lists(THevcScalingList *pSL)
{
	std::memset(pSL->ScalingList[0], kFlatScale, sizeof pSL->ScalingList[0]);
	// The default tables are stored in scan order, so entry i goes to the raster position the
	// diagonal scan gives for it. Matrices 0 to 2 are the intra ones and 3 to 5 the inter ones,
	// hence matrix / 3.
	for (int size = 1; size < 4; size++)
		for (int matrix = 0; matrix < 6; matrix++)
			for (int i = 0; i < 64; i++)
				pSL->ScalingList[size][matrix][alcodec::kUpRightDiag8x8[i]] =
				        alcodec::kHevcDefault8x8[matrix / 3][i];
	std::fill(std::begin(pSL->DcCoeff), std::end(pSL->DcCoeff), kFlatScale);
}

// Lays the caller's lists over the defaults, which must already be filled in. A list without its
// flag is skipped: prediction mode 0 with delta 0 tells the decoder to use the default list, which
// is what the structure still holds. The 32x32 size has just matrices 0 and 3, hence the step of
// 3.
void select_custom_lists(THevcScalingList *pSL, const TEncSettings *pSettings)
{
	for (int size = 0; size < 4; size++)
		for (int matrix = 0; matrix < 6; matrix += size == 3 ? 3 : 1) {
			pSL->scaling_list_pred_matrix_id_delta[size][matrix] = 0;
			pSL->scaling_list_pred_mode_flag[size][matrix] =
			        pSettings->SclFlag[size][matrix];
			if (!pSettings->SclFlag[size][matrix])
				continue;
			std::memcpy(pSL->ScalingList[size][matrix],
			            pSettings->ScalingList[size][matrix], size == 0 ? 16 : 64);
			// Only the 16x16 and 32x32 lists have a separate DC value.
			if (size < 2)
				continue;
			// The DC values share one array: 0 to 5 for the 16x16 matrices, then 6 and 7 for 32x32
			// matrices 0 and 3.
			int iDc = size == 2 ? matrix : 6 + matrix / 3;
			pSL->DcCoeff[iDc] =
			        pSettings->DcCoeffFlag[iDc] ? pSettings->DcCoeff[iDc] : kFlatScale;
		}
}

void set_vui(THevcSps *pSPS, const TEncSettings *pSettings, const TEncChanParam *pChParam,
             int iLayerId)
{
	TVuiParam *pVui = &pSPS->vui_param;
	AL_UpdateAspectRatio(pVui, pChParam->uEncWidth, pChParam->uEncHeight,
	                     pSettings->eAspectRatio);
	pVui->overscan_info_present_flag = 0;
	pVui->video_signal_type_present_flag = 1;
	// 5 is the H.265 code for an unspecified video format.
	pVui->video_format = 5;
	pVui->video_full_range_flag = 1;
	pVui->colour_description_present_flag = 1;
	pVui->colour_primaries =
	        uint8_t(AL_H273_ColourDescToColourPrimaries(pSettings->eColourDescription));
	pVui->transfer_characteristics = uint8_t(pSettings->eTransferCharacteristics);
	pVui->matrix_coefficients = uint8_t(pSettings->eColourMatrixCoeffs);
	// Only the base layer carries the timing.
	pVui->timing_info_present_flag = iLayerId == 0;
	// The picture rate is time_scale / num_units_in_tick. A rate of 30 with ratio 1001 gives
	// 30000/1001, about 29.97 pictures a second; ratio 1000 gives 30000/1000, which reduces to
	// 30/1.
	pVui->num_units_in_tick = pChParam->tRCParam.uClkRatio;
	pVui->time_scale = uint32_t(pChParam->tRCParam.uFrameRate) * 1000;
	ReduceFraction(&pVui->time_scale, &pVui->num_units_in_tick);
	pVui->hrd_parameters_present_flag = 0;
	// While this flag is 0, H.265 does not code the four values set below it.
	pVui->bitstream_restriction_flag = 0;
	pVui->motion_vectors_over_pic_boundaries_flag = 1;
	pVui->restricted_ref_pic_lists_flag = 1;
	pVui->log2_max_mv_length_horizontal = 15;
	pVui->log2_max_mv_length_vertical = 15;
}

// Tells whether the QP may vary inside a picture. The decoder reads block QP changes only if the
// PPS announces them, so a new feature that alters the QP per block has to be added here. The
// watermark counts only when it is both enabled and has data.
bool uses_cu_qp_delta(const TEncSettings *pSettings, const TEncChanParam *pChParam)
{
	const TRCParam &rc = pChParam->tRCParam;
	bool bMaxPictureSize =
	        std::any_of(std::begin(rc.pMaxPictureSize), std::end(rc.pMaxPictureSize),
	                    [](uint32_t size) { return size != 0; });
	return pSettings->eQpCtrlMode != 0 || pSettings->eQpTableMode != 0 ||
	       rc.eRCMode == kRcLowLatency || bMaxPictureSize || pChParam->uSliceSize != 0 ||
	       (pChParam->bEnableWatermark && pChParam->pWatermark);
}

} // namespace

extern "C" {

// Counts the temporal sub-layers. A GOP that is not pyramidal has one; a pyramidal one has 4 for 7
// B pictures, 5 for 15 and 3 for any other number. The low-delay bit takes one off, so 7 B
// pictures then give 3.
int AL_HEVC_GetNumTemporalLayers(const TEncChanParam *pChParam)
{
	const TGopParam &gop = pChParam->tGopParam;
	if (!(gop.eMode & kGopPyramidal))
		return 1;
	int n = gop.uNumB == 7 ? 4 : gop.uNumB == 15 ? 5 : 3;
	return gop.eMode & kGopLowDelayBit ? n - 1 : n;
}

void AL_HEVC_InitProfileTierLevel(TProfileTierLevel *pPTL, const TEncChanParam *pChParam)
{
	std::memset(pPTL, 0, sizeof *pPTL);
	uint32_t eProfile = pChParam->eProfile;
	pPTL->general_profile_idc = uint8_t(eProfile & 0xFF);
	pPTL->general_tier_flag = pChParam->uTier;
	// The compatibility array has 32 entries, and a larger profile number must not index it.
	if (pPTL->general_profile_idc < 32)
		pPTL->general_profile_compatibility_flag[pPTL->general_profile_idc] = 1;
	bool bProgressive = pChParam->eVideoMode == 0;
	pPTL->general_progressive_source_flag = bProgressive;
	pPTL->general_frame_only_constraint_flag = bProgressive;
	// Range extension profiles share one profile number and differ by these constraint flags,
	// which the profile value carries in bits 23 down to 15.
	if (pPTL->general_profile_idc == kProfileRext) {
		auto bit = [&](int i) { return uint8_t((eProfile >> i) & 1); };
		pPTL->general_max_12bit_constraint_flag = bit(23);
		pPTL->general_max_10bit_constraint_flag = bit(22);
		pPTL->general_max_8bit_constraint_flag = bit(21);
		pPTL->general_max_422chroma_constraint_flag = bit(20);
		pPTL->general_max_420chroma_constraint_flag = bit(19);
		pPTL->general_max_monochrome_constraint_flag = bit(18);
		pPTL->general_intra_constraint_flag = bit(17);
		pPTL->general_one_picture_only_constraint_flag = bit(16);
		pPTL->general_lower_bit_rate_constraint_flag = bit(15);
	}
	// H.265 codes a level as 30 times its number, while uLevel holds 10 times it: level 5.1 is 51
	// here and is written as 153.
	pPTL->general_level_idc =
	        pChParam->uLevel == kLevelUnknown ? 0 : uint8_t(3 * pChParam->uLevel);
}

void AL_HEVC_GenerateVPS(THevcVps *pVPS, const TEncChanParam *pChParam, int iNumRef)
{
	std::memset(pVPS, 0, sizeof *pVPS);
	int n = AL_HEVC_GetNumTemporalLayers(pChParam);
	pVPS->vps_video_parameter_set_id = 0;
	pVPS->vps_base_layer_internal_flag = 1;
	pVPS->vps_base_layer_available_flag = 1;
	pVPS->vps_max_layers_minus1 = 0;
	pVPS->vps_max_sub_layers_minus1 = uint8_t(n - 1);
	pVPS->vps_temporal_id_nesting_flag = 1;
	AL_HEVC_InitProfileTierLevel(&pVPS->profile_tier_level, pChParam);
	// With a single sub-layer there is nothing to list apart, so the flag stays 0.
	pVPS->vps_sub_layer_ordering_info_present_flag = n > 1;
	for (int i = 0; i < n; i++) {
		pVPS->vps_max_dec_pic_buffering_minus1[i] = dpb_value(iNumRef, n, i);
		pVPS->vps_max_num_reorder_pics[i] = reorder_value(pChParam, iNumRef, n, i);
	}
}

// Sets the coded size, the cropping window and the sample format. It reads
// log2_min_luma_coding_block_size_minus3 from the SPS, so that field has to be set before the
// call.
void AL_HEVC_SetSpsSize(THevcSps *pSPS, uint32_t uChromaMode, uint32_t uBitDepthLuma,
                        uint32_t uBitDepthChroma, uint32_t uWidth, uint32_t uHeight,
                        bool bMultiLayer)
{
	// The multilayer form takes its size and format from the VPS.
	if (bMultiLayer) {
		pSPS->update_rep_format_flag = 0;
		return;
	}
	// The coded size must be a multiple of the smallest coding block. With blocks of 16, a height
	// of 1080 becomes 1088, and the window hides the 8 extra rows.
	uint32_t uAlign = std::max(8u, 1u << (pSPS->log2_min_luma_coding_block_size_minus3 + 3));
	uint32_t uCodedWidth = (uWidth + uAlign - 1) / uAlign * uAlign;
	uint32_t uCodedHeight = (uHeight + uAlign - 1) / uAlign * uAlign;
	// Window offsets count chroma samples, not luma ones: in 4:2:0 the 8 extra rows above give a
	// bottom offset of 4. 4:2:2 halves only the width.
	uint32_t uSubWidthC =
	        uChromaMode == kHevcChroma420 || uChromaMode == kHevcChroma422 ? 2 : 1;
	uint32_t uSubHeightC = uChromaMode == kHevcChroma420 ? 2 : 1;
	pSPS->chroma_format_idc = uint8_t(uChromaMode);
	pSPS->separate_colour_plane_flag = 0;
	pSPS->pic_width_in_luma_samples = uint16_t(uCodedWidth);
	pSPS->pic_height_in_luma_samples = uint16_t(uCodedHeight);
	pSPS->conformance_window_flag = uCodedWidth != uWidth || uCodedHeight != uHeight;
	pSPS->conf_win_left_offset = 0;
	pSPS->conf_win_top_offset = 0;
	pSPS->conf_win_right_offset = uint16_t((uCodedWidth - uWidth) / uSubWidthC);
	pSPS->conf_win_bottom_offset = uint16_t((uCodedHeight - uHeight) / uSubHeightC);
	pSPS->bit_depth_luma_minus8 = uint8_t(uBitDepthLuma - 8);
	pSPS->bit_depth_chroma_minus8 = uint8_t(uBitDepthChroma - 8);
}

// Builds the SPS of one layer; the unnamed parameter is ignored. The block sizes are filled in
// before AL_HEVC_SetSpsSize, which aligns the picture to them.
void AL_HEVC_GenerateSPS(THevcSps *pSPS, const TEncSettings *pSettings,
                         const TEncChanParam *pChParam, int iNumRef, uint32_t, int iLayerId)
{
	std::memset(pSPS, 0, sizeof *pSPS);
	int n = AL_HEVC_GetNumTemporalLayers(pChParam);
	bool bMultiLayer = iLayerId != 0;
	pSPS->sps_video_parameter_set_id = 0;
	// The multilayer form infers it from the VPS, which declares the same sub-layers.
	pSPS->sps_max_sub_layers_minus1 = uint8_t(n - 1);
	// The value 7 is how H.265 marks the multilayer form of the SPS.
	pSPS->sps_ext_or_max_sub_layers_minus1 = bMultiLayer ? 7 : uint8_t(n - 1);
	pSPS->sps_temporal_id_nesting_flag = 1;
	AL_HEVC_InitProfileTierLevel(&pSPS->profile_tier_level, pChParam);
	pSPS->sps_seq_parameter_set_id = uint8_t(iLayerId);

	// Block sizes in the channel parameters are base-2 logarithms: 3 means 8 samples and is stored
	// as 0.
	pSPS->log2_min_luma_coding_block_size_minus3 = uint8_t(pChParam->uMinCuSize - 3);
	pSPS->log2_diff_max_min_luma_coding_block_size =
	        uint8_t(pChParam->uMaxCuSize - pChParam->uMinCuSize);
	pSPS->log2_min_luma_transform_block_size_minus2 = uint8_t(pChParam->uMinTuSize - 2);
	pSPS->log2_diff_max_min_luma_transform_block_size =
	        uint8_t(pChParam->uMaxTuSize - pChParam->uMinTuSize);
	pSPS->max_transform_hierarchy_depth_inter = pChParam->uMaxTransfoDepthInter;
	pSPS->max_transform_hierarchy_depth_intra = pChParam->uMaxTransfoDepthIntra;

	uint32_t ePicFormat = pChParam->ePicFormat;
	AL_HEVC_SetSpsSize(pSPS, AL_GET_CHROMA_MODE(ePicFormat), AL_GET_BITDEPTH_LUMA(ePicFormat),
	                   AL_GET_BITDEPTH_CHROMA(ePicFormat), pChParam->uEncWidth,
	                   pChParam->uEncHeight, bMultiLayer);
	// The low four bits hold one less than the length of the order count field: 7 is stored as 4,
	// which means 8 bits. They must be at least 3, or the subtraction wraps around.
	pSPS->log2_max_slice_pic_order_cnt_lsb_minus4 = uint8_t((pChParam->uSpsParam & 0xF) - 3);
	pSPS->sps_sub_layer_ordering_info_present_flag = 1;
	for (int i = 0; i < n && !bMultiLayer; i++) {
		pSPS->sps_max_dec_pic_buffering_minus1[i] = dpb_value(iNumRef, n, i);
		pSPS->sps_max_num_reorder_pics[i] = reorder_value(pChParam, iNumRef, n, i);
	}

	uint32_t eScalingList = pSettings->eScalingList;
	// Flat scaling turns the lists off. The default choice turns them on without sending any,
	// since the decoder knows them. Any other choice sends the caller's lists.
	pSPS->scaling_list_enabled_flag = eScalingList != AL_SCL_FLAT;
	if (eScalingList != AL_SCL_FLAT)
		fill_default_lists(&pSPS->scaling_list_param);
	if (eScalingList != AL_SCL_FLAT && eScalingList != AL_SCL_DEFAULT) {
		pSPS->sps_scaling_list_data_present_flag = 1;
		select_custom_lists(&pSPS->scaling_list_param, pSettings);
	}

	pSPS->amp_enabled_flag = 0;
	pSPS->sample_adaptive_offset_enabled_flag = 0;
	pSPS->pcm_enabled_flag = (pChParam->eEncTools & kToolPcm) != 0;
	if (pSPS->pcm_enabled_flag) {
		pSPS->pcm_sample_bit_depth_luma_minus1 =
		        uint8_t(AL_GET_BITDEPTH_LUMA(ePicFormat) - 1);
		pSPS->pcm_sample_bit_depth_chroma_minus1 =
		        uint8_t(AL_GET_BITDEPTH_CHROMA(ePicFormat) - 1);
		// PCM blocks come in one size, the largest coding block, so the difference below is 0.
		pSPS->log2_min_pcm_luma_coding_block_size_minus3 =
		        uint8_t(pChParam->uMaxCuSize - 3);
		pSPS->log2_diff_max_min_pcm_luma_coding_block_size = 0;
		pSPS->pcm_loop_filter_disabled_flag = !(pChParam->eEncTools & kToolLoopFilter);
	}
	pSPS->num_short_term_ref_pic_sets = 0;
	pSPS->long_term_ref_pics_present_flag = (pChParam->uSpsParam & kSpsLongTermBits) != 0;
	pSPS->num_long_term_ref_pics_sps = 0;
	pSPS->sps_temporal_mvp_enabled_flag = 1;
	// Strong smoothing works on 32x32 luma blocks, so it is enabled only when the largest coding
	// block exceeds 16 samples.
	pSPS->strong_intra_smoothing_enabled_flag = pChParam->uMaxCuSize > 4;
	pSPS->vui_parameters_present_flag = 1;
	set_vui(pSPS, pSettings, pChParam, iLayerId);
	pSPS->sps_extension_present_flag = bMultiLayer;
	pSPS->sps_multilayer_extension_flag = bMultiLayer;
}

// Fills the deblocking fields of a PPS that the caller has zeroed. With the loop filter on, no
// override, no GDR and both offsets 0, it leaves the control flag at 0 and returns, and the
// decoder uses its defaults. A single non-zero offset is enough to have the control fields
// written.
void AL_HEVC_SetDeblockingParam(THevcPps *pPPS, bool bGdrOn, uint32_t eEncTools, uint32_t uPpsParam,
                                int8_t iBetaOffset, int8_t iTcOffset)
{
	if ((eEncTools & kToolLoopFilter) && !(uPpsParam & kPpsDeblockingOverride)) {
		pPPS->deblocking_filter_control_present_flag =
		        bGdrOn || iBetaOffset != 0 || iTcOffset != 0;
		if (!pPPS->deblocking_filter_control_present_flag)
			return;
	} else {
		// Reached when the loop filter tool is off or the override bit is set. Whether the filter
		// is then disabled depends on the uPpsParam bit alone, not on the tool bit.
		pPPS->deblocking_filter_control_present_flag = 1;
	}
	pPPS->deblocking_filter_override_enabled_flag = (uPpsParam & kPpsDeblockingOverride) != 0;
	pPPS->pps_deblocking_filter_disabled_flag = (uPpsParam & kPpsDeblockingDisabled) != 0;
	// Offsets have no meaning for a disabled filter and are not coded, so they stay 0.
	if (!pPPS->pps_deblocking_filter_disabled_flag) {
		pPPS->pps_beta_offset_div2 = iBetaOffset;
		pPPS->pps_tc_offset_div2 = iTcOffset;
	}
}

// Builds the PPS of one layer, which refers to the SPS of the same number. The result is always 1.
int AL_HEVC_GeneratePPS(THevcPps *pPPS, const TEncSettings *pSettings,
                        const TEncChanParam *pChParam, int iNumRef, int iLayerId)
{
	std::memset(pPPS, 0, sizeof *pPPS);
	uint32_t eEncTools = pChParam->eEncTools;
	pPPS->pps_pic_parameter_set_id = uint8_t(iLayerId);
	pPPS->pps_seq_parameter_set_id = uint8_t(iLayerId);
	pPPS->dependent_slice_segments_enabled_flag = pSettings->bDependentSlice;
	pPPS->cabac_init_present_flag = (pChParam->uPpsParam & kPpsCabacInit) != 0;
	// The field holds the count minus one, so it cannot express zero: 3 references give 2, while 0
	// and 1 both give 0.
	uint8_t uDefaultMinus1 = uint8_t(std::max(iNumRef, 1) - 1);
	pPPS->num_ref_idx_l0_default_active_minus1 = uDefaultMinus1;
	pPPS->num_ref_idx_l1_default_active_minus1 = uDefaultMinus1;
	pPPS->init_qp_minus26 = 0;
	pPPS->constrained_intra_pred_flag = (eEncTools & kToolConstrainedIntra) != 0;
	pPPS->transform_skip_enabled_flag = (eEncTools & kToolTransformSkip) != 0;
	pPPS->cu_qp_delta_enabled_flag = uses_cu_qp_delta(pSettings, pChParam);
	pPPS->diff_cu_qp_delta_depth = pChParam->uCuQPDeltaDepth;
	pPPS->pps_cb_qp_offset = pChParam->iCbPicQpOffset;
	pPPS->pps_cr_qp_offset = pChParam->iCrPicQpOffset;
	pPPS->pps_slice_chroma_qp_offsets_present_flag =
	        pChParam->iCbSliceQpOffset != 0 || pChParam->iCrSliceQpOffset != 0;
	pPPS->tiles_enabled_flag = (eEncTools & kToolTiles) != 0;
	pPPS->entropy_coding_sync_enabled_flag = (eEncTools & kToolWpp) != 0;
	pPPS->loop_filter_across_tiles_enabled_flag = (eEncTools & kToolLoopFilterAcrossTiles) != 0;
	pPPS->pps_loop_filter_across_slices_enabled_flag =
	        (eEncTools & kToolLoopFilterAcrossSlices) != 0;
	AL_HEVC_SetDeblockingParam(pPPS, IsGdrOn(pSettings), eEncTools, pChParam->uPpsParam,
	                           pChParam->iBetaOffset, pChParam->iTcOffset);
	// Scaling lists are sent in the SPS, not here.
	pPPS->pps_scaling_list_data_present_flag = 0;
	pPPS->lists_modification_present_flag = (pChParam->uPpsParam & kPpsListsModification) != 0;
	pPPS->log2_parallel_merge_level_minus2 = 0;
	pPPS->pps_extension_present_flag = iLayerId != 0;
	pPPS->pps_multilayer_extension_flag = iLayerId != 0;
	return 1;
}
}
