/* The AVC sequence and picture parameter sets of a layer, one field per syntax element in the
 * standard's order, as the builders fill them and the writers and slice headers read them. */
#ifndef ZERCAM_ALCODEC_AVC_PARAM_SETS_H
#define ZERCAM_ALCODEC_AVC_PARAM_SETS_H

#include <stdint.h>

#include "src/vov/video/alcodec/lib_bitstream/vui_param.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
	uint8_t profile_idc;
	uint8_t constraint_set0_flag;
	uint8_t constraint_set1_flag;
	uint8_t constraint_set2_flag;
	uint8_t constraint_set3_flag;
	uint8_t constraint_set4_flag;
	uint8_t constraint_set5_flag;
	uint8_t level_idc;
	uint8_t seq_parameter_set_id;
	uint8_t chroma_format_idc;
	uint8_t bit_depth_luma_minus8;
	uint8_t bit_depth_chroma_minus8;
	uint8_t qpprime_y_zero_transform_bypass_flag;
	uint8_t seq_scaling_matrix_present_flag;
	/* Lists 0 to 5 the 4x4 intra Y, Cb, Cr and inter Y, Cb, Cr; 6 and 7 the 8x8 intra and inter
	 * Y. */
	uint8_t seq_scaling_list_present_flag[8];
	/* [4x4, 8x8][matrix][raster position]; the 8x8 lists are matrices 0 (intra) and 3 (inter).
	 */
	uint8_t scaling_list_param[2][6][64];
	uint8_t log2_max_frame_num_minus4;
	uint8_t pic_order_cnt_type;
	uint8_t log2_max_pic_order_cnt_lsb_minus4;
	uint32_t max_num_ref_frames;
	uint8_t gaps_in_frame_num_value_allowed_flag;
	uint16_t pic_width_in_mbs_minus1;
	uint16_t pic_height_in_map_units_minus1;
	uint8_t frame_mbs_only_flag;
	uint8_t mb_adaptive_frame_field_flag;
	uint8_t direct_8x8_inference_flag;
	uint8_t frame_cropping_flag;
	uint32_t frame_crop_left_offset;
	uint32_t frame_crop_right_offset;
	uint32_t frame_crop_top_offset;
	uint32_t frame_crop_bottom_offset;
	uint8_t vui_parameters_present_flag;
	TVuiParam vui_param;
} TAvcSps;

typedef struct {
	uint8_t pic_parameter_set_id;
	uint8_t seq_parameter_set_id;
	uint8_t entropy_coding_mode_flag;
	uint8_t bottom_field_pic_order_in_frame_present_flag;
	uint8_t num_slice_groups_minus1;
	uint8_t num_ref_idx_l0_default_active_minus1;
	uint8_t num_ref_idx_l1_default_active_minus1;
	uint8_t weighted_pred_flag;
	uint8_t weighted_bipred_idc;
	int8_t pic_init_qp_minus26;
	int8_t pic_init_qs_minus26;
	int8_t chroma_qp_index_offset;
	int8_t second_chroma_qp_index_offset;
	uint8_t deblocking_filter_control_present_flag;
	uint8_t constrained_intra_pred_flag;
	uint8_t redundant_pic_cnt_present_flag;
	uint8_t transform_8x8_mode_flag;
	uint8_t pic_scaling_matrix_present_flag;
	/* The layer's SPS, whose lists a PPS with its own matrices would carry. */
	const TAvcSps *pSPS;
} TAvcPps;

/* Whether an SPS of PROFILE_IDC carries the chroma format, bit depths and scaling matrices; other
 * profiles decode with flat matrices. */
uint8_t AL_AVC_SpsHasChromaInfo(uint8_t profile_idc);

#ifdef __cplusplus
}
#endif

#endif
