// H.264's SPS, PPS and SEI syntax (7.3.2.1.1, 7.3.2.2, E.1.1, E.1.2, D.1), with the value ranges
// of their semantics.
#include <string>

#include "tests/vov/video/alcodec/support/header_trace.h"
#include "tests/vov/video/alcodec/support/header_trace_reader.h"
#include "tests/vov/video/alcodec/support/header_trace_sei.h"

namespace alcodec_test {

namespace {

// 2^32 - 2, the upper end of the 32-bit ue(v) ranges; int64_t holds it without wrapping.
constexpr int64_t kMaxUe32 = 4294967294;

// Profiles whose SPS carries the chroma format, bit depths and scaling lists after its id. A wrong
// answer here would shift every element read afterwards.
bool has_chroma_info(int64_t profile_idc)
{
	for (int64_t p : {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135})
		if (p == profile_idc)
			return true;
	return false;
}

// H.264 7.3.2.1.1.1: the list in zig-zag order as "ScalingList[i]".
void scaling_list(TraceReader &r, int i, int size)
{
	std::string name = "ScalingList[" + std::to_string(i) + "]";
	int64_t last = 8, next = 8;
	for (int j = 0; j < size; j++) {
		// Once next is 0 no more deltas are coded and the rest of the list repeats last. With last
		// = 16 and delta = -16, next becomes 0 and 16 is noted up to the end.
		if (next != 0) {
			int64_t delta = r.se("delta_scale", -128, 127);
			// Adding 256 keeps the operand of % positive, as last is at least 1 and delta at least
			// -128: 8 - 10 + 256 = 254.
			next = (last + delta + 256) % 256;
			// A zero at the first coefficient selects the default matrix. The trace then holds the
			// flag but no coefficients for this list.
			if (j == 0 && next == 0) {
				r.note("UseDefaultScalingMatrixFlag[" + std::to_string(i) + "]", 1);
				return;
			}
		}
		last = next == 0 ? last : next;
		// The same name is added once per coefficient, so Trace::all() gives the list back in
		// coded order.
		r.note(name, last);
	}
}

void scaling_lists(TraceReader &r, const std::string &flag, int count)
{
	// Lists 0 to 5 are 4x4 with 16 coefficients, later ones 8x8 with 64. A list whose flag is 0
	// leaves just that flag in the trace; no fallback list is filled in.
	for (int i = 0; i < count; i++)
		if (r.flag(flag + "[" + std::to_string(i) + "]"))
			scaling_list(r, i, i < 6 ? 16 : 64);
}

// The prefix keeps the NAL and VCL parameters apart in the trace. The SEI functions look them up
// by the same prefixed names.
void hrd_parameters(TraceReader &r, const std::string &prefix)
{
	int64_t cpb_cnt_minus1 = r.ue(prefix + "cpb_cnt_minus1", 0, 31);
	r.u(prefix + "bit_rate_scale", 4);
	r.u(prefix + "cpb_size_scale", 4);
	// The bound is inclusive because the count is coded minus 1: a value of 0 still reads one
	// entry.
	for (int64_t i = 0; i <= cpb_cnt_minus1; i++) {
		r.ue(prefix + "bit_rate_value_minus1", 0, kMaxUe32);
		r.ue(prefix + "cpb_size_value_minus1", 0, kMaxUe32);
		r.flag(prefix + "cbr_flag");
	}
	r.u(prefix + "initial_cpb_removal_delay_length_minus1", 5);
	r.u(prefix + "cpb_removal_delay_length_minus1", 5);
	r.u(prefix + "dpb_output_delay_length_minus1", 5);
	r.u(prefix + "time_offset_length", 5);
}

void vui_parameters(TraceReader &r)
{
	// aspect_ratio_idc is read only if the flag is set, and 255 (Extended_SAR) means that an
	// explicit ratio follows.
	if (r.flag("aspect_ratio_info_present_flag") && r.u("aspect_ratio_idc", 8) == 255) {
		r.u("sar_width", 16);
		r.u("sar_height", 16);
	}
	if (r.flag("overscan_info_present_flag"))
		r.flag("overscan_appropriate_flag");
	if (r.flag("video_signal_type_present_flag")) {
		r.u("video_format", 3);
		r.flag("video_full_range_flag");
		if (r.flag("colour_description_present_flag")) {
			r.u("colour_primaries", 8);
			r.u("transfer_characteristics", 8);
			r.u("matrix_coefficients", 8);
		}
	}
	if (r.flag("chroma_loc_info_present_flag")) {
		r.ue("chroma_sample_loc_type_top_field", 0, 5);
		r.ue("chroma_sample_loc_type_bottom_field", 0, 5);
	}
	if (r.flag("timing_info_present_flag")) {
		// The explicit range is there to reject 0, which the two-argument form of u() would
		// accept.
		r.u("num_units_in_tick", 32, 1, 0xFFFFFFFF);
		r.u("time_scale", 32, 1, 0xFFFFFFFF);
		r.flag("fixed_frame_rate_flag");
	}
	int64_t nal = r.flag("nal_hrd_parameters_present_flag");
	if (nal)
		hrd_parameters(r, "nal_hrd.");
	int64_t vcl = r.flag("vcl_hrd_parameters_present_flag");
	if (vcl)
		hrd_parameters(r, "vcl_hrd.");
	// Coded once for both HRDs, hence the two flags are kept until here.
	if (nal || vcl)
		r.flag("low_delay_hrd_flag");
	r.flag("pic_struct_present_flag");
	if (r.flag("bitstream_restriction_flag")) {
		r.flag("motion_vectors_over_pic_boundaries_flag");
		r.ue("max_bytes_per_pic_denom", 0, 16);
		r.ue("max_bits_per_mb_denom", 0, 16);
		r.ue("log2_max_mv_length_horizontal", 0, 15);
		r.ue("log2_max_mv_length_vertical", 0, 15);
		r.ue("max_num_reorder_frames", 0, 16);
		r.ue("max_dec_frame_buffering", 0, 16);
	}
}

// The HRD whose delays the SEI messages carry: NAL or VCL, with their lengths.
void initial_delays(TraceReader &r, const Trace &sps, const std::string &prefix)
{
	// The length is coded minus 1: 23 in the SPS means fields of 24 bits.
	int bits = int(sps[prefix + "initial_cpb_removal_delay_length_minus1"]) + 1;
	for (int64_t i = 0; i <= sps[prefix + "cpb_cnt_minus1"]; i++) {
		// A removal delay of 0 is rejected, while the offset below may be 0. For 24 bits the delay
		// runs from 1 to 16777215.
		r.u("initial_cpb_removal_delay", bits, 1, (int64_t(1) << bits) - 1);
		r.u("initial_cpb_removal_delay_offset", bits);
	}
}

void buffering_period(TraceReader &r, const Trace &sps)
{
	r.ue("seq_parameter_set_id", 0, 31);
	// hrd_parameters() reads cpb_cnt_minus1 first and without condition, so its presence tells
	// that the SPS has this HRD. NAL delays precede VCL delays.
	if (sps.has("nal_hrd.cpb_cnt_minus1"))
		initial_delays(r, sps, "nal_hrd.");
	if (sps.has("vcl_hrd.cpb_cnt_minus1"))
		initial_delays(r, sps, "vcl_hrd.");
}

void pic_timing(TraceReader &r, const Trace &sps)
{
	// The delays are coded once even if both HRDs exist; the NAL lengths are then used. With
	// neither HRD no delay is read.
	std::string hrd = sps.has("nal_hrd.cpb_cnt_minus1")   ? "nal_hrd."
	                  : sps.has("vcl_hrd.cpb_cnt_minus1") ? "vcl_hrd."
	                                                      : "";
	if (!hrd.empty()) {
		r.u("cpb_removal_delay", int(sps[hrd + "cpb_removal_delay_length_minus1"]) + 1);
		r.u("dpb_output_delay", int(sps[hrd + "dpb_output_delay_length_minus1"]) + 1);
	}
	// has() must come first: an SPS without VUI lacks the flag, and operator[] would throw.
	if (sps.has("pic_struct_present_flag") && sps["pic_struct_present_flag"]) {
		constexpr int kNumClockTS[] = {1, 1, 1, 2, 2, 3, 3, 2, 3};
		// The range 0 to 8 also keeps the index within the nine entries of kNumClockTS. A
		// pic_struct of 5, for instance, is followed by three flags.
		int64_t pic_struct = r.u("pic_struct", 4, 0, 8);
		for (int i = 0; i < kNumClockTS[pic_struct]; i++)
			if (r.flag("clock_timestamp_flag"))
				throw ParseError("clock timestamps are not traced");
	}
}

void recovery_point(TraceReader &r, const Trace &sps)
{
	// A coded 0 gives 1 << 4 = 16, so recovery_frame_cnt may go from 0 to 15.
	int64_t max_frame_num = int64_t(1) << (sps["log2_max_frame_num_minus4"] + 4);
	r.ue("recovery_frame_cnt", 0, max_frame_num - 1);
	r.flag("exact_match_flag");
	r.flag("broken_link_flag");
	r.u("changing_slice_group_idc", 2, 0, 2);
}

} // namespace

// The span has to start behind the NAL unit header, as its first eight bits are taken as
// profile_idc.
Trace trace_avc_sps(std::span<const uint8_t> rbsp)
{
	TraceReader r(rbsp);
	int64_t profile_idc = r.u("profile_idc", 8);
	for (int i = 0; i < 6; i++)
		r.flag("constraint_set" + std::to_string(i) + "_flag");
	r.u("reserved_zero_2bits", 2, 0, 0);
	r.u("level_idc", 8);
	r.ue("seq_parameter_set_id", 0, 31);
	// Profiles that do not code the format are 4:2:0.
	int64_t chroma_format_idc = 1;
	if (has_chroma_info(profile_idc)) {
		chroma_format_idc = r.ue("chroma_format_idc", 0, 3);
		if (chroma_format_idc == 3)
			r.flag("separate_colour_plane_flag");
		r.ue("bit_depth_luma_minus8", 0, 6);
		r.ue("bit_depth_chroma_minus8", 0, 6);
		r.flag("qpprime_y_zero_transform_bypass_flag");
		if (r.flag("seq_scaling_matrix_present_flag"))
			scaling_lists(r, "seq_scaling_list_present_flag",
			              chroma_format_idc != 3 ? 8 : 12);
	}
	// Noted for every profile, unlike chroma_format_idc, so trace_avc_pps() can look it up without
	// asking has().
	r.note("ChromaArrayType", chroma_format_idc);
	r.ue("log2_max_frame_num_minus4", 0, 12);
	int64_t poc_type = r.ue("pic_order_cnt_type", 0, 2);
	// Type 2 adds no elements of its own, so it needs no branch.
	if (poc_type == 0)
		r.ue("log2_max_pic_order_cnt_lsb_minus4", 0, 12);
	else if (poc_type == 1)
		throw ParseError("pic_order_cnt_type 1 is not traced");
	r.ue("max_num_ref_frames", 0, 16);
	r.flag("gaps_in_frame_num_value_allowed_flag");
	r.ue("pic_width_in_mbs_minus1", 0, 1055);
	r.ue("pic_height_in_map_units_minus1", 0, 1055);
	if (!r.flag("frame_mbs_only_flag"))
		r.flag("mb_adaptive_frame_field_flag");
	r.flag("direct_8x8_inference_flag");
	if (r.flag("frame_cropping_flag")) {
		r.ue("frame_crop_left_offset", 0, kMaxUe32);
		r.ue("frame_crop_right_offset", 0, kMaxUe32);
		r.ue("frame_crop_top_offset", 0, kMaxUe32);
		r.ue("frame_crop_bottom_offset", 0, kMaxUe32);
	}
	if (r.flag("vui_parameters_present_flag"))
		vui_parameters(r);
	// Demands that the RBSP ends exactly here, which also exposes an element read with the wrong
	// length.
	r.trailing_bits();
	return r.trace();
}

// The SPS must be the one this PPS refers to: it sets the lower QP bound and the number of scaling
// lists.
Trace trace_avc_pps(std::span<const uint8_t> rbsp, const Trace &sps)
{
	TraceReader r(rbsp);
	r.ue("pic_parameter_set_id", 0, 255);
	r.ue("seq_parameter_set_id", 0, 31);
	r.flag("entropy_coding_mode_flag");
	r.flag("bottom_field_pic_order_in_frame_present_flag");
	if (r.ue("num_slice_groups_minus1", 0, 7) != 0)
		throw ParseError("slice groups are not traced");
	r.ue("num_ref_idx_l0_default_active_minus1", 0, 31);
	r.ue("num_ref_idx_l1_default_active_minus1", 0, 31);
	r.flag("weighted_pred_flag");
	r.u("weighted_bipred_idc", 2, 0, 2);
	// Each bit above 8 lowers the QP minimum by 6: for 10-bit luma the bound is -26 - 12 = -38.
	// Profiles without the element have 8 bits.
	int64_t qp_bd_offset =
	        6 * (sps.has("bit_depth_luma_minus8") ? sps["bit_depth_luma_minus8"] : 0);
	r.se("pic_init_qp_minus26", -26 - qp_bd_offset, 25);
	r.se("pic_init_qs_minus26", -26, 25);
	r.se("chroma_qp_index_offset", -12, 12);
	r.flag("deblocking_filter_control_present_flag");
	r.flag("constrained_intra_pred_flag");
	r.flag("redundant_pic_cnt_present_flag");
	// The last elements are optional and no flag announces them; whatever lies before the stop bit
	// tells that they are there.
	if (r.more_rbsp_data()) {
		int64_t transform_8x8 = r.flag("transform_8x8_mode_flag");
		// Six 4x4 lists, and with the 8x8 transform two more, or six more for 4:4:4: 6, 8 or 12 in
		// all.
		if (r.flag("pic_scaling_matrix_present_flag"))
			scaling_lists(r, "pic_scaling_list_present_flag",
			              6 + (sps["ChromaArrayType"] != 3 ? 2 : 6) *
			                              int(transform_8x8));
		r.se("second_chroma_qp_index_offset", -12, 12);
	}
	r.trailing_bits();
	return r.trace();
}

std::vector<SeiMessageTrace> trace_avc_sei(std::span<const uint8_t> rbsp, const Trace &sps)
{
	return trace_sei_messages(rbsp, [&](int64_t type, TraceReader &r) {
		switch (type) {
		case 0:
			return buffering_period(r, sps);
		case 1:
			return pic_timing(r, sps);
		case 5:
			return trace_user_data_unregistered(r, r.size_bits() / 8);
		case 6:
			return recovery_point(r, sps);
		case 137:
			return trace_mastering_display(r);
		default:
			// An unknown type throws instead of being skipped, so a message cannot go unnoticed.
			throw ParseError("SEI payload type " + std::to_string(type) +
			                 " is not traced");
		}
	});
}

} // namespace alcodec_test
