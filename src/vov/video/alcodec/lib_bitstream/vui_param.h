/* The video usability information both codecs carry in their sequence parameter sets, with the
 * hypothetical reference decoder parameters inside it. AVC uses entry 0 of the per-sub-layer
 * arrays; the HEVC-only fields stay 0 in an AVC record. */
#ifndef ZERCAM_ALCODEC_VUI_PARAM_H
#define ZERCAM_ALCODEC_VUI_PARAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AL_MAX_NUM_CPB 32
#define AL_MAX_SUB_LAYER 8

/* One value set (NAL or VCL) of the reference decoder; the DU values are HEVC's. */
typedef struct {
	uint32_t bit_rate_value_minus1[AL_MAX_NUM_CPB];
	uint32_t cpb_size_value_minus1[AL_MAX_NUM_CPB];
	uint32_t cpb_size_du_value_minus1[AL_MAX_NUM_CPB];
	uint32_t bit_rate_du_value_minus1[AL_MAX_NUM_CPB];
	uint8_t cbr_flag[AL_MAX_NUM_CPB];
} TSubHrdParam;

typedef struct {
	uint8_t nal_hrd_parameters_present_flag;
	uint8_t vcl_hrd_parameters_present_flag;
	uint8_t sub_pic_hrd_params_present_flag;
	uint8_t tick_divisor_minus2;
	uint8_t du_cpb_removal_delay_increment_length_minus1;
	uint8_t sub_pic_cpb_params_in_pic_timing_sei_flag;
	uint8_t dpb_output_delay_du_length_minus1;
	uint8_t bit_rate_scale;
	uint8_t cpb_size_scale;
	uint8_t cpb_size_du_scale;
	uint8_t initial_cpb_removal_delay_length_minus1;
	/* AVC's cpb_removal_delay_length_minus1. */
	uint8_t au_cpb_removal_delay_length_minus1;
	uint8_t dpb_output_delay_length_minus1;
	uint8_t time_offset_length;
	uint8_t fixed_pic_rate_general_flag[AL_MAX_SUB_LAYER];
	uint8_t fixed_pic_rate_within_cvs_flag[AL_MAX_SUB_LAYER];
	uint32_t elemental_duration_in_tc_minus1[AL_MAX_SUB_LAYER];
	uint8_t low_delay_hrd_flag[AL_MAX_SUB_LAYER];
	uint32_t cpb_cnt_minus1[AL_MAX_SUB_LAYER];
	TSubHrdParam nal_sub_hrd_param;
	TSubHrdParam vcl_sub_hrd_param;
} THrdParam;

typedef struct {
	uint8_t aspect_ratio_info_present_flag;
	uint8_t aspect_ratio_idc;
	uint16_t sar_width;
	uint16_t sar_height;
	uint8_t overscan_info_present_flag;
	uint8_t overscan_appropriate_flag;
	uint8_t video_signal_type_present_flag;
	uint8_t video_format;
	uint8_t video_full_range_flag;
	uint8_t colour_description_present_flag;
	uint8_t colour_primaries;
	uint8_t transfer_characteristics;
	uint8_t matrix_coefficients;
	uint8_t chroma_loc_info_present_flag;
	uint8_t chroma_sample_loc_type_top_field;
	uint8_t chroma_sample_loc_type_bottom_field;
	/* HEVC only, up to the HRD. */
	uint8_t neutral_chroma_indication_flag;
	uint8_t field_seq_flag;
	uint8_t frame_field_info_present_flag;
	uint8_t default_display_window_flag;
	uint32_t def_disp_win_left_offset;
	uint32_t def_disp_win_right_offset;
	uint32_t def_disp_win_top_offset;
	uint32_t def_disp_win_bottom_offset;
	uint8_t timing_info_present_flag;
	uint32_t num_units_in_tick;
	uint32_t time_scale;
	uint8_t fixed_frame_rate_flag;
	uint8_t vui_poc_proportional_to_timing_flag;
	uint32_t vui_num_ticks_poc_diff_one_minus1;
	uint8_t hrd_parameters_present_flag;
	THrdParam hrd_param;
	uint8_t pic_struct_present_flag;
	uint8_t bitstream_restriction_flag;
	/* HEVC's bitstream restriction. */
	uint8_t tiles_fixed_structure_flag;
	uint8_t motion_vectors_over_pic_boundaries_flag;
	uint8_t restricted_ref_pic_lists_flag;
	uint32_t min_spatial_segmentation_idc;
	uint8_t max_bytes_per_pic_denom;
	uint8_t max_bits_per_min_cu_denom;
	uint8_t log2_max_mv_length_horizontal;
	uint8_t log2_max_mv_length_vertical;
} TVuiParam;

#ifdef __cplusplus
}
#endif

#endif
