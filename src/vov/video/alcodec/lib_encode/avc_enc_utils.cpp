/*
 * Fills the H.264 sequence and picture parameter sets from the encoder settings, taking channel
 * values from tChParam[0]. AL_AVC_GenerateSPS clears the structure, then has the scaling-list,
 * size and HRD functions each write their part of the same TAvcSps. AL_AVC_GeneratePPS stores a
 * pointer to the SPS it is given, so that SPS must outlive the use of the PPS.
 */
#include "src/vov/video/alcodec/lib_encode/avc_enc_utils.h"

#include <algorithm>
#include <cstring>

#include "src/vov/video/alcodec/lib_common/default_scaling_lists.h"
#include "src/vov/video/alcodec/lib_common/param_words.h"
#include "src/vov/video/alcodec/lib_common/zig_zag.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_utils.h"
#include "src/vov/video/alcodec/lib_encode/vui_utils.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

using alcodec::param_words::AL_SCL_DEFAULT;
using alcodec::param_words::AL_SCL_FLAT;
constexpr uint32_t AL_SCL_MAX_ENUM = 3;
constexpr uint8_t kChroma420 = 1;
constexpr uint8_t kChroma422 = 2;
constexpr uint32_t kRcCbr = 1;
using alcodec::param_words::kGopPyramidal;
// H.264 A.3.1: level 1b of the Baseline, Main and Extended profiles is level_idc 11 with
// constraint_set3_flag; the High profiles number it 9.
constexpr uint8_t kLevel1b = 9;
constexpr uint8_t kLevel1bAsLevel11 = 11;

bool is_level1b_by_constraint(uint8_t profile_idc)
{
	return profile_idc == 66 || profile_idc == 77 || profile_idc == 88;
}

// The defaults in raster order.
void fill_default_lists(TAvcSps *pSPS)
{
	// Lists 0 to 2 are intra and 3 to 5 inter, so matrix / 3 picks the default table. The source
	// tables are in zig-zag order, hence the index mapping on the destination.
	for (int matrix = 0; matrix < 6; matrix++) {
		int inter = matrix / 3;
		for (int i = 0; i < 16; i++)
			pSPS->scaling_list_param[0][matrix][alcodec::kZigZag4x4[i]] =
			        alcodec::kAvcDefault4x4[inter][i];
	}
	for (int inter = 0; inter < 2; inter++)
		for (int i = 0; i < 64; i++)
			pSPS->scaling_list_param[1][inter * 3][alcodec::kZigZag8x8[i]] =
			        alcodec::kAvcDefault8x8[inter][i];
}

// Expects the defaults to be in place already: a list that is neither custom nor copied keeps
// them.
void select_custom_lists(TAvcSps *pSPS, const TEncSettings *pSettings)
{
	for (int size = 0; size < 2; size++)
		for (int matrix = 0; matrix < 6; matrix++) {
			// Only matrices 0 and 3 exist at 8x8 here; they take presence flags 6 and 7 (6 + 3 / 3
			// = 7), after the six 4x4 lists.
			if (size == 1 && matrix % 3 != 0)
				continue;
			int iList = size == 0 ? matrix : 6 + matrix / 3;
			uint8_t *pList = pSPS->scaling_list_param[size][matrix];
			size_t uCount = size == 0 ? 16 : 64;
			if (pSettings->SclFlag[size][matrix]) {
				pSPS->seq_scaling_list_present_flag[iList] = 1;
				std::memcpy(pList, pSettings->ScalingList[size][matrix], uCount);
			} else if (size == 0 && matrix % 3 != 0) {
				// A chroma list without its own values repeats the one before,
				// written out so that it does not fall back to a default list.
				pSPS->seq_scaling_list_present_flag[iList] = 1;
				// Relies on the ascending loop, since the list before must be final. With only
				// list 0 custom, list 1 copies list 0 and list 2 copies list 1, so all three end
				// up equal.
				std::memcpy(pList, pSPS->scaling_list_param[0][matrix - 1], uCount);
			} else {
				// With the flag at 0 a decoder uses the standard's default for lists 0, 3, 6 and
				// 7, which matches the values already in the array.
				pSPS->seq_scaling_list_present_flag[iList] = 0;
			}
		}
}

} // namespace

extern "C" {

void AL_AVC_SelectScalingList(TAvcSps *pSPS, const TEncSettings *pSettings)
{
	uint32_t eScalingList = pSettings->eScalingList;
	AL_Assert(eScalingList != AL_SCL_MAX_ENUM);
	// Cleared here because this function can also run on an SPS that was filled before; the
	// default choice sends no list and depends on all flags being 0.
	std::fill(std::begin(pSPS->seq_scaling_list_present_flag),
	          std::end(pSPS->seq_scaling_list_present_flag), uint8_t(0));
	// Without a matrix in the SPS the decoder infers flat scaling, so the list arrays are left as
	// they were.
	if (eScalingList == AL_SCL_FLAT) {
		pSPS->seq_scaling_matrix_present_flag = 0;
		return;
	}
	pSPS->seq_scaling_matrix_present_flag = 1;
	fill_default_lists(pSPS);
	if (eScalingList != AL_SCL_DEFAULT)
		select_custom_lists(pSPS, pSettings);
}

void AL_AVC_SetSpsSize(TAvcSps *pSPS, uint32_t uWidth, uint32_t uHeight, int iLog2MbSize,
                       AL_EPicFormat ePicFormat, uint32_t eAspectRatio)
{
	uint32_t uMbSize = 1u << iLog2MbSize;
	// Rounds up to whole macroblocks. With iLog2MbSize 4, a height of 1080 gives (1080 + 15) >> 4
	// = 68 rows, or 1088 lines.
	uint32_t uWidthInMbs = (uWidth + uMbSize - 1) >> iLog2MbSize;
	uint32_t uHeightInMbs = (uHeight + uMbSize - 1) >> iLog2MbSize;
	uint32_t uChromaMode = AL_GET_CHROMA_MODE(ePicFormat);
	uint32_t uCropUnitX = uChromaMode == kChroma420 || uChromaMode == kChroma422 ? 2 : 1;
	// Crop offsets count chroma samples. The vertical unit needs no doubling for field coding
	// because the SPS is frame-only. For 1080 lines in 4:2:0 the bottom offset is (1088 - 1080) /
	// 2 = 4.
	uint32_t uCropUnitY = uChromaMode == kChroma420 ? 2 : 1;
	pSPS->pic_width_in_mbs_minus1 = uint16_t(uWidthInMbs - 1);
	pSPS->pic_height_in_map_units_minus1 = uint16_t(uHeightInMbs - 1);
	pSPS->frame_crop_left_offset = 0;
	pSPS->frame_crop_top_offset = 0;
	pSPS->frame_crop_right_offset = ((uWidthInMbs << iLog2MbSize) - uWidth) / uCropUnitX;
	pSPS->frame_crop_bottom_offset = ((uHeightInMbs << iLog2MbSize) - uHeight) / uCropUnitY;
	pSPS->frame_cropping_flag =
	        pSPS->frame_crop_right_offset > 0 || pSPS->frame_crop_bottom_offset > 0;
	AL_UpdateAspectRatio(&pSPS->vui_param, uWidth, uHeight, eAspectRatio);
}

void AL_AVC_UpdateHrdParameters(TAvcSps *pSPS, const TEncSettings *pSettings, uint32_t uCpbSize)
{
	const TRCParam &rc = pSettings->tChParam[0].tRCParam;
	THrdParam *pHrd = &pSPS->vui_param.hrd_param;
	TSubHrdParam *pSubHrdParam = &pHrd->vcl_sub_hrd_param;
	// At least 1, as the bit rate is divided by it: 10,000,000 bit/s over two views gives
	// 5,000,000 >> 6 = 78125 units for each.
	uint32_t uNumView = uint32_t(std::max<int32_t>(pSettings->NumView, 1));
	pHrd->nal_hrd_parameters_present_flag = 0;
	pHrd->vcl_hrd_parameters_present_flag = 1;
	pHrd->cpb_cnt_minus1[0] = 0;
	// Rates in units of 64 bit/s and sizes of 16 bits; ComputeHrdScale signals what is too
	// small for one unit as the smallest value.
	pSubHrdParam->bit_rate_value_minus1[0] = (rc.uMaxBitRate / uNumView) >> 6;
	ComputeHrdScale(&pSubHrdParam->bit_rate_value_minus1[0], &pHrd->bit_rate_scale);
	pSubHrdParam->cpb_size_value_minus1[0] = uCpbSize >> 4;
	ComputeHrdScale(&pSubHrdParam->cpb_size_value_minus1[0], &pHrd->cpb_size_scale);
	pSubHrdParam->cbr_flag[0] = rc.eRCMode == kRcCbr;
	// Minus-one coding: the delay fields in the timing SEI messages are 32 bits wide, so whatever
	// writes those messages must use the same widths.
	pHrd->initial_cpb_removal_delay_length_minus1 = 31;
	pHrd->au_cpb_removal_delay_length_minus1 = 31;
	pHrd->dpb_output_delay_length_minus1 = 31;
	pHrd->time_offset_length = 0;
	pHrd->low_delay_hrd_flag[0] = 0;
}

void AL_AVC_GenerateSPS(TAvcSps *pSPS, const TEncSettings *pSettings, int iNumRefFrames,
                        uint32_t uCpbSize)
{
	const TEncChanParam &ch = pSettings->tChParam[0];
	// Must come first: fields not assigned below, such as log2_max_frame_num_minus4 when neither
	// of its cases applies, rely on being zero.
	std::memset(pSPS, 0, sizeof *pSPS);

	// The low 8 bits of eProfile are profile_idc and bits 8 to 13 the constraint flags 0 to 5; 66
	// | (1 << 9) means profile 66 with constraint_set1_flag.
	pSPS->profile_idc = uint8_t(ch.eProfile & 0xFF);
	uint8_t *pConstraints[] = {&pSPS->constraint_set0_flag, &pSPS->constraint_set1_flag,
	                           &pSPS->constraint_set2_flag, &pSPS->constraint_set3_flag,
	                           &pSPS->constraint_set4_flag, &pSPS->constraint_set5_flag};
	for (int i = 0; i < 6; i++)
		*pConstraints[i] = (ch.eProfile >> (8 + i)) & 1;
	pSPS->level_idc = ch.uLevel;
	// Has to follow the loop above, which would otherwise overwrite constraint_set3_flag with the
	// profile's own bit.
	if (ch.uLevel == kLevel1b && is_level1b_by_constraint(pSPS->profile_idc)) {
		pSPS->level_idc = kLevel1bAsLevel11;
		pSPS->constraint_set3_flag = 1;
	}
	pSPS->seq_parameter_set_id = 0;

	pSPS->chroma_format_idc = uint8_t(AL_GET_CHROMA_MODE(ch.ePicFormat));
	pSPS->bit_depth_luma_minus8 = uint8_t(AL_GET_BITDEPTH_LUMA(ch.ePicFormat) - 8);
	pSPS->bit_depth_chroma_minus8 = uint8_t(AL_GET_BITDEPTH_CHROMA(ch.ePicFormat) - 8);
	AL_AVC_SelectScalingList(pSPS, pSettings);

	// frame_num wraps at 32 for a pyramid of 15 B pictures, at 1024 with GDR and at 16 otherwise;
	// the pyramid wins when both apply.
	if ((ch.tGopParam.eMode & kGopPyramidal) && ch.tGopParam.uNumB == 15)
		pSPS->log2_max_frame_num_minus4 = 1;
	else if (IsGdrOn(pSettings))
		pSPS->log2_max_frame_num_minus4 = 6;
	pSPS->pic_order_cnt_type = 0;
	// The low four bits hold the log2 of the POC LSB range minus 1, and must be at least 3. A
	// value of 7 gives 4, so the LSB wraps at 2^8 = 256.
	pSPS->log2_max_pic_order_cnt_lsb_minus4 = uint8_t((ch.uSpsParam & 0xF) - 3);
	pSPS->max_num_ref_frames = uint32_t(iNumRefFrames);
	pSPS->frame_mbs_only_flag = 1;
	pSPS->direct_8x8_inference_flag = 1;
	pSPS->vui_parameters_present_flag = 1;
	// uMaxCuSize is passed as a log2 size, 4 for 16x16 macroblocks.
	AL_AVC_SetSpsSize(pSPS, ch.uEncWidth, ch.uEncHeight, ch.uMaxCuSize, ch.ePicFormat,
	                  pSettings->eAspectRatio);

	TVuiParam *pVui = &pSPS->vui_param;
	pVui->video_signal_type_present_flag = 1;
	// 5 is the standard's "unspecified" video format.
	pVui->video_format = 5;
	pVui->video_full_range_flag = 0;
	pVui->colour_description_present_flag = 1;
	pVui->colour_primaries =
	        uint8_t(AL_H273_ColourDescToColourPrimaries(pSettings->eColourDescription));
	pVui->transfer_characteristics = uint8_t(pSettings->eTransferCharacteristics);
	pVui->matrix_coefficients = uint8_t(pSettings->eColourMatrixCoeffs);
	// Chroma sample location is only meaningful for 4:2:0.
	pVui->chroma_loc_info_present_flag = pSPS->chroma_format_idc == kChroma420;

	// Two field ticks per frame.
	pVui->timing_info_present_flag = 1;
	// The frame rate is uFrameRate * 1000 / uClkRatio. A rate of 30 with ratio 1001 gives 60000 /
	// 1001 ticks per second, or about 29.97 frames.
	pVui->num_units_in_tick = ch.tRCParam.uClkRatio;
	pVui->time_scale = uint32_t(ch.tRCParam.uFrameRate) * 2000;
	ReduceFraction(&pVui->time_scale, &pVui->num_units_in_tick);
	pVui->fixed_frame_rate_flag = 0;

	AL_AVC_UpdateHrdParameters(pSPS, pSettings, uCpbSize);
	pVui->pic_struct_present_flag = 1;
	pVui->bitstream_restriction_flag = 0;
}

uint8_t AL_AVC_GeneratePPS(TAvcPps *pPPS, const TEncSettings *pSettings, int iNumRefFrames,
                           const TAvcSps *pSPS)
{
	const TEncChanParam &ch = pSettings->tChParam[0];
	constexpr uint32_t kCabac = 1;
	constexpr uint32_t kConstrainedIntraTool = 1u << 6;
	std::memset(pPPS, 0, sizeof *pPPS);
	pPPS->pic_parameter_set_id = 0;
	pPPS->seq_parameter_set_id = 0;
	pPPS->entropy_coding_mode_flag = ch.eEntropyMode == kCabac;
	pPPS->num_slice_groups_minus1 = 0;
	// A GOP without references still needs a valid default (0 to 31).
	uint8_t uDefaultMinus1 = uint8_t(std::max(iNumRefFrames, 1) - 1);
	// Both lists get the same default: 3 reference frames are stored as 2, and 0 is treated as 1.
	pPPS->num_ref_idx_l0_default_active_minus1 = uDefaultMinus1;
	pPPS->num_ref_idx_l1_default_active_minus1 = uDefaultMinus1;
	// Mode 1 is explicit weighting for P and B slices; mode 2 is implicit, which exists only for B
	// slices, so the P flag stays 0.
	pPPS->weighted_pred_flag = ch.eWPMode == 1;
	pPPS->weighted_bipred_idc = uint8_t(ch.eWPMode);
	pPPS->pic_init_qp_minus26 = 0;
	pPPS->pic_init_qs_minus26 = 0;
	// H.264 limits both chroma QP offsets to -12 to 12.
	pPPS->chroma_qp_index_offset = int8_t(std::clamp<int>(ch.iCbPicQpOffset, -12, 12));
	pPPS->second_chroma_qp_index_offset = int8_t(std::clamp<int>(ch.iCrPicQpOffset, -12, 12));
	pPPS->deblocking_filter_control_present_flag = 1;
	pPPS->constrained_intra_pred_flag = (ch.eEncTools & kConstrainedIntraTool) != 0;
	pPPS->redundant_pic_cnt_present_flag = 0;
	// uMaxTuSize is a log2 size: 2 allows only the 4x4 transform, 3 and above enable 8x8.
	pPPS->transform_8x8_mode_flag = ch.uMaxTuSize > 2;
	// No lists of its own, so the PPS uses those chosen in the SPS.
	pPPS->pic_scaling_matrix_present_flag = 0;
	pPPS->pSPS = pSPS;
	return pPPS->transform_8x8_mode_flag;
}
}
