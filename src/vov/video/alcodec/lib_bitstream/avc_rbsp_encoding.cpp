// The AVC parameter sets and SEI messages in the syntax order of H.264 7.3.2.1, 7.3.2.2, E.1 and
// D.1, behind the AVC table of RBSP writers.
#include <iterator>

#include "src/vov/video/alcodec/lib_bitstream/avc_param_sets.h"
#include "src/vov/video/alcodec/lib_bitstream/rbsp_encoding_ops.h"
#include "src/vov/video/alcodec/lib_bitstream/vui_writer.h"
#include "src/vov/video/alcodec/lib_common/zig_zag.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

constexpr uint8_t kSeiBufferingPeriod = 0;
constexpr uint8_t kSeiPictureTiming = 1;
constexpr uint8_t kSeiRecoveryPoint = 6;

int getCodec()
{
	return 0;
}

void write_scaling_lists(TBitStreamLite *pBS, const TAvcSps *pSps, int iNumLists)
{
	for (int i = 0; i < iNumLists; i++) {
		AL_BitStreamLite_PutU(pBS, 1, pSps->seq_scaling_list_present_flag[i]);
		if (!pSps->seq_scaling_list_present_flag[i])
			continue;
		if (i < 6)
			alcodec::write_scaling_deltas(pBS, pSps->scaling_list_param[0][i],
			                              alcodec::kZigZag4x4.data(), 16, 8);
		else
			alcodec::write_scaling_deltas(pBS, pSps->scaling_list_param[1][(i - 6) * 3],
			                              alcodec::kZigZag8x8.data(), 64, 8);
	}
}

void writeScalingList(TBitStreamLite *pBS, uint8_t bPresent, const TAvcSps *pSps)
{
	if (bPresent)
		write_scaling_lists(pBS, pSps, 8);
}

void writeHrdParam(TBitStreamLite *pBS, const THrdParam *pHrd, const TSubHrdParam *pSubHrd)
{
	AL_Assert(pHrd->cpb_cnt_minus1[0] < 32);
	AL_BitStreamLite_PutUE(pBS, pHrd->cpb_cnt_minus1[0]);
	AL_BitStreamLite_PutU(pBS, 4, pHrd->bit_rate_scale);
	AL_BitStreamLite_PutU(pBS, 4, pHrd->cpb_size_scale);
	for (uint32_t i = 0; i <= pHrd->cpb_cnt_minus1[0]; i++) {
		AL_BitStreamLite_PutUE(pBS, pSubHrd->bit_rate_value_minus1[i]);
		AL_BitStreamLite_PutUE(pBS, pSubHrd->cpb_size_value_minus1[i]);
		AL_BitStreamLite_PutU(pBS, 1, pSubHrd->cbr_flag[i]);
	}
	AL_BitStreamLite_PutU(pBS, 5, pHrd->initial_cpb_removal_delay_length_minus1);
	AL_BitStreamLite_PutU(pBS, 5, pHrd->au_cpb_removal_delay_length_minus1);
	AL_BitStreamLite_PutU(pBS, 5, pHrd->dpb_output_delay_length_minus1);
	AL_BitStreamLite_PutU(pBS, 5, pHrd->time_offset_length);
}

void write_vui(TBitStreamLite *pBS, const TVuiParam *pVui)
{
	alcodec::write_vui_up_to_chroma_loc(pBS, pVui);
	AL_BitStreamLite_PutU(pBS, 1, pVui->timing_info_present_flag);
	if (pVui->timing_info_present_flag) {
		AL_BitStreamLite_PutU(pBS, 32, pVui->num_units_in_tick);
		AL_BitStreamLite_PutU(pBS, 32, pVui->time_scale);
		AL_BitStreamLite_PutU(pBS, 1, pVui->fixed_frame_rate_flag);
	}
	const THrdParam *pHrd = &pVui->hrd_param;
	AL_BitStreamLite_PutU(pBS, 1, pHrd->nal_hrd_parameters_present_flag);
	if (pHrd->nal_hrd_parameters_present_flag)
		writeHrdParam(pBS, pHrd, &pHrd->nal_sub_hrd_param);
	AL_BitStreamLite_PutU(pBS, 1, pHrd->vcl_hrd_parameters_present_flag);
	if (pHrd->vcl_hrd_parameters_present_flag)
		writeHrdParam(pBS, pHrd, &pHrd->vcl_sub_hrd_param);
	if (pHrd->nal_hrd_parameters_present_flag || pHrd->vcl_hrd_parameters_present_flag)
		AL_BitStreamLite_PutU(pBS, 1, pHrd->low_delay_hrd_flag[0]);
	AL_BitStreamLite_PutU(pBS, 1, pVui->pic_struct_present_flag);
	AL_Assert(pVui->bitstream_restriction_flag == 0);
	AL_BitStreamLite_PutU(pBS, 1, pVui->bitstream_restriction_flag);
}

void writeSpsData(TBitStreamLite *pBS, const AL_TSps *pSpsUnion, int)
{
	const TAvcSps *pSps = &pSpsUnion->AvcSPS;
	AL_BitStreamLite_PutU(pBS, 8, pSps->profile_idc);
	AL_BitStreamLite_PutU(pBS, 1, pSps->constraint_set0_flag);
	AL_BitStreamLite_PutU(pBS, 1, pSps->constraint_set1_flag);
	AL_BitStreamLite_PutU(pBS, 1, pSps->constraint_set2_flag);
	AL_BitStreamLite_PutU(pBS, 1, pSps->constraint_set3_flag);
	AL_BitStreamLite_PutU(pBS, 1, pSps->constraint_set4_flag);
	AL_BitStreamLite_PutU(pBS, 1, pSps->constraint_set5_flag);
	AL_BitStreamLite_PutU(pBS, 2, 0); // reserved_zero_2bits
	AL_BitStreamLite_PutU(pBS, 8, pSps->level_idc);
	AL_BitStreamLite_PutUE(pBS, pSps->seq_parameter_set_id);
	if (AL_AVC_SpsHasChromaInfo(pSps->profile_idc)) {
		AL_Assert(pSps->chroma_format_idc != 3);
		AL_BitStreamLite_PutUE(pBS, pSps->chroma_format_idc);
		AL_BitStreamLite_PutUE(pBS, pSps->bit_depth_luma_minus8);
		AL_BitStreamLite_PutUE(pBS, pSps->bit_depth_chroma_minus8);
		AL_BitStreamLite_PutU(pBS, 1, pSps->qpprime_y_zero_transform_bypass_flag);
		AL_BitStreamLite_PutU(pBS, 1, pSps->seq_scaling_matrix_present_flag);
		writeScalingList(pBS, pSps->seq_scaling_matrix_present_flag, pSps);
	}
	AL_BitStreamLite_PutUE(pBS, pSps->log2_max_frame_num_minus4);
	AL_Assert(pSps->pic_order_cnt_type != 1);
	AL_BitStreamLite_PutUE(pBS, pSps->pic_order_cnt_type);
	if (pSps->pic_order_cnt_type == 0)
		AL_BitStreamLite_PutUE(pBS, pSps->log2_max_pic_order_cnt_lsb_minus4);
	AL_BitStreamLite_PutUE(pBS, pSps->max_num_ref_frames);
	AL_BitStreamLite_PutU(pBS, 1, pSps->gaps_in_frame_num_value_allowed_flag);
	AL_BitStreamLite_PutUE(pBS, pSps->pic_width_in_mbs_minus1);
	AL_BitStreamLite_PutUE(pBS, pSps->pic_height_in_map_units_minus1);
	AL_BitStreamLite_PutU(pBS, 1, pSps->frame_mbs_only_flag);
	if (!pSps->frame_mbs_only_flag)
		AL_BitStreamLite_PutU(pBS, 1, pSps->mb_adaptive_frame_field_flag);
	AL_BitStreamLite_PutU(pBS, 1, pSps->direct_8x8_inference_flag);
	AL_BitStreamLite_PutU(pBS, 1, pSps->frame_cropping_flag);
	if (pSps->frame_cropping_flag) {
		AL_BitStreamLite_PutUE(pBS, pSps->frame_crop_left_offset);
		AL_BitStreamLite_PutUE(pBS, pSps->frame_crop_right_offset);
		AL_BitStreamLite_PutUE(pBS, pSps->frame_crop_top_offset);
		AL_BitStreamLite_PutUE(pBS, pSps->frame_crop_bottom_offset);
	}
	AL_BitStreamLite_PutU(pBS, 1, pSps->vui_parameters_present_flag);
	if (pSps->vui_parameters_present_flag)
		write_vui(pBS, &pSps->vui_param);
	AL_RbspEncoding_CloseRbsp(pBS);
}

void writePps(TBitStreamLite *pBS, const AL_TPps *pPpsUnion)
{
	const TAvcPps *pPps = &pPpsUnion->AvcPPS;
	AL_BitStreamLite_PutUE(pBS, pPps->pic_parameter_set_id);
	AL_BitStreamLite_PutUE(pBS, pPps->seq_parameter_set_id);
	AL_BitStreamLite_PutU(pBS, 1, pPps->entropy_coding_mode_flag);
	AL_BitStreamLite_PutU(pBS, 1, pPps->bottom_field_pic_order_in_frame_present_flag);
	AL_Assert(pPps->num_slice_groups_minus1 == 0);
	AL_BitStreamLite_PutUE(pBS, pPps->num_slice_groups_minus1);
	AL_BitStreamLite_PutUE(pBS, pPps->num_ref_idx_l0_default_active_minus1);
	AL_BitStreamLite_PutUE(pBS, pPps->num_ref_idx_l1_default_active_minus1);
	AL_BitStreamLite_PutU(pBS, 1, pPps->weighted_pred_flag);
	AL_BitStreamLite_PutU(pBS, 2, pPps->weighted_bipred_idc);
	AL_BitStreamLite_PutSE(pBS, pPps->pic_init_qp_minus26);
	AL_BitStreamLite_PutSE(pBS, pPps->pic_init_qs_minus26);
	AL_Assert(pPps->chroma_qp_index_offset >= -12 && pPps->chroma_qp_index_offset <= 12);
	AL_BitStreamLite_PutSE(pBS, pPps->chroma_qp_index_offset);
	AL_BitStreamLite_PutU(pBS, 1, pPps->deblocking_filter_control_present_flag);
	AL_BitStreamLite_PutU(pBS, 1, pPps->constrained_intra_pred_flag);
	AL_BitStreamLite_PutU(pBS, 1, pPps->redundant_pic_cnt_present_flag);
	if (pPps->transform_8x8_mode_flag ||
	    pPps->chroma_qp_index_offset != pPps->second_chroma_qp_index_offset) {
		AL_Assert(pPps->second_chroma_qp_index_offset >= -12 &&
		          pPps->second_chroma_qp_index_offset <= 12);
		AL_Assert(pPps->pSPS != ((void *)0));
		AL_BitStreamLite_PutU(pBS, 1, pPps->transform_8x8_mode_flag);
		AL_BitStreamLite_PutU(pBS, 1, pPps->pic_scaling_matrix_present_flag);
		if (pPps->pic_scaling_matrix_present_flag)
			write_scaling_lists(pBS, pPps->pSPS, 6 + 2 * pPps->transform_8x8_mode_flag);
		AL_BitStreamLite_PutSE(pBS, pPps->second_chroma_qp_index_offset);
	}
	AL_RbspEncoding_CloseRbsp(pBS);
}

void write_initial_delays(TBitStreamLite *pBS, const THrdParam *pHrd, uint32_t uDelay,
                          uint32_t uOffset)
{
	uint8_t iBits = pHrd->initial_cpb_removal_delay_length_minus1 + 1;
	for (uint32_t i = 0; i <= pHrd->cpb_cnt_minus1[0]; i++) {
		AL_BitStreamLite_PutU(pBS, iBits, uDelay);
		AL_BitStreamLite_PutU(pBS, iBits, uOffset);
	}
}

void writeSeiBufferingPeriod(TBitStreamLite *pBS, const AL_TSps *pSpsUnion,
                             uint32_t uInitialCpbRemovalDelay, uint32_t uOffset)
{
	const TAvcSps *pSps = &pSpsUnion->AvcSPS;
	const THrdParam *pHrd = &pSps->vui_param.hrd_param;
	alcodec::SeiMessage message(pBS, kSeiBufferingPeriod);
	AL_BitStreamLite_PutUE(pBS, pSps->seq_parameter_set_id);
	if (pHrd->nal_hrd_parameters_present_flag)
		write_initial_delays(pBS, pHrd, uInitialCpbRemovalDelay, uOffset);
	if (pHrd->vcl_hrd_parameters_present_flag)
		write_initial_delays(pBS, pHrd, uInitialCpbRemovalDelay, uOffset);
}

void writeSeiRecoveryPoint(TBitStreamLite *pBS, int iRecoveryFrameCount)
{
	alcodec::SeiMessage message(pBS, kSeiRecoveryPoint);
	AL_BitStreamLite_PutUE(pBS, uint32_t(iRecoveryFrameCount));
	AL_BitStreamLite_PutU(pBS, 1, 1); // exact_match_flag
	AL_BitStreamLite_PutU(pBS, 1, 0); // broken_link_flag
	AL_BitStreamLite_PutU(pBS, 2, 0); // changing_slice_group_idc
}

void writeSeiPictureTiming(TBitStreamLite *pBS, const AL_TSps *pSpsUnion, uint32_t uCpbRemovalDelay,
                           uint32_t uDpbOutputDelay, int iPicStruct)
{
	const TAvcSps *pSps = &pSpsUnion->AvcSPS;
	const THrdParam *pHrd = &pSps->vui_param.hrd_param;
	alcodec::SeiMessage message(pBS, kSeiPictureTiming);
	if (pHrd->nal_hrd_parameters_present_flag || pHrd->vcl_hrd_parameters_present_flag) {
		AL_BitStreamLite_PutU(pBS, pHrd->au_cpb_removal_delay_length_minus1 + 1,
		                      uCpbRemovalDelay);
		AL_BitStreamLite_PutU(pBS, pHrd->dpb_output_delay_length_minus1 + 1,
		                      uDpbOutputDelay);
	}
	if (pSps->vui_param.pic_struct_present_flag) {
		// NumClockTS of H.264 Table D-1.
		constexpr uint8_t kNumClockTS[] = {1, 1, 1, 2, 2, 3, 3, 2, 3};
		AL_Assert(iPicStruct <= 8 && iPicStruct >= 0);
		AL_BitStreamLite_PutU(pBS, 4, uint32_t(iPicStruct));
		for (int i = 0; i < kNumClockTS[iPicStruct]; i++)
			AL_BitStreamLite_PutU(pBS, 1, 0); // clock_timestamp_flag
	}
}

constexpr TRbspEncodingOps kAvcRbspEncodingOps = {
        getCodec,
        AL_RbspEncoding_WriteAUD,
        nullptr,
        writeSpsData,
        writePps,
        nullptr,
        writeSeiBufferingPeriod,
        writeSeiRecoveryPoint,
        writeSeiPictureTiming,
        AL_RbspEncoding_WriteMasteringDisplayColourVolume,
        nullptr,
        AL_RbspEncoding_WriteUserDataUnregistered,
};

} // namespace

extern "C" uint8_t AL_AVC_SpsHasChromaInfo(uint8_t profile_idc)
{
	constexpr uint8_t kProfiles[] = {44, 83, 86, 100, 110, 118, 122, 128, 244};
	for (uint8_t p : kProfiles)
		if (p == profile_idc)
			return 1;
	return 0;
}

extern "C" const TRbspEncodingOps *AL_GetAvcRbspWriter(void)
{
	return &kAvcRbspEncodingOps;
}
