// The HEVC parameter sets and SEI messages in the syntax order of H.265 7.3.2-7.3.4, 7.3.7, E.2
// and D.2, behind the HEVC table of RBSP writers.
#include "src/vov/video/alcodec/lib_bitstream/hevc_rbsp_encoding.h"

#include "src/vov/video/alcodec/lib_bitstream/rbsp_encoding_ops.h"
#include "src/vov/video/alcodec/lib_bitstream/vui_writer.h"
#include "src/vov/video/alcodec/lib_common/zig_zag.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

constexpr uint8_t kSeiBufferingPeriod = 0;
constexpr uint8_t kSeiPictureTiming = 1;
constexpr uint8_t kSeiRecoveryPoint = 6;
constexpr uint8_t kSeiActiveParameterSets = 129;
constexpr uint8_t kSeiContentLightLevel = 144;
constexpr uint8_t kProfileRext = 4;
constexpr uint8_t kProfileMain10 = 2;

int getCodec()
{
	return 1;
}

// A delay field of LENGTH bits: the counters the field carries wrap at its length.
void put_delay(TBitStreamLite *pBS, int iLength, uint32_t uValue)
{
	if (iLength < 32)
		uValue &= (1u << iLength) - 1;
	AL_BitStreamLite_PutU(pBS, uint8_t(iLength), uValue);
}

void put_zeros(TBitStreamLite *pBS, int iBits)
{
	for (; iBits > 32; iBits -= 32)
		AL_BitStreamLite_PutU(pBS, 32, 0);
	AL_BitStreamLite_PutU(pBS, uint8_t(iBits), 0);
}

// The 43 constraint bits and the bit after them, as the profile lays them out.
void write_general_constraints(TBitStreamLite *pBS, const TProfileTierLevel *pPTL)
{
	uint8_t idc = pPTL->general_profile_idc;
	if (idc == kProfileRext || pPTL->general_profile_compatibility_flag[kProfileRext]) {
		AL_BitStreamLite_PutU(pBS, 1, pPTL->general_max_12bit_constraint_flag);
		AL_BitStreamLite_PutU(pBS, 1, pPTL->general_max_10bit_constraint_flag);
		AL_BitStreamLite_PutU(pBS, 1, pPTL->general_max_8bit_constraint_flag);
		AL_BitStreamLite_PutU(pBS, 1, pPTL->general_max_422chroma_constraint_flag);
		AL_BitStreamLite_PutU(pBS, 1, pPTL->general_max_420chroma_constraint_flag);
		AL_BitStreamLite_PutU(pBS, 1, pPTL->general_max_monochrome_constraint_flag);
		AL_BitStreamLite_PutU(pBS, 1, pPTL->general_intra_constraint_flag);
		AL_BitStreamLite_PutU(pBS, 1, pPTL->general_one_picture_only_constraint_flag);
		AL_BitStreamLite_PutU(pBS, 1, pPTL->general_lower_bit_rate_constraint_flag);
		put_zeros(pBS, 34);
	} else if (idc == kProfileMain10 ||
	           pPTL->general_profile_compatibility_flag[kProfileMain10]) {
		put_zeros(pBS, 7);
		AL_BitStreamLite_PutU(pBS, 1, pPTL->general_one_picture_only_constraint_flag);
		put_zeros(pBS, 35);
	} else {
		put_zeros(pBS, 43);
	}
	AL_BitStreamLite_PutU(pBS, 1, pPTL->general_inbld_flag);
}

void writeProfileTierLevel(TBitStreamLite *pBS, const TProfileTierLevel *pPTL,
                           int iMaxSubLayersMinus1)
{
	AL_BitStreamLite_PutU(pBS, 2, pPTL->general_profile_space);
	AL_BitStreamLite_PutU(pBS, 1, pPTL->general_tier_flag);
	AL_BitStreamLite_PutU(pBS, 5, pPTL->general_profile_idc);
	for (uint8_t flag : pPTL->general_profile_compatibility_flag)
		AL_BitStreamLite_PutU(pBS, 1, flag);
	AL_BitStreamLite_PutU(pBS, 1, pPTL->general_progressive_source_flag);
	AL_BitStreamLite_PutU(pBS, 1, pPTL->general_interlaced_source_flag);
	AL_BitStreamLite_PutU(pBS, 1, pPTL->general_non_packed_constraint_flag);
	AL_BitStreamLite_PutU(pBS, 1, pPTL->general_frame_only_constraint_flag);
	write_general_constraints(pBS, pPTL);
	AL_BitStreamLite_PutU(pBS, 8, pPTL->general_level_idc);
	for (int i = 0; i < iMaxSubLayersMinus1; i++) {
		// The records carry no sub-layer profiles: only levels.
		AL_Assert(pPTL->sub_layer_profile_present_flag[i] == 0);
		AL_BitStreamLite_PutU(pBS, 1, 0);
		AL_BitStreamLite_PutU(pBS, 1, pPTL->sub_layer_level_present_flag[i]);
	}
	if (iMaxSubLayersMinus1 > 0)
		put_zeros(pBS, 2 * (8 - iMaxSubLayersMinus1));
	for (int i = 0; i < iMaxSubLayersMinus1; i++)
		if (pPTL->sub_layer_level_present_flag[i])
			AL_BitStreamLite_PutU(pBS, 8, pPTL->sub_layer_level_idc[i]);
}

void write_ordering_info(TBitStreamLite *pBS, uint8_t bPresent, int iMaxSubLayersMinus1,
                         const uint8_t *pDecPicBuffering, const uint8_t *pNumReorder,
                         const uint32_t *pLatency)
{
	AL_BitStreamLite_PutU(pBS, 1, bPresent);
	for (int i = bPresent ? 0 : iMaxSubLayersMinus1; i <= iMaxSubLayersMinus1; i++) {
		AL_BitStreamLite_PutUE(pBS, pDecPicBuffering[i]);
		AL_BitStreamLite_PutUE(pBS, pNumReorder[i]);
		AL_BitStreamLite_PutUE(pBS, pLatency[i]);
	}
}

void writeVps(TBitStreamLite *pBS, const THevcVps *pVps)
{
	AL_BitStreamLite_PutU(pBS, 4, pVps->vps_video_parameter_set_id);
	AL_BitStreamLite_PutU(pBS, 1, pVps->vps_base_layer_internal_flag);
	AL_BitStreamLite_PutU(pBS, 1, pVps->vps_base_layer_available_flag);
	AL_BitStreamLite_PutU(pBS, 6, pVps->vps_max_layers_minus1);
	AL_BitStreamLite_PutU(pBS, 3, pVps->vps_max_sub_layers_minus1);
	AL_BitStreamLite_PutU(pBS, 1, pVps->vps_temporal_id_nesting_flag);
	AL_BitStreamLite_PutU(pBS, 16, 0xFFFF); // vps_reserved_0xffff_16bits
	writeProfileTierLevel(pBS, &pVps->profile_tier_level, pVps->vps_max_sub_layers_minus1);
	write_ordering_info(pBS, pVps->vps_sub_layer_ordering_info_present_flag,
	                    pVps->vps_max_sub_layers_minus1, pVps->vps_max_dec_pic_buffering_minus1,
	                    pVps->vps_max_num_reorder_pics, pVps->vps_max_latency_increase_plus1);
	AL_BitStreamLite_PutU(pBS, 6, pVps->vps_max_layer_id);
	// One layer set, layer 0, whose layers are implied.
	AL_Assert(pVps->vps_num_layer_sets_minus1 == 0);
	AL_BitStreamLite_PutUE(pBS, pVps->vps_num_layer_sets_minus1);
	AL_BitStreamLite_PutU(pBS, 1, pVps->vps_timing_info_present_flag);
	if (pVps->vps_timing_info_present_flag) {
		AL_BitStreamLite_PutU(pBS, 32, pVps->vps_num_units_in_tick);
		AL_BitStreamLite_PutU(pBS, 32, pVps->vps_time_scale);
		AL_BitStreamLite_PutU(pBS, 1, pVps->vps_poc_proportional_to_timing_flag);
		if (pVps->vps_poc_proportional_to_timing_flag)
			AL_BitStreamLite_PutUE(pBS, pVps->vps_num_ticks_poc_diff_one_minus1);
		AL_BitStreamLite_PutUE(pBS, 0); // vps_num_hrd_parameters
	}
	AL_BitStreamLite_PutU(pBS, 1, pVps->vps_extension_flag);
	AL_RbspEncoding_CloseRbsp(pBS);
}

void writeStRefPicSet(TBitStreamLite *pBS, const TStRefPicSet *pRefPicSet, int iIdx)
{
	if (iIdx != 0)
		AL_BitStreamLite_PutU(pBS, 1, pRefPicSet->inter_ref_pic_set_prediction_flag);
	AL_Assert(pRefPicSet->inter_ref_pic_set_prediction_flag == 0);
	AL_BitStreamLite_PutUE(pBS, pRefPicSet->num_negative_pics);
	AL_BitStreamLite_PutUE(pBS, pRefPicSet->num_positive_pics);
	for (int i = 0; i < pRefPicSet->num_negative_pics; i++) {
		AL_BitStreamLite_PutUE(pBS, pRefPicSet->delta_poc_s0_minus1[i]);
		AL_BitStreamLite_PutU(pBS, 1, pRefPicSet->used_by_curr_pic_s0_flag[i]);
	}
	for (int i = 0; i < pRefPicSet->num_positive_pics; i++) {
		AL_BitStreamLite_PutUE(pBS, pRefPicSet->delta_poc_s1_minus1[i]);
		AL_BitStreamLite_PutU(pBS, 1, pRefPicSet->used_by_curr_pic_s1_flag[i]);
	}
}

void write_scaling_list_data(TBitStreamLite *pBS, const THevcScalingList *pSL)
{
	for (int size = 0; size < 4; size++)
		for (int matrix = 0; matrix < 6; matrix += size == 3 ? 3 : 1) {
			AL_BitStreamLite_PutU(pBS, 1,
			                      pSL->scaling_list_pred_mode_flag[size][matrix]);
			if (!pSL->scaling_list_pred_mode_flag[size][matrix]) {
				AL_BitStreamLite_PutUE(
				        pBS, pSL->scaling_list_pred_matrix_id_delta[size][matrix]);
				continue;
			}
			int iStart = 8;
			if (size > 1) {
				int iDc = pSL->DcCoeff[size == 2 ? matrix : 6 + matrix / 3];
				AL_BitStreamLite_PutSE(pBS, iDc - 8); // scaling_list_dc_coef_minus8
				iStart = iDc;
			}
			if (size == 0)
				alcodec::write_scaling_deltas(pBS, pSL->ScalingList[size][matrix],
				                              alcodec::kUpRightDiag4x4.data(), 16,
				                              iStart);
			else
				alcodec::write_scaling_deltas(pBS, pSL->ScalingList[size][matrix],
				                              alcodec::kUpRightDiag8x8.data(), 64,
				                              iStart);
		}
}

void writeSubLayerHrdParameters(TBitStreamLite *pBS, const THrdParam *pHrd,
                                const TSubHrdParam *pSub, int iSubLayer)
{
	for (uint32_t i = 0; i <= pHrd->cpb_cnt_minus1[iSubLayer]; i++) {
		AL_BitStreamLite_PutUE(pBS, pSub->bit_rate_value_minus1[i]);
		AL_BitStreamLite_PutUE(pBS, pSub->cpb_size_value_minus1[i]);
		if (pHrd->sub_pic_hrd_params_present_flag) {
			AL_BitStreamLite_PutUE(pBS, pSub->cpb_size_du_value_minus1[i]);
			AL_BitStreamLite_PutUE(pBS, pSub->bit_rate_du_value_minus1[i]);
		}
		AL_BitStreamLite_PutU(pBS, 1, pSub->cbr_flag[i]);
	}
}

void writeHrdParameters(TBitStreamLite *pBS, const THrdParam *pHrd, int iMaxSubLayersMinus1)
{
	AL_BitStreamLite_PutU(pBS, 1, pHrd->nal_hrd_parameters_present_flag);
	AL_BitStreamLite_PutU(pBS, 1, pHrd->vcl_hrd_parameters_present_flag);
	if (pHrd->nal_hrd_parameters_present_flag || pHrd->vcl_hrd_parameters_present_flag) {
		AL_BitStreamLite_PutU(pBS, 1, pHrd->sub_pic_hrd_params_present_flag);
		if (pHrd->sub_pic_hrd_params_present_flag) {
			AL_BitStreamLite_PutU(pBS, 8, pHrd->tick_divisor_minus2);
			AL_BitStreamLite_PutU(pBS, 5,
			                      pHrd->du_cpb_removal_delay_increment_length_minus1);
			AL_BitStreamLite_PutU(pBS, 1,
			                      pHrd->sub_pic_cpb_params_in_pic_timing_sei_flag);
			AL_BitStreamLite_PutU(pBS, 5, pHrd->dpb_output_delay_du_length_minus1);
		}
		AL_BitStreamLite_PutU(pBS, 4, pHrd->bit_rate_scale);
		AL_BitStreamLite_PutU(pBS, 4, pHrd->cpb_size_scale);
		if (pHrd->sub_pic_hrd_params_present_flag)
			AL_BitStreamLite_PutU(pBS, 4, pHrd->cpb_size_du_scale);
		AL_BitStreamLite_PutU(pBS, 5, pHrd->initial_cpb_removal_delay_length_minus1);
		AL_BitStreamLite_PutU(pBS, 5, pHrd->au_cpb_removal_delay_length_minus1);
		AL_BitStreamLite_PutU(pBS, 5, pHrd->dpb_output_delay_length_minus1);
	}
	for (int i = 0; i <= iMaxSubLayersMinus1; i++) {
		AL_BitStreamLite_PutU(pBS, 1, pHrd->fixed_pic_rate_general_flag[i]);
		// Inferred 1 when the general flag is set.
		bool bWithinCvs = pHrd->fixed_pic_rate_general_flag[i] ||
		                  pHrd->fixed_pic_rate_within_cvs_flag[i];
		if (!pHrd->fixed_pic_rate_general_flag[i])
			AL_BitStreamLite_PutU(pBS, 1, pHrd->fixed_pic_rate_within_cvs_flag[i]);
		if (bWithinCvs)
			AL_BitStreamLite_PutUE(pBS, pHrd->elemental_duration_in_tc_minus1[i]);
		else
			AL_BitStreamLite_PutU(pBS, 1, pHrd->low_delay_hrd_flag[i]);
		if (!pHrd->low_delay_hrd_flag[i]) {
			AL_Assert(pHrd->cpb_cnt_minus1[i] < 32);
			AL_BitStreamLite_PutUE(pBS, pHrd->cpb_cnt_minus1[i]);
		}
		if (pHrd->nal_hrd_parameters_present_flag)
			writeSubLayerHrdParameters(pBS, pHrd, &pHrd->nal_sub_hrd_param, i);
		if (pHrd->vcl_hrd_parameters_present_flag)
			writeSubLayerHrdParameters(pBS, pHrd, &pHrd->vcl_sub_hrd_param, i);
	}
}

void writeVui(TBitStreamLite *pBS, const TVuiParam *pVui, int iMaxSubLayersMinus1)
{
	AL_Assert(pVui->overscan_info_present_flag == 0);
	alcodec::write_vui_up_to_chroma_loc(pBS, pVui);
	AL_BitStreamLite_PutU(pBS, 1, pVui->neutral_chroma_indication_flag);
	AL_BitStreamLite_PutU(pBS, 1, pVui->field_seq_flag);
	AL_BitStreamLite_PutU(pBS, 1, pVui->frame_field_info_present_flag);
	AL_BitStreamLite_PutU(pBS, 1, pVui->default_display_window_flag);
	if (pVui->default_display_window_flag) {
		AL_BitStreamLite_PutUE(pBS, pVui->def_disp_win_left_offset);
		AL_BitStreamLite_PutUE(pBS, pVui->def_disp_win_right_offset);
		AL_BitStreamLite_PutUE(pBS, pVui->def_disp_win_top_offset);
		AL_BitStreamLite_PutUE(pBS, pVui->def_disp_win_bottom_offset);
	}
	AL_BitStreamLite_PutU(pBS, 1, pVui->timing_info_present_flag);
	if (pVui->timing_info_present_flag) {
		AL_BitStreamLite_PutU(pBS, 32, pVui->num_units_in_tick);
		AL_BitStreamLite_PutU(pBS, 32, pVui->time_scale);
		AL_BitStreamLite_PutU(pBS, 1, pVui->vui_poc_proportional_to_timing_flag);
		if (pVui->vui_poc_proportional_to_timing_flag)
			AL_BitStreamLite_PutUE(pBS, pVui->vui_num_ticks_poc_diff_one_minus1);
		AL_BitStreamLite_PutU(pBS, 1, pVui->hrd_parameters_present_flag);
		if (pVui->hrd_parameters_present_flag)
			writeHrdParameters(pBS, &pVui->hrd_param, iMaxSubLayersMinus1);
	}
	AL_BitStreamLite_PutU(pBS, 1, pVui->bitstream_restriction_flag);
	if (pVui->bitstream_restriction_flag) {
		AL_BitStreamLite_PutU(pBS, 1, pVui->tiles_fixed_structure_flag);
		AL_BitStreamLite_PutU(pBS, 1, pVui->motion_vectors_over_pic_boundaries_flag);
		AL_BitStreamLite_PutU(pBS, 1, pVui->restricted_ref_pic_lists_flag);
		AL_BitStreamLite_PutUE(pBS, pVui->min_spatial_segmentation_idc);
		AL_BitStreamLite_PutUE(pBS, pVui->max_bytes_per_pic_denom);
		AL_BitStreamLite_PutUE(pBS, pVui->max_bits_per_min_cu_denom);
		AL_BitStreamLite_PutUE(pBS, pVui->log2_max_mv_length_horizontal);
		AL_BitStreamLite_PutUE(pBS, pVui->log2_max_mv_length_vertical);
	}
}

void writeSpsData(TBitStreamLite *pBS, const AL_TSps *pSpsUnion, int iLayerId)
{
	const THevcSps *pSps = &pSpsUnion->HevcSPS;
	AL_BitStreamLite_PutU(pBS, 4, pSps->sps_video_parameter_set_id);
	// A layer other than 0 may take the multilayer form, which leaves to the VPS the
	// sub-layers, the profile, the picture format and the ordering.
	bool bMultiLayer = iLayerId != 0 && pSps->sps_ext_or_max_sub_layers_minus1 == 7;
	AL_BitStreamLite_PutU(pBS, 3,
	                      iLayerId == 0 ? pSps->sps_max_sub_layers_minus1
	                                    : pSps->sps_ext_or_max_sub_layers_minus1);
	if (!bMultiLayer) {
		AL_BitStreamLite_PutU(pBS, 1, pSps->sps_temporal_id_nesting_flag);
		writeProfileTierLevel(pBS, &pSps->profile_tier_level,
		                      pSps->sps_max_sub_layers_minus1);
	}
	AL_BitStreamLite_PutUE(pBS, pSps->sps_seq_parameter_set_id);
	if (bMultiLayer) {
		AL_BitStreamLite_PutU(pBS, 1, pSps->update_rep_format_flag);
		if (pSps->update_rep_format_flag)
			AL_BitStreamLite_PutU(pBS, 8, pSps->sps_rep_format_idx);
	} else {
		AL_Assert(pSps->chroma_format_idc != 3);
		AL_BitStreamLite_PutUE(pBS, pSps->chroma_format_idc);
		AL_BitStreamLite_PutUE(pBS, pSps->pic_width_in_luma_samples);
		AL_BitStreamLite_PutUE(pBS, pSps->pic_height_in_luma_samples);
		AL_BitStreamLite_PutU(pBS, 1, pSps->conformance_window_flag);
		if (pSps->conformance_window_flag) {
			AL_BitStreamLite_PutUE(pBS, pSps->conf_win_left_offset);
			AL_BitStreamLite_PutUE(pBS, pSps->conf_win_right_offset);
			AL_BitStreamLite_PutUE(pBS, pSps->conf_win_top_offset);
			AL_BitStreamLite_PutUE(pBS, pSps->conf_win_bottom_offset);
		}
		AL_BitStreamLite_PutUE(pBS, pSps->bit_depth_luma_minus8);
		AL_BitStreamLite_PutUE(pBS, pSps->bit_depth_chroma_minus8);
	}
	AL_BitStreamLite_PutUE(pBS, pSps->log2_max_slice_pic_order_cnt_lsb_minus4);
	if (!bMultiLayer)
		write_ordering_info(
		        pBS, pSps->sps_sub_layer_ordering_info_present_flag,
		        pSps->sps_max_sub_layers_minus1, pSps->sps_max_dec_pic_buffering_minus1,
		        pSps->sps_max_num_reorder_pics, pSps->sps_max_latency_increase_plus1);
	AL_BitStreamLite_PutUE(pBS, pSps->log2_min_luma_coding_block_size_minus3);
	AL_BitStreamLite_PutUE(pBS, pSps->log2_diff_max_min_luma_coding_block_size);
	AL_BitStreamLite_PutUE(pBS, pSps->log2_min_luma_transform_block_size_minus2);
	AL_BitStreamLite_PutUE(pBS, pSps->log2_diff_max_min_luma_transform_block_size);
	AL_BitStreamLite_PutUE(pBS, pSps->max_transform_hierarchy_depth_inter);
	AL_BitStreamLite_PutUE(pBS, pSps->max_transform_hierarchy_depth_intra);
	AL_BitStreamLite_PutU(pBS, 1, pSps->scaling_list_enabled_flag);
	if (pSps->scaling_list_enabled_flag) {
		if (bMultiLayer)
			AL_BitStreamLite_PutU(pBS, 1, pSps->sps_infer_scaling_list_flag);
		if (bMultiLayer && pSps->sps_infer_scaling_list_flag) {
			AL_BitStreamLite_PutU(pBS, 6, pSps->sps_scaling_list_ref_layer_id);
		} else {
			AL_BitStreamLite_PutU(pBS, 1, pSps->sps_scaling_list_data_present_flag);
			if (pSps->sps_scaling_list_data_present_flag)
				write_scaling_list_data(pBS, &pSps->scaling_list_param);
		}
	}
	AL_BitStreamLite_PutU(pBS, 1, pSps->amp_enabled_flag);
	AL_BitStreamLite_PutU(pBS, 1, pSps->sample_adaptive_offset_enabled_flag);
	AL_BitStreamLite_PutU(pBS, 1, pSps->pcm_enabled_flag);
	if (pSps->pcm_enabled_flag) {
		AL_BitStreamLite_PutU(pBS, 4, pSps->pcm_sample_bit_depth_luma_minus1);
		AL_BitStreamLite_PutU(pBS, 4, pSps->pcm_sample_bit_depth_chroma_minus1);
		AL_BitStreamLite_PutUE(pBS, pSps->log2_min_pcm_luma_coding_block_size_minus3);
		AL_BitStreamLite_PutUE(pBS, pSps->log2_diff_max_min_pcm_luma_coding_block_size);
		AL_BitStreamLite_PutU(pBS, 1, pSps->pcm_loop_filter_disabled_flag);
	}
	AL_BitStreamLite_PutUE(pBS, pSps->num_short_term_ref_pic_sets);
	for (int i = 0; i < pSps->num_short_term_ref_pic_sets; i++)
		writeStRefPicSet(pBS, &pSps->short_term_ref_pic_set[i], i);
	AL_BitStreamLite_PutU(pBS, 1, pSps->long_term_ref_pics_present_flag);
	if (pSps->long_term_ref_pics_present_flag) {
		AL_Assert(pSps->num_long_term_ref_pics_sps == 0);
		AL_BitStreamLite_PutUE(pBS, pSps->num_long_term_ref_pics_sps);
	}
	AL_BitStreamLite_PutU(pBS, 1, pSps->sps_temporal_mvp_enabled_flag);
	AL_BitStreamLite_PutU(pBS, 1, pSps->strong_intra_smoothing_enabled_flag);
	AL_BitStreamLite_PutU(pBS, 1, pSps->vui_parameters_present_flag);
	if (pSps->vui_parameters_present_flag)
		writeVui(pBS, &pSps->vui_param, pSps->sps_max_sub_layers_minus1);
	AL_BitStreamLite_PutU(pBS, 1, pSps->sps_extension_present_flag);
	if (pSps->sps_extension_present_flag) {
		// Only the multilayer extension has a body here.
		AL_Assert(!pSps->sps_range_extension_flag && !pSps->sps_3d_extension_flag &&
		          !pSps->sps_scc_extension_flag && !pSps->sps_extension_4bits);
		AL_BitStreamLite_PutU(pBS, 1, pSps->sps_range_extension_flag);
		AL_BitStreamLite_PutU(pBS, 1, pSps->sps_multilayer_extension_flag);
		AL_BitStreamLite_PutU(pBS, 1, pSps->sps_3d_extension_flag);
		AL_BitStreamLite_PutU(pBS, 1, pSps->sps_scc_extension_flag);
		AL_BitStreamLite_PutU(pBS, 4, pSps->sps_extension_4bits);
		if (pSps->sps_multilayer_extension_flag)
			AL_BitStreamLite_PutU(pBS, 1, pSps->inter_view_mv_vert_constraint_flag);
	}
	AL_RbspEncoding_CloseRbsp(pBS);
}

void writePpsData(TBitStreamLite *pBS, const AL_TPps *pPpsUnion)
{
	const THevcPps *pPps = &pPpsUnion->HevcPPS;
	AL_BitStreamLite_PutUE(pBS, pPps->pps_pic_parameter_set_id);
	AL_BitStreamLite_PutUE(pBS, pPps->pps_seq_parameter_set_id);
	AL_BitStreamLite_PutU(pBS, 1, pPps->dependent_slice_segments_enabled_flag);
	AL_BitStreamLite_PutU(pBS, 1, pPps->output_flag_present_flag);
	AL_BitStreamLite_PutU(pBS, 3, 0); // num_extra_slice_header_bits
	AL_BitStreamLite_PutU(pBS, 1, pPps->sign_data_hiding_enabled_flag);
	AL_BitStreamLite_PutU(pBS, 1, pPps->cabac_init_present_flag);
	AL_BitStreamLite_PutUE(pBS, pPps->num_ref_idx_l0_default_active_minus1);
	AL_BitStreamLite_PutUE(pBS, pPps->num_ref_idx_l1_default_active_minus1);
	AL_BitStreamLite_PutSE(pBS, pPps->init_qp_minus26);
	AL_BitStreamLite_PutU(pBS, 1, pPps->constrained_intra_pred_flag);
	AL_BitStreamLite_PutU(pBS, 1, pPps->transform_skip_enabled_flag);
	AL_BitStreamLite_PutU(pBS, 1, pPps->cu_qp_delta_enabled_flag);
	if (pPps->cu_qp_delta_enabled_flag)
		AL_BitStreamLite_PutUE(pBS, pPps->diff_cu_qp_delta_depth);
	AL_BitStreamLite_PutSE(pBS, pPps->pps_cb_qp_offset);
	AL_BitStreamLite_PutSE(pBS, pPps->pps_cr_qp_offset);
	AL_BitStreamLite_PutU(pBS, 1, pPps->pps_slice_chroma_qp_offsets_present_flag);
	AL_BitStreamLite_PutU(pBS, 1, pPps->weighted_pred_flag);
	AL_BitStreamLite_PutU(pBS, 1, pPps->weighted_bipred_flag);
	AL_BitStreamLite_PutU(pBS, 1, pPps->transquant_bypass_enabled_flag);
	AL_BitStreamLite_PutU(pBS, 1, pPps->tiles_enabled_flag);
	AL_BitStreamLite_PutU(pBS, 1, pPps->entropy_coding_sync_enabled_flag);
	if (pPps->tiles_enabled_flag) {
		AL_Assert(pPps->num_tile_columns_minus1 < AL_MAX_TILE_COLUMNS &&
		          pPps->num_tile_rows_minus1 < AL_MAX_TILE_ROWS);
		AL_BitStreamLite_PutUE(pBS, pPps->num_tile_columns_minus1);
		AL_BitStreamLite_PutUE(pBS, pPps->num_tile_rows_minus1);
		AL_BitStreamLite_PutU(pBS, 1, 0); // uniform_spacing_flag
		for (int i = 0; i < pPps->num_tile_columns_minus1; i++)
			AL_BitStreamLite_PutUE(pBS, pPps->column_width[i] - 1u);
		for (int i = 0; i < pPps->num_tile_rows_minus1; i++)
			AL_BitStreamLite_PutUE(pBS, pPps->row_height[i] - 1u);
		AL_BitStreamLite_PutU(pBS, 1, pPps->loop_filter_across_tiles_enabled_flag);
	}
	AL_BitStreamLite_PutU(pBS, 1, pPps->pps_loop_filter_across_slices_enabled_flag);
	AL_BitStreamLite_PutU(pBS, 1, pPps->deblocking_filter_control_present_flag);
	if (pPps->deblocking_filter_control_present_flag) {
		AL_BitStreamLite_PutU(pBS, 1, pPps->deblocking_filter_override_enabled_flag);
		AL_BitStreamLite_PutU(pBS, 1, pPps->pps_deblocking_filter_disabled_flag);
		if (!pPps->pps_deblocking_filter_disabled_flag) {
			AL_BitStreamLite_PutSE(pBS, pPps->pps_beta_offset_div2);
			AL_BitStreamLite_PutSE(pBS, pPps->pps_tc_offset_div2);
		}
	}
	AL_Assert(pPps->pps_scaling_list_data_present_flag == 0);
	AL_BitStreamLite_PutU(pBS, 1, pPps->pps_scaling_list_data_present_flag);
	AL_BitStreamLite_PutU(pBS, 1, pPps->lists_modification_present_flag);
	AL_BitStreamLite_PutUE(pBS, pPps->log2_parallel_merge_level_minus2);
	AL_BitStreamLite_PutU(pBS, 1, 0); // slice_segment_header_extension_present_flag
	AL_BitStreamLite_PutU(pBS, 1, pPps->pps_extension_present_flag);
	if (pPps->pps_extension_present_flag) {
		// The extension flags follow the present flag; the multilayer extension's body has
		// nothing to say: no POC reset, lists of its own, no reference offsets, no colour
		// mapping.
		AL_Assert(!pPps->pps_range_extension_flag && !pPps->pps_3d_extension_flag &&
		          !pPps->pps_scc_extension_flag && !pPps->pps_extension_4bits);
		AL_BitStreamLite_PutU(pBS, 1, pPps->pps_range_extension_flag);
		AL_BitStreamLite_PutU(pBS, 1, pPps->pps_multilayer_extension_flag);
		AL_BitStreamLite_PutU(pBS, 1, pPps->pps_3d_extension_flag);
		AL_BitStreamLite_PutU(pBS, 1, pPps->pps_scc_extension_flag);
		AL_BitStreamLite_PutU(pBS, 4, pPps->pps_extension_4bits);
		if (pPps->pps_multilayer_extension_flag) {
			AL_BitStreamLite_PutU(pBS, 1, 0); // poc_reset_info_present_flag
			AL_BitStreamLite_PutU(pBS, 1, 0); // pps_infer_scaling_list_flag
			AL_BitStreamLite_PutUE(pBS, 0);   // num_ref_loc_offsets
			AL_BitStreamLite_PutU(pBS, 1, 0); // colour_mapping_enabled_flag
		}
	}
	AL_RbspEncoding_CloseRbsp(pBS);
}

void writeSeiActiveParameterSets(TBitStreamLite *pBS, const THevcVps *pVps,
                                 const AL_TSps *pSpsUnion)
{
	{
		alcodec::SeiMessage message(pBS, kSeiActiveParameterSets);
		AL_BitStreamLite_PutU(pBS, 4, pVps->vps_video_parameter_set_id);
		AL_BitStreamLite_PutU(pBS, 1, 0); // self_contained_cvs_flag
		AL_BitStreamLite_PutU(pBS, 1, 1); // no_parameter_set_update_flag
		AL_BitStreamLite_PutUE(pBS, 0);   // num_sps_ids_minus1
		AL_BitStreamLite_PutUE(pBS, pSpsUnion->HevcSPS.sps_seq_parameter_set_id);
		for (int i = pVps->vps_base_layer_internal_flag; i <= pVps->vps_max_layers_minus1;
		     i++)
			AL_BitStreamLite_PutUE(pBS, 0); // layer_sps_idx
	}
	AL_RbspEncoding_CloseRbsp(pBS);
}

bool has_hrd(const TVuiParam *pVui)
{
	return pVui->hrd_parameters_present_flag &&
	       (pVui->hrd_param.nal_hrd_parameters_present_flag ||
	        pVui->hrd_param.vcl_hrd_parameters_present_flag);
}

void write_initial_delays(TBitStreamLite *pBS, const THrdParam *pHrd, uint32_t uDelay,
                          uint32_t uOffset)
{
	int iBits = pHrd->initial_cpb_removal_delay_length_minus1 + 1;
	for (uint32_t i = 0; i <= pHrd->cpb_cnt_minus1[0]; i++) {
		put_delay(pBS, iBits, uDelay);
		put_delay(pBS, iBits, uOffset);
		if (pHrd->sub_pic_hrd_params_present_flag) {
			put_delay(pBS, iBits, uDelay);
			put_delay(pBS, iBits, uOffset);
		}
	}
}

void writeSeiBufferingPeriodHevc(TBitStreamLite *pBS, const AL_TSps *pSpsUnion,
                                 uint32_t uInitialCpbRemovalDelay, uint32_t uOffset)
{
	const THevcSps *pSps = &pSpsUnion->HevcSPS;
	const TVuiParam *pVui = &pSps->vui_param;
	const THrdParam *pHrd = &pVui->hrd_param;
	alcodec::SeiMessage message(pBS, kSeiBufferingPeriod);
	AL_BitStreamLite_PutUE(pBS, pSps->sps_seq_parameter_set_id);
	if (!pHrd->sub_pic_hrd_params_present_flag)
		AL_BitStreamLite_PutU(pBS, 1, 0); // irap_cpb_params_present_flag
	AL_BitStreamLite_PutU(pBS, 1, 0);         // concatenation_flag
	// au_cpb_removal_delay_delta_minus1; its length is inferred 24 bits without an HRD.
	int iDeltaBits = has_hrd(pVui) ? pHrd->au_cpb_removal_delay_length_minus1 + 1 : 24;
	AL_BitStreamLite_PutU(pBS, uint8_t(iDeltaBits), 0);
	if (has_hrd(pVui) && pHrd->nal_hrd_parameters_present_flag)
		write_initial_delays(pBS, pHrd, uInitialCpbRemovalDelay, uOffset);
	if (has_hrd(pVui) && pHrd->vcl_hrd_parameters_present_flag)
		write_initial_delays(pBS, pHrd, uInitialCpbRemovalDelay, uOffset);
}

void writeSeiRecoveryPointHevc(TBitStreamLite *pBS, int iRecoveryPocCount)
{
	alcodec::SeiMessage message(pBS, kSeiRecoveryPoint);
	AL_BitStreamLite_PutSE(pBS, iRecoveryPocCount);
	AL_BitStreamLite_PutU(pBS, 1, 1); // exact_match_flag
	AL_BitStreamLite_PutU(pBS, 1, 0); // broken_link_flag
}

void writeSeiPictureTimingHevc(TBitStreamLite *pBS, const AL_TSps *pSpsUnion,
                               uint32_t uCpbRemovalDelay, uint32_t uDpbOutputDelay, int iPicStruct)
{
	const TVuiParam *pVui = &pSpsUnion->HevcSPS.vui_param;
	const THrdParam *pHrd = &pVui->hrd_param;
	alcodec::SeiMessage message(pBS, kSeiPictureTiming);
	if (pVui->frame_field_info_present_flag) {
		AL_BitStreamLite_PutU(pBS, 4, uint32_t(iPicStruct) & 0xF);
		AL_BitStreamLite_PutU(pBS, 2, 0); // source_scan_type
		AL_BitStreamLite_PutU(pBS, 1, 0); // duplicate_flag
	}
	if (!has_hrd(pVui))
		return;
	// The delays count field ticks; the message counts frames.
	put_delay(pBS, pHrd->au_cpb_removal_delay_length_minus1 + 1, uCpbRemovalDelay / 2);
	put_delay(pBS, pHrd->dpb_output_delay_length_minus1 + 1, uDpbOutputDelay / 2);
	if (!pHrd->sub_pic_hrd_params_present_flag)
		return;
	put_delay(pBS, pHrd->dpb_output_delay_du_length_minus1 + 1, 0); // pic_dpb_output_du_delay
	if (pHrd->sub_pic_cpb_params_in_pic_timing_sei_flag) {
		AL_BitStreamLite_PutUE(pBS, 0);   // num_decoding_units_minus1
		AL_BitStreamLite_PutU(pBS, 1, 0); // du_common_cpb_removal_delay_flag
		AL_BitStreamLite_PutUE(pBS, 0);   // num_nalus_in_du_minus1
	}
}

void writeSeiContentLightLevel(TBitStreamLite *pBS, const TContentLightLevel *pCLL)
{
	alcodec::SeiMessage message(pBS, kSeiContentLightLevel);
	AL_BitStreamLite_PutU(pBS, 16, pCLL->max_content_light_level);
	AL_BitStreamLite_PutU(pBS, 16, pCLL->max_pic_average_light_level);
}

constexpr TRbspEncodingOps kHevcRbspEncodingOps = {
        getCodec,
        AL_RbspEncoding_WriteAUD,
        writeVps,
        writeSpsData,
        writePpsData,
        writeSeiActiveParameterSets,
        writeSeiBufferingPeriodHevc,
        writeSeiRecoveryPointHevc,
        writeSeiPictureTimingHevc,
        AL_RbspEncoding_WriteMasteringDisplayColourVolume,
        writeSeiContentLightLevel,
        AL_RbspEncoding_WriteUserDataUnregistered,
};

} // namespace

extern "C" const TRbspEncodingOps *AL_GetHevcRbspWriter(void)
{
	return &kHevcRbspEncodingOps;
}

extern "C" void AL_HEVC_WriteStRefPicSet(TBitStreamLite *pBS, const TStRefPicSet *pRefPicSet,
                                         int iIdx)
{
	writeStRefPicSet(pBS, pRefPicSet, iIdx);
}
