/* The HEVC video parameter set and a layer's sequence and picture parameter sets, one field per
 * syntax element in the standard's order, as the builders fill them and the writers and slice
 * headers read them. */
#ifndef ZERCAM_ALCODEC_HEVC_PARAM_SETS_H
#define ZERCAM_ALCODEC_HEVC_PARAM_SETS_H

#include <stdint.h>

#include "src/vov/video/alcodec/lib_bitstream/vui_param.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AL_MAX_NUM_ST_RPS 64
#define AL_MAX_ST_REF_PICS 16
#define AL_MAX_TILE_COLUMNS 20
#define AL_MAX_TILE_ROWS 22

typedef struct {
	uint8_t general_profile_space;
	uint8_t general_tier_flag;
	uint8_t general_profile_idc;
	uint8_t general_profile_compatibility_flag[32];
	uint8_t general_progressive_source_flag;
	uint8_t general_interlaced_source_flag;
	uint8_t general_non_packed_constraint_flag;
	uint8_t general_frame_only_constraint_flag;
	uint8_t general_max_12bit_constraint_flag;
	uint8_t general_max_10bit_constraint_flag;
	uint8_t general_max_8bit_constraint_flag;
	uint8_t general_max_422chroma_constraint_flag;
	uint8_t general_max_420chroma_constraint_flag;
	uint8_t general_max_monochrome_constraint_flag;
	uint8_t general_intra_constraint_flag;
	uint8_t general_one_picture_only_constraint_flag;
	uint8_t general_lower_bit_rate_constraint_flag;
	uint8_t general_inbld_flag;
	uint8_t general_level_idc;
	uint8_t sub_layer_profile_present_flag[AL_MAX_SUB_LAYER];
	uint8_t sub_layer_level_present_flag[AL_MAX_SUB_LAYER];
	uint8_t sub_layer_level_idc[AL_MAX_SUB_LAYER];
} TProfileTierLevel;

typedef struct {
	uint8_t vps_video_parameter_set_id;
	uint8_t vps_base_layer_internal_flag;
	uint8_t vps_base_layer_available_flag;
	uint8_t vps_max_layers_minus1;
	uint8_t vps_max_sub_layers_minus1;
	uint8_t vps_temporal_id_nesting_flag;
	TProfileTierLevel profile_tier_level;
	uint8_t vps_sub_layer_ordering_info_present_flag;
	uint8_t vps_max_dec_pic_buffering_minus1[AL_MAX_SUB_LAYER];
	uint8_t vps_max_num_reorder_pics[AL_MAX_SUB_LAYER];
	uint32_t vps_max_latency_increase_plus1[AL_MAX_SUB_LAYER];
	uint8_t vps_max_layer_id;
	uint16_t vps_num_layer_sets_minus1;
	uint8_t vps_timing_info_present_flag;
	uint32_t vps_num_units_in_tick;
	uint32_t vps_time_scale;
	uint8_t vps_poc_proportional_to_timing_flag;
	uint32_t vps_num_ticks_poc_diff_one_minus1;
	uint8_t vps_extension_flag;
} THevcVps;

/* A short-term reference picture set without inter-set prediction, as the SPS lists them and a
 * slice header carries its own. */
typedef struct {
	uint8_t inter_ref_pic_set_prediction_flag;
	uint8_t num_negative_pics;
	uint8_t num_positive_pics;
	uint16_t delta_poc_s0_minus1[AL_MAX_ST_REF_PICS];
	uint8_t used_by_curr_pic_s0_flag[AL_MAX_ST_REF_PICS];
	uint16_t delta_poc_s1_minus1[AL_MAX_ST_REF_PICS];
	uint8_t used_by_curr_pic_s1_flag[AL_MAX_ST_REF_PICS];
} TStRefPicSet;

typedef struct {
	uint8_t scaling_list_pred_mode_flag[4][6];
	uint8_t scaling_list_pred_matrix_id_delta[4][6];
	/* [4x4, 8x8, 16x16, 32x32][matrix][raster position of the 4x4 or 8x8 list]; 32x32 uses
	 * matrices 0 and 3. */
	uint8_t ScalingList[4][6][64];
	/* The 16x16 DC values by matrix, then the 32x32 intra and inter ones. */
	uint8_t DcCoeff[8];
} THevcScalingList;

typedef struct {
	uint8_t sps_video_parameter_set_id;
	uint8_t sps_max_sub_layers_minus1;
	/* A layer other than 0: 7 for the multilayer form, which takes the VPS's sub-layers. */
	uint8_t sps_ext_or_max_sub_layers_minus1;
	uint8_t sps_temporal_id_nesting_flag;
	TProfileTierLevel profile_tier_level;
	uint8_t sps_seq_parameter_set_id;
	/* The multilayer form: the representation format comes from the VPS. */
	uint8_t update_rep_format_flag;
	uint8_t sps_rep_format_idx;
	uint8_t chroma_format_idc;
	uint8_t separate_colour_plane_flag;
	uint16_t pic_width_in_luma_samples;
	uint16_t pic_height_in_luma_samples;
	uint8_t conformance_window_flag;
	uint16_t conf_win_left_offset;
	uint16_t conf_win_right_offset;
	uint16_t conf_win_top_offset;
	uint16_t conf_win_bottom_offset;
	uint8_t bit_depth_luma_minus8;
	uint8_t bit_depth_chroma_minus8;
	uint8_t log2_max_slice_pic_order_cnt_lsb_minus4;
	uint8_t sps_sub_layer_ordering_info_present_flag;
	uint8_t sps_max_dec_pic_buffering_minus1[AL_MAX_SUB_LAYER];
	uint8_t sps_max_num_reorder_pics[AL_MAX_SUB_LAYER];
	uint32_t sps_max_latency_increase_plus1[AL_MAX_SUB_LAYER];
	uint8_t log2_min_luma_coding_block_size_minus3;
	uint8_t log2_diff_max_min_luma_coding_block_size;
	uint8_t log2_min_luma_transform_block_size_minus2;
	uint8_t log2_diff_max_min_luma_transform_block_size;
	uint8_t max_transform_hierarchy_depth_inter;
	uint8_t max_transform_hierarchy_depth_intra;
	uint8_t scaling_list_enabled_flag;
	/* The multilayer form: the lists of a reference layer. */
	uint8_t sps_infer_scaling_list_flag;
	uint8_t sps_scaling_list_ref_layer_id;
	uint8_t sps_scaling_list_data_present_flag;
	THevcScalingList scaling_list_param;
	uint8_t amp_enabled_flag;
	uint8_t sample_adaptive_offset_enabled_flag;
	uint8_t pcm_enabled_flag;
	uint8_t pcm_sample_bit_depth_luma_minus1;
	uint8_t pcm_sample_bit_depth_chroma_minus1;
	uint8_t log2_min_pcm_luma_coding_block_size_minus3;
	uint8_t log2_diff_max_min_pcm_luma_coding_block_size;
	uint8_t pcm_loop_filter_disabled_flag;
	uint8_t num_short_term_ref_pic_sets;
	TStRefPicSet short_term_ref_pic_set[AL_MAX_NUM_ST_RPS];
	uint8_t long_term_ref_pics_present_flag;
	uint8_t num_long_term_ref_pics_sps;
	uint8_t sps_temporal_mvp_enabled_flag;
	uint8_t strong_intra_smoothing_enabled_flag;
	uint8_t vui_parameters_present_flag;
	TVuiParam vui_param;
	uint8_t sps_extension_present_flag;
	uint8_t sps_range_extension_flag;
	uint8_t sps_multilayer_extension_flag;
	uint8_t sps_3d_extension_flag;
	uint8_t sps_scc_extension_flag;
	uint8_t sps_extension_4bits;
	uint8_t inter_view_mv_vert_constraint_flag;
} THevcSps;

typedef struct {
	uint8_t pps_pic_parameter_set_id;
	uint8_t pps_seq_parameter_set_id;
	uint8_t dependent_slice_segments_enabled_flag;
	uint8_t output_flag_present_flag;
	uint8_t num_extra_slice_header_bits;
	uint8_t sign_data_hiding_enabled_flag;
	uint8_t cabac_init_present_flag;
	uint8_t num_ref_idx_l0_default_active_minus1;
	uint8_t num_ref_idx_l1_default_active_minus1;
	int8_t init_qp_minus26;
	uint8_t constrained_intra_pred_flag;
	uint8_t transform_skip_enabled_flag;
	uint8_t cu_qp_delta_enabled_flag;
	uint8_t diff_cu_qp_delta_depth;
	int8_t pps_cb_qp_offset;
	int8_t pps_cr_qp_offset;
	uint8_t pps_slice_chroma_qp_offsets_present_flag;
	uint8_t weighted_pred_flag;
	uint8_t weighted_bipred_flag;
	uint8_t transquant_bypass_enabled_flag;
	uint8_t tiles_enabled_flag;
	uint8_t entropy_coding_sync_enabled_flag;
	uint8_t num_tile_columns_minus1;
	uint8_t num_tile_rows_minus1;
	uint8_t uniform_spacing_flag;
	/* In CTBs; the last column and row take the rest of the picture. */
	uint16_t column_width[AL_MAX_TILE_COLUMNS];
	uint16_t row_height[AL_MAX_TILE_ROWS];
	uint8_t loop_filter_across_tiles_enabled_flag;
	uint8_t pps_loop_filter_across_slices_enabled_flag;
	uint8_t deblocking_filter_control_present_flag;
	uint8_t deblocking_filter_override_enabled_flag;
	uint8_t pps_deblocking_filter_disabled_flag;
	int8_t pps_beta_offset_div2;
	int8_t pps_tc_offset_div2;
	uint8_t pps_scaling_list_data_present_flag;
	uint8_t lists_modification_present_flag;
	uint8_t log2_parallel_merge_level_minus2;
	uint8_t slice_segment_header_extension_present_flag;
	uint8_t pps_extension_present_flag;
	uint8_t pps_range_extension_flag;
	uint8_t pps_multilayer_extension_flag;
	uint8_t pps_3d_extension_flag;
	uint8_t pps_scc_extension_flag;
	uint8_t pps_extension_4bits;
	/* The layer's SPS, which slice headers read beside the PPS. */
	const THevcSps *pSPS;
} THevcPps;

#ifdef __cplusplus
}
#endif

#endif
