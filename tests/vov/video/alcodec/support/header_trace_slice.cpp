// H.264's slice header (7.3.3 with 7.3.3.1, 7.3.3.3) and H.265's slice segment header (7.3.6.1
// with 7.3.6.2, 7.3.7), read against the SPS and PPS they name.
#include <string>

#include "tests/vov/video/alcodec/support/header_trace.h"
#include "tests/vov/video/alcodec/support/header_trace_reader.h"

namespace alcodec_test {

namespace {

// 2^32 - 2, the largest value of an Exp-Golomb code with 31 leading zeros: (2^31 - 1) + (2^31 -
// 1).
constexpr int64_t kHeaderTraceSliceMaxUe32 = 4294967294;

// For elements the trace may lack because the syntax left them out; the caller passes the value to
// assume then.
int64_t opt(const Trace &t, const std::string &name, int64_t fallback)
{
	return t.has(name) ? t[name] : fallback;
}

// Bits needed to code the values 0 to n - 1: 5 gives 3, 8 gives 3, and 1 or less gives 0.
int ceil_log2(int64_t n)
{
	int bits = 0;
	while ((int64_t(1) << bits) < n)
		bits++;
	return bits;
}

// Reads one list's commands until idc 3, the only way out of the loop besides an exception. Idc 2
// carries a long-term number, 0 and 1 a difference.
void avc_list_modification(TraceReader &r, const std::string &list)
{
	if (!r.flag("ref_pic_list_modification_flag_" + list))
		return;
	for (;;) {
		int64_t idc = r.ue("modification_of_pic_nums_idc", 0, 3);
		if (idc == 3)
			return;
		if (idc == 2)
			r.ue("long_term_pic_num", 0, kHeaderTraceSliceMaxUe32);
		else
			r.ue("abs_diff_pic_num_minus1", 0, 131071);
	}
}

void avc_marking(TraceReader &r, bool idr)
{
	if (idr) {
		r.flag("no_output_of_prior_pics_flag");
		r.flag("long_term_reference_flag");
		return;
	}
	if (!r.flag("adaptive_ref_pic_marking_mode_flag"))
		return;
	// Commands run until operation 0. The tests below are not alternatives but follow the syntax
	// order: operation 3 reads a picture number difference and then a frame index, while 5 reads
	// nothing.
	for (;;) {
		int64_t op = r.ue("memory_management_control_operation", 0, 6);
		if (op == 0)
			return;
		if (op == 1 || op == 3)
			r.ue("difference_of_pic_nums_minus1", 0, kHeaderTraceSliceMaxUe32);
		if (op == 2)
			r.ue("long_term_pic_num", 0, kHeaderTraceSliceMaxUe32);
		if (op == 3 || op == 6)
			r.ue("long_term_frame_idx", 0, 15);
		if (op == 4)
			r.ue("max_long_term_frame_idx_plus1", 0, 16);
	}
}

// Reads a reference set coded in the slice header itself. Its flags for use by the current picture
// are summed into NumPicTotalCurr, which the caller takes back from the trace: two negative
// pictures flagged 1 and 0 plus one positive flagged 1 give 2.
void hevc_st_rps(TraceReader &r, int64_t num_sets)
{
	// The prediction flag is in the bitstream only when the SPS has sets to predict from, so the
	// short circuit also decides whether a bit is read.
	if (num_sets != 0 && r.flag("inter_ref_pic_set_prediction_flag"))
		throw ParseError("predicted reference sets are not traced");
	int64_t neg = r.ue("num_negative_pics", 0, 16);
	int64_t pos = r.ue("num_positive_pics", 0, 16 - neg);
	int64_t used = 0;
	for (int64_t i = 0; i < neg; i++) {
		r.ue("delta_poc_s0_minus1", 0, 32767);
		used += r.flag("used_by_curr_pic_s0_flag");
	}
	for (int64_t i = 0; i < pos; i++) {
		r.ue("delta_poc_s1_minus1", 0, 32767);
		used += r.flag("used_by_curr_pic_s1_flag");
	}
	r.note("NumPicTotalCurr", used);
}

} // namespace

// Reads the header in bitstream order, where each condition decides which bits come next, so the
// steps can't be reordered. Coding tools it doesn't follow throw ParseError instead of being
// misread. END sets what has to come after the header.
Trace trace_avc_slice_header(std::span<const uint8_t> rbsp, const Trace &sps, const Trace &pps,
                             int nal_unit_type, int nal_ref_idc, AvcSliceEnd end)
{
	TraceReader r(rbsp);
	// Map units equal macroblock rows only in frame coding; the frame_mbs_only_flag test below
	// rejects the rest. Stored values 119 and 67 give 120 * 68 = 8160, so the first macroblock is
	// at most 8159.
	int64_t mbs =
	        (sps["pic_width_in_mbs_minus1"] + 1) * (sps["pic_height_in_map_units_minus1"] + 1);
	bool idr = nal_unit_type == 5;
	r.ue("first_mb_in_slice", 0, mbs - 1);
	int64_t slice_type = r.ue("slice_type", 0, 9) % 5;
	if (slice_type > 2)
		throw ParseError("SP and SI slices are not traced");
	if (idr && slice_type != 2)
		throw ParseError("an IDR picture has an inter slice");
	r.ue("pic_parameter_set_id", 0, 255);
	if (opt(sps, "separate_colour_plane_flag", 0))
		r.u("colour_plane_id", 2);
	r.u("frame_num", int(sps["log2_max_frame_num_minus4"] + 4));
	if (!sps["frame_mbs_only_flag"])
		throw ParseError("field coding is not traced");
	if (idr)
		r.ue("idr_pic_id", 0, 65535);
	if (sps["pic_order_cnt_type"] == 0) {
		r.u("pic_order_cnt_lsb", int(sps["log2_max_pic_order_cnt_lsb_minus4"] + 4));
		if (pps["bottom_field_pic_order_in_frame_present_flag"])
			r.se("delta_pic_order_cnt_bottom", -2147483647, 2147483647);
	} else {
		throw ParseError("POC types 1 and 2 are not traced");
	}
	if (pps["redundant_pic_cnt_present_flag"])
		r.ue("redundant_pic_cnt", 0, 127);
	bool b = slice_type == 1, p = slice_type == 0;
	if (b)
		r.flag("direct_spatial_mv_pred_flag");
	if (p || b) {
		if (r.flag("num_ref_idx_active_override_flag")) {
			r.ue("num_ref_idx_l0_active_minus1", 0, 15);
			if (b)
				r.ue("num_ref_idx_l1_active_minus1", 0, 15);
		}
		avc_list_modification(r, "l0");
		if (b)
			avc_list_modification(r, "l1");
	}
	// Only explicit weighting carries a table; weighted_bipred_idc 2 has none in the header and
	// passes.
	if ((pps["weighted_pred_flag"] && p) || (pps["weighted_bipred_idc"] == 1 && b))
		throw ParseError("weighted prediction tables are not traced");
	if (nal_ref_idc != 0)
		avc_marking(r, idr);
	bool cabac = pps["entropy_coding_mode_flag"] != 0;
	if (cabac && slice_type != 2)
		r.ue("cabac_init_idc", 0, 2);
	// The lower limit drops by 6 for each bit of luma depth over 8: 8 bits give -26 to 25, 10 bits
	// -38 to 25.
	int64_t qp_bd_offset = 6 * opt(sps, "bit_depth_luma_minus8", 0);
	r.se("slice_qp_delta", -(26 + qp_bd_offset), 25);
	if (pps["deblocking_filter_control_present_flag"]) {
		if (r.ue("disable_deblocking_filter_idc", 0, 2) != 1) {
			r.se("slice_alpha_c0_offset_div2", -6, 6);
			r.se("slice_beta_offset_div2", -6, 6);
		}
	}
	if (pps["num_slice_groups_minus1"] > 0)
		throw ParseError("slice groups are not traced");
	r.note("header_bits", r.position());
	if (cabac) {
		while (!r.byte_aligned())
			r.u("cabac_alignment_one_bit", 1, 1, 1);
	} else if (end == AvcSliceEnd::SkipRun) {
		r.ue("mb_skip_run", 0, mbs);
		r.trailing_bits();
	}
	// With HeaderOnly, slice data may follow unread; otherwise the reader must have reached the
	// last bit.
	if (end != AvcSliceEnd::HeaderOnly && r.position() != r.size_bits())
		throw ParseError("bits after the slice");
	return r.trace();
}

Trace trace_hevc_slice_header(std::span<const uint8_t> rbsp, const Trace &sps, const Trace &pps,
                              int nal_unit_type)
{
	TraceReader r(rbsp);
	int64_t ctb = int64_t(1) << (sps["log2_min_luma_coding_block_size_minus3"] + 3 +
	                             sps["log2_diff_max_min_luma_coding_block_size"]);
	// Partial blocks at the right and bottom edges count as whole ones: 100x60 with 32-sample
	// blocks is 4 * 2 = 8, so an address takes 3 bits and runs from 1 to 7.
	int64_t pic_ctbs = ((sps["pic_width_in_luma_samples"] + ctb - 1) / ctb) *
	                   ((sps["pic_height_in_luma_samples"] + ctb - 1) / ctb);
	bool idr = nal_unit_type == 19 || nal_unit_type == 20;
	bool first = r.flag("first_slice_segment_in_pic_flag");
	if (nal_unit_type >= 16 && nal_unit_type <= 23)
		r.flag("no_output_of_prior_pics_flag");
	r.ue("slice_pic_parameter_set_id", 0, 63);
	bool dependent = false;
	if (!first) {
		if (pps["dependent_slice_segments_enabled_flag"])
			dependent = r.flag("dependent_slice_segment_flag");
		r.u("slice_segment_address", ceil_log2(pic_ctbs), 1, pic_ctbs - 1);
	}
	// A dependent segment takes these fields from the slice before it and goes straight on to the
	// entry points.
	if (!dependent) {
		for (int64_t i = 0; i < pps["num_extra_slice_header_bits"]; i++)
			r.flag("slice_reserved_flag");
		int64_t slice_type = r.ue("slice_type", 0, 2);
		if (idr && slice_type != 2)
			throw ParseError("an IDR picture has an inter slice");
		if (pps["output_flag_present_flag"])
			r.flag("pic_output_flag");
		if (opt(sps, "separate_colour_plane_flag", 0))
			r.u("colour_plane_id", 2);
		int poc_bits = int(sps["log2_max_pic_order_cnt_lsb_minus4"] + 4);
		int64_t total_curr = 0;
		bool tmvp = false;
		if (!idr) {
			r.u("slice_pic_order_cnt_lsb", poc_bits);
			int64_t sets = sps["num_short_term_ref_pic_sets"];
			if (!r.flag("short_term_ref_pic_set_sps_flag")) {
				hevc_st_rps(r, sets);
				total_curr = r.trace()["NumPicTotalCurr"];
			} else if (sets > 1) {
				r.u("short_term_ref_pic_set_idx", ceil_log2(sets), 0, sets - 1);
			} else if (sets == 0) {
				throw ParseError("an SPS set named while the SPS has none");
			}
			if (sps["long_term_ref_pics_present_flag"]) {
				if (sps["num_long_term_ref_pics_sps"] > 0)
					throw ParseError("SPS long-term pictures are not traced");
				int64_t n = r.ue("num_long_term_pics", 0, 32);
				for (int64_t i = 0; i < n; i++) {
					r.u("poc_lsb_lt", poc_bits);
					total_curr += r.flag("used_by_curr_pic_lt_flag");
					if (r.flag("delta_poc_msb_present_flag"))
						r.ue("delta_poc_msb_cycle_lt", 0,
						     kHeaderTraceSliceMaxUe32);
				}
			}
			if (sps["sps_temporal_mvp_enabled_flag"])
				tmvp = r.flag("slice_temporal_mvp_enabled_flag");
		}
		bool sao = false;
		if (sps["sample_adaptive_offset_enabled_flag"]) {
			sao = r.flag("slice_sao_luma_flag");
			// The flag is the left operand so that its bit is read even when luma SAO is on.
			if (opt(sps, "chroma_format_idc", 1) != 0)
				sao = r.flag("slice_sao_chroma_flag") || sao;
		}
		bool b = slice_type == 0, p = slice_type == 1;
		if (p || b) {
			if (total_curr == 0)
				throw ParseError("an inter slice without references");
			int64_t l0 = pps["num_ref_idx_l0_default_active_minus1"];
			int64_t l1 = pps["num_ref_idx_l1_default_active_minus1"];
			if (r.flag("num_ref_idx_active_override_flag")) {
				l0 = r.ue("num_ref_idx_l0_active_minus1", 0, 14);
				if (b)
					l1 = r.ue("num_ref_idx_l1_active_minus1", 0, 14);
			}
			r.note("NumRefIdxL0Active", l0 + 1);
			r.note("NumRefIdxL1Active", b ? l1 + 1 : 0);
			// An entry indexes the pictures in use: three need 2 bits and stay within 0 to 2. A
			// single picture leaves nothing to reorder, and no flag is coded.
			if (pps["lists_modification_present_flag"] && total_curr > 1) {
				int bits = ceil_log2(total_curr);
				if (r.flag("ref_pic_list_modification_flag_l0"))
					for (int64_t i = 0; i <= l0; i++)
						r.u("list_entry_l0", bits, 0, total_curr - 1);
				if (b && r.flag("ref_pic_list_modification_flag_l1"))
					for (int64_t i = 0; i <= l1; i++)
						r.u("list_entry_l1", bits, 0, total_curr - 1);
			}
			if (b)
				r.flag("mvd_l1_zero_flag");
			if (pps["cabac_init_present_flag"])
				r.flag("cabac_init_flag");
			if (tmvp) {
				bool from_l0 = b ? r.flag("collocated_from_l0_flag") != 0 : true;
				// The list lengths are held minus one, so a value above 0 means a choice of at
				// least two pictures.
				int64_t active = from_l0 ? l0 : l1;
				if (active > 0)
					r.ue("collocated_ref_idx", 0, active);
			}
			if ((pps["weighted_pred_flag"] && p) || (pps["weighted_bipred_flag"] && b))
				throw ParseError("weighted prediction tables are not traced");
			r.ue("five_minus_max_num_merge_cand", 0, 4);
		}
		int64_t qp_bd_offset = 6 * opt(sps, "bit_depth_luma_minus8", 0);
		r.se("slice_qp_delta", -(26 + qp_bd_offset), 25);
		if (pps["pps_slice_chroma_qp_offsets_present_flag"]) {
			r.se("slice_cb_qp_offset", -12, 12);
			r.se("slice_cr_qp_offset", -12, 12);
		}
		bool override = false;
		if (opt(pps, "deblocking_filter_override_enabled_flag", 0))
			override = r.flag("deblocking_filter_override_flag");
		// The PPS setting holds unless the slice overrides it, and together with SAO it decides
		// whether the loop filter flag below is coded.
		bool disabled = opt(pps, "pps_deblocking_filter_disabled_flag", 0) != 0;
		if (override) {
			disabled = r.flag("slice_deblocking_filter_disabled_flag");
			if (!disabled) {
				r.se("slice_beta_offset_div2", -6, 6);
				r.se("slice_tc_offset_div2", -6, 6);
			}
		}
		if (pps["pps_loop_filter_across_slices_enabled_flag"] && (sao || !disabled))
			r.flag("slice_loop_filter_across_slices_enabled_flag");
	}
	if (pps["tiles_enabled_flag"] || pps["entropy_coding_sync_enabled_flag"]) {
		int64_t n = r.ue("num_entry_point_offsets", 0, pic_ctbs - 1);
		if (n > 0) {
			int64_t len = r.ue("offset_len_minus1", 0, 31) + 1;
			for (int64_t i = 0; i < n; i++)
				r.u("entry_point_offset_minus1", int(len));
		}
	}
	if (pps["slice_segment_header_extension_present_flag"])
		throw ParseError("slice header extensions are not traced");
	// The one bit is read even on a byte boundary: a header ending at bit 45 pads to 48, one
	// ending at 48 pads to 56.
	r.u("alignment_bit_equal_to_one", 1, 1, 1);
	while (!r.byte_aligned())
		r.u("alignment_bit_equal_to_zero", 1, 0, 0);
	// The RBSP has to be cut off after the header, since slice data would be reported here.
	if (r.position() != r.size_bits())
		throw ParseError("bits after the slice segment header");
	return r.trace();
}

} // namespace alcodec_test
