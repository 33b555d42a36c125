/*
 * Derives parameter-set and slice-header values from a slice's command words and prints them as
 * one line of text. implied_params fills one structure for both codecs, taking from the overrides
 * what the words do not settle, and implied_row then picks the fields to print. Both branch on the
 * slice's codec, 0 being AVC, so they have to be given the same slice. init_qp is not derived here
 * and keeps its default of 26.
 */
#include "platform/sim/zvpu/implied_params.h"

#include <algorithm>
#include <cstdio>

namespace plat::sim {

namespace {

constexpr int kAvcChromaOffsetLimit = 12;
constexpr uint32_t kImpliedSliceI = 2;

// The separator goes before a pair only when the row already has text, so the row neither starts
// nor ends with a space. The longest name used here has 35 characters, which with two spaces and
// an 11-character integer still fits the buffer.
void put(std::string &row, const char *name, int value)
{
	char field[64];
	std::snprintf(field, sizeof field, "%s%s %d", row.empty() ? "" : " ", name, value);
	row += field;
}

} // namespace

ImpliedParams implied_params(const SliceWords &slice, const ImpliedOverrides &overrides)
{
	ImpliedParams params;
	params.slice_qp = int(slice.slice_qp);
	// I slices carry no cabac_init_flag: a decoder takes 0 whatever the word says.
	params.cabac_init_flag = slice.cabac_init_idc != 0 && slice.slice_type != kImpliedSliceI;
	// An override decides whenever it is present, even when it holds false. Without one, a single
	// reason among the words is enough to turn the flag on.
	params.cu_qp_delta_enabled = overrides.cu_qp_delta_enabled.value_or(
	        slice.opt_bit3 || slice.opt_bit0 || slice.frame_flag0 || slice.rc_words ||
	        slice.slice_size != 0);
	params.diff_cu_qp_delta_depth = int(slice.cu_qp_delta_depth);
	params.transform_skip = slice.tool_bit7;
	params.pcm = slice.tool_bit11;
	params.transform_8x8 = slice.transform_8x8;
	params.scaling_lists = slice.scaling_lists;
	// AVC takes the picture offset alone, limited to 12 either way, so -15 becomes -12. Otherwise
	// picture and slice offsets add up unclamped: 3 and -5 give -2.
	if (slice.codec == 0) {
		params.cb_qp_offset = std::clamp(slice.cb_pic_qp_offset, -kAvcChromaOffsetLimit,
		                                 kAvcChromaOffsetLimit);
		params.cr_qp_offset = std::clamp(slice.cr_pic_qp_offset, -kAvcChromaOffsetLimit,
		                                 kAvcChromaOffsetLimit);
	} else {
		params.cb_qp_offset = slice.cb_pic_qp_offset + slice.cb_slice_qp_offset;
		params.cr_qp_offset = slice.cr_pic_qp_offset + slice.cr_slice_qp_offset;
	}
	params.max_transform_hierarchy_depth_intra = overrides.max_transform_hierarchy_depth_intra;
	params.max_transform_hierarchy_depth_inter = overrides.max_transform_hierarchy_depth_inter;
	return params;
}

std::string implied_row(const SliceWords &slice, const ImpliedParams &params)
{
	std::string row;
	put(row, "init_qp", params.init_qp);
	put(row, "slice_qp", params.slice_qp);
	// AVC prints the two chroma offsets under its own syntax names and returns before the HEVC
	// fields.
	if (slice.codec == 0) {
		put(row, "transform_8x8_mode_flag", params.transform_8x8);
		put(row, "scaling_matrix_present_flag", params.scaling_lists);
		put(row, "chroma_qp_index_offset", params.cb_qp_offset);
		put(row, "second_chroma_qp_index_offset", params.cr_qp_offset);
		return row;
	}
	put(row, "cabac_init_flag", params.cabac_init_flag);
	put(row, "cu_qp_delta_enabled_flag", params.cu_qp_delta_enabled);
	put(row, "diff_cu_qp_delta_depth", params.diff_cu_qp_delta_depth);
	put(row, "transform_skip_enabled_flag", params.transform_skip);
	put(row, "pcm_enabled_flag", params.pcm);
	put(row, "scaling_list_enabled_flag", params.scaling_lists);
	put(row, "cb_qp_offset", params.cb_qp_offset);
	put(row, "cr_qp_offset", params.cr_qp_offset);
	put(row, "max_transform_hierarchy_depth_intra", params.max_transform_hierarchy_depth_intra);
	put(row, "max_transform_hierarchy_depth_inter", params.max_transform_hierarchy_depth_inter);
	return row;
}

} // namespace plat::sim
