// H.265's VPS, SPS, PPS and SEI syntax (7.3.2.1-7.3.2.3, 7.3.3, 7.3.4, 7.3.7, E.2, D.2), with the
// value ranges and the constraints between values of their semantics.
#include <string>

#include "tests/vov/video/alcodec/support/header_trace.h"
#include "tests/vov/video/alcodec/support/header_trace_reader.h"
#include "tests/vov/video/alcodec/support/header_trace_sei.h"

namespace alcodec_test {

namespace {

// 2^32 - 2, kept in 64 bits like the values it is compared with.
constexpr int64_t kHeaderTraceHevcMaxUe32 = 4294967294;

// Builds the indexed element names. Lookups spell them out, as in "cpb_cnt_minus1[0]", so the
// format must stay the same on both sides.
std::string at(const std::string &name, int64_t i)
{
	return name + "[" + std::to_string(i) + "]";
}

// Reserved bits come in pieces the reader takes at once.
void reserved_zero_bits(TraceReader &r, int bits)
{
	// 43 bits, for example, are read as 16, 16 and 11. Each piece has to be 0 and enters the trace
	// under the same name.
	for (; bits > 0; bits -= 16)
		r.u("general_reserved_zero_bits", bits < 16 ? bits : 16, 0, 0);
}

// Shared by VPS and SPS. The general part is read in any case; with max_sub_layers_minus1 = 0
// nothing about sub-layers follows.
void profile_tier_level(TraceReader &r, int64_t max_sub_layers_minus1)
{
	r.u("general_profile_space", 2, 0, 0);
	r.flag("general_tier_flag");
	int64_t idc = r.u("general_profile_idc", 5);
	std::vector<int64_t> compat(32);
	for (int j = 0; j < 32; j++)
		compat[j] = r.flag(at("general_profile_compatibility_flag", j));
	r.flag("general_progressive_source_flag");
	r.flag("general_interlaced_source_flag");
	r.flag("general_non_packed_constraint_flag");
	r.flag("general_frame_only_constraint_flag");
	// A profile applies if it is the coded one or if its compatibility flag is set, so both have
	// to be read before the choice below.
	auto is = [&](int p) { return idc == p || compat[p]; };
	// Each branch consumes 43 bits: 9 flags + 34, 7 + 1 flag + 35, or 43 reserved.
	// general_inbld_flag is therefore at the same position whichever is taken. The first matching
	// branch wins if a stream is compatible with several profiles.
	if (is(4) || is(5) || is(6) || is(7) || is(8) || is(9) || is(10) || is(11)) {
		for (const char *name :
		     {"general_max_12bit_constraint_flag", "general_max_10bit_constraint_flag",
		      "general_max_8bit_constraint_flag", "general_max_422chroma_constraint_flag",
		      "general_max_420chroma_constraint_flag",
		      "general_max_monochrome_constraint_flag", "general_intra_constraint_flag",
		      "general_one_picture_only_constraint_flag",
		      "general_lower_bit_rate_constraint_flag"})
			r.flag(name);
		reserved_zero_bits(r, 34);
	} else if (is(2)) {
		reserved_zero_bits(r, 7);
		r.flag("general_one_picture_only_constraint_flag");
		reserved_zero_bits(r, 35);
	} else {
		reserved_zero_bits(r, 43);
	}
	r.flag("general_inbld_flag");
	r.u("general_level_idc", 8);
	// The presence flags of all sub-layers come before the first level, so they are stored for the
	// second loop.
	std::vector<int64_t> profile_present, level_present;
	for (int64_t i = 0; i < max_sub_layers_minus1; i++) {
		profile_present.push_back(r.flag(at("sub_layer_profile_present_flag", i)));
		level_present.push_back(r.flag(at("sub_layer_level_present_flag", i)));
	}
	// Fills the flag pairs up to eight: with max_sub_layers_minus1 = 2, two pairs were read and
	// six reserved pairs follow. Without sub-layers there is no filling at all.
	if (max_sub_layers_minus1 > 0)
		for (int64_t i = max_sub_layers_minus1; i < 8; i++)
			r.u("reserved_zero_2bits", 2, 0, 0);
	for (int64_t i = 0; i < max_sub_layers_minus1; i++) {
		if (profile_present[size_t(i)])
			throw ParseError("sub-layer profiles are not traced");
		if (level_present[size_t(i)])
			r.u(at("sub_layer_level_idc", i), 8);
	}
}

// Sub-layer ordering: values grow with the sub-layer, reorders within the buffer.
void ordering_info(TraceReader &r, const std::string &prefix, int64_t max_sub_layers_minus1)
{
	// Lower bound for the next sub-layer's buffer size: 2 then 4 passes, 4 then 2 throws.
	int64_t previous = 0;
	bool present = r.flag(prefix + "sub_layer_ordering_info_present_flag");
	// If the flag is 0, values are coded for the highest sub-layer alone. With
	// max_sub_layers_minus1 = 2 the trace then has index [2] but neither [0] nor [1].
	for (int64_t i = present ? 0 : max_sub_layers_minus1; i <= max_sub_layers_minus1; i++) {
		int64_t dpb = r.ue(at(prefix + "max_dec_pic_buffering_minus1", i), previous, 15);
		r.ue(at(prefix + "max_num_reorder_pics", i), 0, dpb);
		r.ue(at(prefix + "max_latency_increase_plus1", i), 0, kHeaderTraceHevcMaxUe32);
		previous = dpb;
	}
}

void scaling_list_data(TraceReader &r)
{
	// Sizes 0 to 3 stand for 4x4 to 32x32. The largest size steps by 3 and so has matrices 0 and
	// 3, which makes 3 * 6 + 2 = 20 lists.
	for (int size = 0; size < 4; size++)
		for (int matrix = 0; matrix < 6; matrix += size == 3 ? 3 : 1) {
			std::string list =
			        "[" + std::to_string(size) + "][" + std::to_string(matrix) + "]";
			// Without the mode flag the list is taken from a reference list or the defaults. The
			// trace then holds the delta but no coefficients. For 32x32 the delta counts in steps
			// of three matrices, so matrix 3 allows 0 or 1.
			if (!r.flag("scaling_list_pred_mode_flag" + list)) {
				r.ue("scaling_list_pred_matrix_id_delta" + list, 0,
				     size == 3 ? matrix / 3 : matrix);
				continue;
			}
			int64_t next = 8;
			if (size > 1) {
				// The range -7 to 247 gives a DC value of 1 to 255. It also replaces 8 as the
				// predictor of the first coefficient.
				next = r.se("scaling_list_dc_coef_minus8" + list, -7, 247) + 8;
				r.note("DC" + list, next);
			}
			for (int i = 0; i < (size == 0 ? 16 : 64); i++) {
				// Coefficients wrap modulo 256: 250 + 10 gives 4. The added 256 keeps the operand
				// positive for negative deltas.
				next = (next + r.se("scaling_list_delta_coef", -128, 127) + 256) %
				       256;
				// Unlike in H.264, 0 does not end the list early; it is an invalid coefficient.
				if (next == 0)
					throw ParseError("ScalingList" + list + " holds 0");
				r.note("ScalingList" + list, next);
			}
		}
}

void st_ref_pic_set(TraceReader &r, int64_t idx)
{
	// The first set has no earlier one to be predicted from, so the flag is not coded for index 0.
	if (idx != 0 && r.flag("inter_ref_pic_set_prediction_flag"))
		throw ParseError("inter RPS prediction is not traced");
	int64_t negative = r.ue("num_negative_pics", 0, 16);
	// Both kinds share a limit of 16 pictures: after 3 negative ones at most 13 positive ones are
	// allowed.
	int64_t positive = r.ue("num_positive_pics", 0, 16 - negative);
	// The distances are noted as coded, each relative to the picture before it, and are not summed
	// up to POC deltas.
	for (int64_t i = 0; i < negative; i++) {
		r.ue("delta_poc_s0_minus1", 0, 32767);
		r.flag("used_by_curr_pic_s0_flag");
	}
	for (int64_t i = 0; i < positive; i++) {
		r.ue("delta_poc_s1_minus1", 0, 32767);
		r.flag("used_by_curr_pic_s1_flag");
	}
}

// cpb_cnt is the count minus 1, hence the inclusive loop. The names carry no sub-layer index:
// values of successive sub-layers line up under one name, to be told apart by their order in
// Trace::all().
void sub_layer_hrd(TraceReader &r, const std::string &prefix, int64_t cpb_cnt, bool sub_pic)
{
	for (int64_t j = 0; j <= cpb_cnt; j++) {
		r.ue(prefix + "bit_rate_value_minus1", 0, kHeaderTraceHevcMaxUe32);
		r.ue(prefix + "cpb_size_value_minus1", 0, kHeaderTraceHevcMaxUe32);
		// The decoding-unit values sit between the CPB size and cbr_flag, so sub_pic must match
		// the flag read in hrd_parameters().
		if (sub_pic) {
			r.ue(prefix + "cpb_size_du_value_minus1", 0, kHeaderTraceHevcMaxUe32);
			r.ue(prefix + "bit_rate_du_value_minus1", 0, kHeaderTraceHevcMaxUe32);
		}
		r.flag(prefix + "cbr_flag");
	}
}

void hrd_parameters(TraceReader &r, int64_t max_sub_layers_minus1)
{
	int64_t nal = r.flag("nal_hrd_parameters_present_flag");
	int64_t vcl = r.flag("vcl_hrd_parameters_present_flag");
	bool sub_pic = false;
	// The scales and lengths are coded if at least one HRD is present. The SEI functions test the
	// same two flags before they look up a length.
	if (nal || vcl) {
		sub_pic = r.flag("sub_pic_hrd_params_present_flag");
		if (sub_pic) {
			r.u("tick_divisor_minus2", 8);
			r.u("du_cpb_removal_delay_increment_length_minus1", 5);
			r.flag("sub_pic_cpb_params_in_pic_timing_sei_flag");
			r.u("dpb_output_delay_du_length_minus1", 5);
		}
		r.u("bit_rate_scale", 4);
		r.u("cpb_size_scale", 4);
		if (sub_pic)
			r.u("cpb_size_du_scale", 4);
		r.u("initial_cpb_removal_delay_length_minus1", 5);
		r.u("au_cpb_removal_delay_length_minus1", 5);
		r.u("dpb_output_delay_length_minus1", 5);
	}
	for (int64_t i = 0; i <= max_sub_layers_minus1; i++) {
		// A general flag of 1 implies the second one, which is then not coded. The short circuit
		// of || skips the read, and the trace has no fixed_pic_rate_within_cvs_flag for that
		// sub-layer.
		bool within_cvs = r.flag(at("fixed_pic_rate_general_flag", i)) ||
		                  r.flag(at("fixed_pic_rate_within_cvs_flag", i));
		bool low_delay = false;
		if (within_cvs)
			r.ue(at("elemental_duration_in_tc_minus1", i), 0, 2047);
		else
			low_delay = r.flag(at("low_delay_hrd_flag", i));
		// Low delay implies a single CPB: the count is not coded, and 0 makes sub_layer_hrd() read
		// one entry.
		int64_t cpb_cnt = low_delay ? 0 : r.ue(at("cpb_cnt_minus1", i), 0, 31);
		if (nal)
			sub_layer_hrd(r, "nal_hrd.", cpb_cnt, sub_pic);
		if (vcl)
			sub_layer_hrd(r, "vcl_hrd.", cpb_cnt, sub_pic);
	}
}

void vui_parameters(TraceReader &r, int64_t max_sub_layers_minus1)
{
	// The second read depends on the first through &&; an aspect_ratio_idc of 255 (Extended_SAR)
	// is followed by the explicit ratio.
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
			r.u("matrix_coeffs", 8);
		}
	}
	if (r.flag("chroma_loc_info_present_flag")) {
		r.ue("chroma_sample_loc_type_top_field", 0, 5);
		r.ue("chroma_sample_loc_type_bottom_field", 0, 5);
	}
	r.flag("neutral_chroma_indication_flag");
	r.flag("field_seq_flag");
	// header_trace_hevc_pic_timing() uses this flag to decide whether the message starts with the
	// picture structure.
	r.flag("frame_field_info_present_flag");
	if (r.flag("default_display_window_flag")) {
		r.ue("def_disp_win_left_offset", 0, 16888);
		r.ue("def_disp_win_right_offset", 0, 16888);
		r.ue("def_disp_win_top_offset", 0, 16888);
		r.ue("def_disp_win_bottom_offset", 0, 16888);
	}
	if (r.flag("vui_timing_info_present_flag")) {
		// The bounds exclude 0 for both the tick and the time scale.
		r.u("vui_num_units_in_tick", 32, 1, 0xFFFFFFFF);
		r.u("vui_time_scale", 32, 1, 0xFFFFFFFF);
		if (r.flag("vui_poc_proportional_to_timing_flag"))
			r.ue("vui_num_ticks_poc_diff_one_minus1", 0, kHeaderTraceHevcMaxUe32);
		// The HRD is nested in the timing information, so a VUI without timing cannot carry one.
		if (r.flag("vui_hrd_parameters_present_flag"))
			hrd_parameters(r, max_sub_layers_minus1);
	}
	if (r.flag("bitstream_restriction_flag")) {
		r.flag("tiles_fixed_structure_flag");
		r.flag("motion_vectors_over_pic_boundaries_flag");
		r.flag("restricted_ref_pic_lists_flag");
		r.ue("min_spatial_segmentation_idc", 0, 4095);
		r.ue("max_bytes_per_pic_denom", 0, 16);
		r.ue("max_bits_per_min_cu_denom", 0, 16);
		r.ue("log2_max_mv_length_horizontal", 0, 15);
		r.ue("log2_max_mv_length_vertical", 0, 15);
	}
}

// Base-2 logarithm of the CTB size: coded values 0 and 3 give 0 + 3 + 3 = 6, a CTB of 64x64.
int64_t ctb_log2(const Trace &sps)
{
	return sps["log2_min_luma_coding_block_size_minus3"] + 3 +
	       sps["log2_diff_max_min_luma_coding_block_size"];
}

// The HRD a message's delays follow, or none.
bool hrd_present(const Trace &sps, const std::string &which)
{
	// has() guards the lookup, since operator[] throws for a flag that the SPS does not code. An
	// absent flag counts as 0.
	return sps.has(which) && sps[which];
}

void header_trace_hevc_buffering_period(TraceReader &r, const Trace &sps)
{
	r.ue("bp_seq_parameter_set_id", 0, 15);
	bool sub_pic = hrd_present(sps, "sub_pic_hrd_params_present_flag");
	// The IRAP flag is coded only without sub-picture parameters; the order of the && operands
	// keeps it from being read otherwise.
	if (!sub_pic && r.flag("irap_cpb_params_present_flag"))
		throw ParseError("IRAP CPB parameters are not traced");
	r.flag("concatenation_flag");
	bool hrd = hrd_present(sps, "nal_hrd_parameters_present_flag") ||
	           hrd_present(sps, "vcl_hrd_parameters_present_flag");
	// Without an HRD in the SPS the length takes its default of 24 bits.
	r.u("au_cpb_removal_delay_delta_minus1",
	    hrd ? int(sps["au_cpb_removal_delay_length_minus1"]) + 1 : 24);
	for (const char *which :
	     {"nal_hrd_parameters_present_flag", "vcl_hrd_parameters_present_flag"}) {
		if (!hrd_present(sps, which))
			continue;
		// One length serves both HRDs, here too coded minus 1: 23 means 24 bits.
		int bits = int(sps["initial_cpb_removal_delay_length_minus1"]) + 1;
		// Sub-picture parameters add an alternative pair for each CPB. A cpb_cnt_minus1[0] of 1
		// then gives 2 * 2 = 4 pairs for this HRD.
		for (int64_t i = 0; i <= sps["cpb_cnt_minus1[0]"]; i++)
			for (int k = 0; k < (sub_pic ? 2 : 1); k++) {
				r.u("initial_cpb_removal_delay", bits, 1, (int64_t(1) << bits) - 1);
				r.u("initial_cpb_removal_offset", bits);
			}
	}
}

void header_trace_hevc_pic_timing(TraceReader &r, const Trace &sps)
{
	if (sps["frame_field_info_present_flag"]) {
		r.u("pic_struct", 4, 0, 12);
		r.u("source_scan_type", 2, 0, 2);
		r.flag("duplicate_flag");
	}
	// One pair of delays serves NAL and VCL alike, so either HRD is enough.
	if (hrd_present(sps, "nal_hrd_parameters_present_flag") ||
	    hrd_present(sps, "vcl_hrd_parameters_present_flag")) {
		r.u("au_cpb_removal_delay_minus1",
		    int(sps["au_cpb_removal_delay_length_minus1"]) + 1);
		r.u("pic_dpb_output_delay", int(sps["dpb_output_delay_length_minus1"]) + 1);
		// More elements follow the two delays when sub-picture parameters exist. Stopping here
		// avoids taking them for the end of the payload.
		if (hrd_present(sps, "sub_pic_hrd_params_present_flag"))
			throw ParseError("decoding-unit timing is not traced");
	}
}

} // namespace

// The span starts behind the NAL unit header: its first four bits are the VPS id.
Trace trace_hevc_vps(std::span<const uint8_t> rbsp)
{
	TraceReader r(rbsp);
	r.u("vps_video_parameter_set_id", 4);
	r.flag("vps_base_layer_internal_flag");
	r.flag("vps_base_layer_available_flag");
	r.u("vps_max_layers_minus1", 6, 0, 62);
	int64_t max_sub_layers_minus1 = r.u("vps_max_sub_layers_minus1", 3, 0, 6);
	r.flag("vps_temporal_id_nesting_flag");
	// Equal bounds turn the range check into a test for one fixed value.
	r.u("vps_reserved_0xffff_16bits", 16, 0xFFFF, 0xFFFF);
	// The number of sub-layers has to be known by now, as it sets how many entries both calls
	// read.
	profile_tier_level(r, max_sub_layers_minus1);
	ordering_info(r, "vps_", max_sub_layers_minus1);
	r.u("vps_max_layer_id", 6, 0, 62);
	// Only the base layer set passes; further sets would put extra flags before the timing
	// information.
	if (r.ue("vps_num_layer_sets_minus1", 0, 1023) != 0)
		throw ParseError("layer sets are not traced");
	if (r.flag("vps_timing_info_present_flag")) {
		r.u("vps_num_units_in_tick", 32, 1, 0xFFFFFFFF);
		r.u("vps_time_scale", 32, 1, 0xFFFFFFFF);
		if (r.flag("vps_poc_proportional_to_timing_flag"))
			r.ue("vps_num_ticks_poc_diff_one_minus1", 0, kHeaderTraceHevcMaxUe32);
		// The range 0 to 0 rejects a VPS with HRD parameters, whose syntax is not followed here.
		r.ue("vps_num_hrd_parameters", 0, 0);
	}
	// No extension data is accepted, so the trailing bits must come next.
	r.u("vps_extension_flag", 1, 0, 0);
	r.trailing_bits();
	return r.trace();
}

Trace trace_hevc_sps(std::span<const uint8_t> rbsp)
{
	TraceReader r(rbsp);
	r.u("sps_video_parameter_set_id", 4);
	int64_t max_sub_layers_minus1 = r.u("sps_max_sub_layers_minus1", 3, 0, 6);
	r.flag("sps_temporal_id_nesting_flag");
	profile_tier_level(r, max_sub_layers_minus1);
	r.ue("sps_seq_parameter_set_id", 0, 15);
	int64_t chroma_format_idc = r.ue("chroma_format_idc", 0, 3);
	if (chroma_format_idc == 3)
		r.flag("separate_colour_plane_flag");
	int64_t width = r.ue("pic_width_in_luma_samples", 1, 16888);
	int64_t height = r.ue("pic_height_in_luma_samples", 1, 16888);
	// The window offsets count chroma units: 2x2 luma samples for 4:2:0, 2x1 for 4:2:2 and 1x1
	// otherwise.
	int64_t sub_width = chroma_format_idc == 1 || chroma_format_idc == 2 ? 2 : 1;
	int64_t sub_height = chroma_format_idc == 1 ? 2 : 1;
	if (r.flag("conformance_window_flag")) {
		int64_t left = r.ue("conf_win_left_offset", 0, 16888);
		int64_t right = r.ue("conf_win_right_offset", 0, 16888);
		int64_t top = r.ue("conf_win_top_offset", 0, 16888);
		int64_t bottom = r.ue("conf_win_bottom_offset", 0, 16888);
		// At least one column and one row must remain. For 4:2:0 and a width of 1920, left + right
		// = 960 crops 2 * 960 = 1920 samples and throws.
		if (sub_width * (left + right) >= width || sub_height * (top + bottom) >= height)
			throw ParseError("conformance window crops the whole picture");
	}
	r.ue("bit_depth_luma_minus8", 0, 8);
	r.ue("bit_depth_chroma_minus8", 0, 8);
	r.ue("log2_max_pic_order_cnt_lsb_minus4", 0, 12);
	ordering_info(r, "sps_", max_sub_layers_minus1);
	// From here on the sizes are base-2 logarithms. Each range uses the sizes before it, so the
	// order of these reads matters twice: for the syntax and for the bounds.
	int64_t min_cb = r.ue("log2_min_luma_coding_block_size_minus3", 0, 3) + 3;
	// Caps the CTB at 6, or 64x64: a minimum block of 8x8 allows a difference of 0 to 3.
	int64_t ctb = min_cb + r.ue("log2_diff_max_min_luma_coding_block_size", 0, 6 - min_cb);
	// Keeps the smallest transform block below the smallest coding block: with min_cb = 3 it can
	// only be 2, or 4x4.
	int64_t min_tb = r.ue("log2_min_luma_transform_block_size_minus2", 0, min_cb - 3) + 2;
	int64_t max_tb =
	        min_tb + r.ue("log2_diff_max_min_luma_transform_block_size", 0, 5 - min_tb);
	// The range above stops at 32x32 whatever the CTB. With a 16x16 CTB, max_tb = 5 passes that
	// range and is caught here, since 5 > 4.
	if (max_tb > ctb)
		throw ParseError("transform blocks larger than the CTB");
	// The depth is limited by the number of halvings from CTB to smallest transform block: 6 - 2 =
	// 4 for 64x64 and 4x4.
	r.ue("max_transform_hierarchy_depth_inter", 0, ctb - min_tb);
	r.ue("max_transform_hierarchy_depth_intra", 0, ctb - min_tb);
	// Can be tested only now that min_cb is known. A height of 1080 is fine with 8x8 blocks (135 *
	// 8) but not with 16x16, where 8 rows are left over.
	if (width % (int64_t(1) << min_cb) || height % (int64_t(1) << min_cb))
		throw ParseError("picture size is no multiple of the minimum coding block");
	// Lists may be enabled without being coded, which selects the defaults; the second flag is
	// read only if the first is set.
	if (r.flag("scaling_list_enabled_flag") && r.flag("sps_scaling_list_data_present_flag"))
		scaling_list_data(r);
	r.flag("amp_enabled_flag");
	r.flag("sample_adaptive_offset_enabled_flag");
	if (r.flag("pcm_enabled_flag")) {
		// PCM samples may not be deeper than the decoded ones. Both sides are coded with an
		// offset: for 8-bit luma the limit is 0 + 7, which means 8 bits.
		r.u("pcm_sample_bit_depth_luma_minus1", 4, 0,
		    r.trace()["bit_depth_luma_minus8"] + 7);
		r.u("pcm_sample_bit_depth_chroma_minus1", 4, 0,
		    r.trace()["bit_depth_chroma_minus8"] + 7);
		// PCM blocks go from 8x8 up to 32x32, so a minimum of 4 leaves a difference of 0 or 1.
		int64_t min_pcm = r.ue("log2_min_pcm_luma_coding_block_size_minus3", 0, 2) + 3;
		r.ue("log2_diff_max_min_pcm_luma_coding_block_size", 0, 5 - min_pcm);
		r.flag("pcm_loop_filter_disabled_flag");
	}
	int64_t num_sets = r.ue("num_short_term_ref_pic_sets", 0, 64);
	for (int64_t i = 0; i < num_sets; i++)
		st_ref_pic_set(r, i);
	// A set flag with a count of 0 is accepted; a list of pictures in the SPS is not.
	if (r.flag("long_term_ref_pics_present_flag") &&
	    r.ue("num_long_term_ref_pics_sps", 0, 32) != 0)
		throw ParseError("long-term pictures of the SPS are not traced");
	r.flag("sps_temporal_mvp_enabled_flag");
	r.flag("strong_intra_smoothing_enabled_flag");
	if (r.flag("vui_parameters_present_flag"))
		vui_parameters(r, max_sub_layers_minus1);
	r.u("sps_extension_present_flag", 1, 0, 0);
	r.trailing_bits();
	return r.trace();
}

// The SPS must be the one this PPS refers to. Its picture size, CTB size and bit depth give the
// bounds below, and operator[] throws if one is missing.
Trace trace_hevc_pps(std::span<const uint8_t> rbsp, const Trace &sps)
{
	TraceReader r(rbsp);
	int64_t ctb = ctb_log2(sps);
	// Rounds up, since a partly filled CTB at the edge counts as well: with 64x64 CTBs, 1080 rows
	// give (1080 + 63) >> 6 = 17.
	int64_t width_in_ctbs = (sps["pic_width_in_luma_samples"] + (int64_t(1) << ctb) - 1) >> ctb;
	int64_t height_in_ctbs =
	        (sps["pic_height_in_luma_samples"] + (int64_t(1) << ctb) - 1) >> ctb;
	r.ue("pps_pic_parameter_set_id", 0, 63);
	r.ue("pps_seq_parameter_set_id", 0, 15);
	r.flag("dependent_slice_segments_enabled_flag");
	r.flag("output_flag_present_flag");
	r.u("num_extra_slice_header_bits", 3);
	r.flag("sign_data_hiding_enabled_flag");
	r.flag("cabac_init_present_flag");
	r.ue("num_ref_idx_l0_default_active_minus1", 0, 14);
	r.ue("num_ref_idx_l1_default_active_minus1", 0, 14);
	// The lower bound drops by 6 for each bit above 8: -38 for 10-bit luma.
	r.se("init_qp_minus26", -26 - 6 * sps["bit_depth_luma_minus8"], 25);
	r.flag("constrained_intra_pred_flag");
	r.flag("transform_skip_enabled_flag");
	// The depth cannot go beyond the splits between the largest and the smallest coding block.
	if (r.flag("cu_qp_delta_enabled_flag"))
		r.ue("diff_cu_qp_delta_depth", 0, sps["log2_diff_max_min_luma_coding_block_size"]);
	r.se("pps_cb_qp_offset", -12, 12);
	r.se("pps_cr_qp_offset", -12, 12);
	r.flag("pps_slice_chroma_qp_offsets_present_flag");
	r.flag("weighted_pred_flag");
	r.flag("weighted_bipred_flag");
	r.flag("transquant_bypass_enabled_flag");
	// Kept in a variable because entropy_coding_sync_enabled_flag is coded between this flag and
	// the tile layout.
	int64_t tiles = r.flag("tiles_enabled_flag");
	r.flag("entropy_coding_sync_enabled_flag");
	if (tiles) {
		int64_t columns = r.ue("num_tile_columns_minus1", 0, width_in_ctbs - 1);
		int64_t rows = r.ue("num_tile_rows_minus1", 0, height_in_ctbs - 1);
		// Each count alone may be 0, but a single tile contradicts the enabled flag.
		if (columns == 0 && rows == 0)
			throw ParseError("tiles enabled with one tile");
		// The last column and row are not coded and take what is left, so the coded sizes must add
		// up to less than the picture. In 30 CTBs, coded widths of 10 and 10 leave 10 for the
		// third column; 15 and 15 leave nothing and throw.
		if (!r.flag("uniform_spacing_flag")) {
			int64_t sum = 0;
			for (int64_t i = 0; i < columns; i++)
				sum += r.ue("column_width_minus1", 0, width_in_ctbs - 1) + 1;
			if (sum >= width_in_ctbs)
				throw ParseError("tile columns leave no last column");
			sum = 0;
			for (int64_t i = 0; i < rows; i++)
				sum += r.ue("row_height_minus1", 0, height_in_ctbs - 1) + 1;
			if (sum >= height_in_ctbs)
				throw ParseError("tile rows leave no last row");
		}
		r.flag("loop_filter_across_tiles_enabled_flag");
	}
	r.flag("pps_loop_filter_across_slices_enabled_flag");
	if (r.flag("deblocking_filter_control_present_flag")) {
		r.flag("deblocking_filter_override_enabled_flag");
		// The flag is a negative one: the offsets are coded when deblocking stays on.
		if (!r.flag("pps_deblocking_filter_disabled_flag")) {
			r.se("pps_beta_offset_div2", -6, 6);
			r.se("pps_tc_offset_div2", -6, 6);
		}
	}
	// Scaling lists in a PPS are refused through the range, unlike those of the SPS.
	r.u("pps_scaling_list_data_present_flag", 1, 0, 0);
	r.flag("lists_modification_present_flag");
	// The merge level may not exceed the CTB: for 64x64 the coded value goes from 0 to 4.
	r.ue("log2_parallel_merge_level_minus2", 0, ctb - 2);
	r.flag("slice_segment_header_extension_present_flag");
	r.u("pps_extension_present_flag", 1, 0, 0);
	r.trailing_bits();
	return r.trace();
}

std::vector<SeiMessageTrace> trace_hevc_sei(std::span<const uint8_t> rbsp, const Trace &vps,
                                            const Trace &sps)
{
	// The VPS is needed for the active parameter sets alone; the timing messages and the recovery
	// point take their lengths and ranges from the SPS.
	return trace_sei_messages(rbsp, [&](int64_t type, TraceReader &r) {
		switch (type) {
		case 0:
			return header_trace_hevc_buffering_period(r, sps);
		case 1:
			return header_trace_hevc_pic_timing(r, sps);
		case 5:
			return trace_user_data_unregistered(r, r.size_bits() / 8);
		case 6: {
			// The count covers half the POC LSB range in each direction: a coded 4 gives max_lsb =
			// 256 and a range of -128 to 127.
			int64_t max_lsb = int64_t(1)
			                  << (sps["log2_max_pic_order_cnt_lsb_minus4"] + 4);
			r.se("recovery_poc_cnt", -max_lsb / 2, max_lsb / 2 - 1);
			r.flag("exact_match_flag");
			r.flag("broken_link_flag");
			return;
		}
		case 129: {
			// Equal bounds make the check fail unless the message names the given VPS.
			r.u("active_video_parameter_set_id", 4, vps["vps_video_parameter_set_id"],
			    vps["vps_video_parameter_set_id"]);
			r.flag("self_contained_cvs_flag");
			r.flag("no_parameter_set_update_flag");
			int64_t num = r.ue("num_sps_ids_minus1", 0, 15);
			for (int64_t i = 0; i <= num; i++)
				r.ue("active_seq_parameter_set_id", 0, 15);
			// An internal base layer needs no index, so the loop starts at 1 then. With
			// vps_max_layers_minus1 = 0 that reads nothing, while an external base layer reads one
			// index.
			for (int64_t i = vps["vps_base_layer_internal_flag"];
			     i <= vps["vps_max_layers_minus1"]; i++)
				r.ue("layer_sps_idx", 0, num);
			return;
		}
		case 137:
			return trace_mastering_display(r);
		case 144:
			return trace_content_light_level(r);
		default:
			throw ParseError("SEI payload type " + std::to_string(type) +
			                 " is not traced");
		}
	});
}

} // namespace alcodec_test
