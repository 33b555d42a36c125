// The parameter-set and slice-header values the command words imply without naming them: what the
// core assumes the software wrote around its slice data. The device logs them for every picture,
// so a test can hold them against the parameter sets the library wrote.
#pragma once

#include <optional>
#include <string>

#include "platform/sim/zvpu/slice_words.h"

namespace plat::sim {

// What the words cannot tell.
struct ImpliedOverrides {
	// cu_qp_delta_enabled_flag where the words miss a reason for it (QP modes above 2, a
	// picture flag no GOP manager sets).
	std::optional<bool> cu_qp_delta_enabled{};
	int max_transform_hierarchy_depth_intra = 1;
	int max_transform_hierarchy_depth_inter = 1;
	// The mosaic's HEVC coding-unit size, log2: 3, 4, or the CTB's for anything larger.
	uint32_t hevc_log2_cu = 4;
	// The mosaic's B coding units (HEVC) and macroblocks (AVC) take L0, L1 and bi-prediction
	// in turn, not the one of least SAD, so that each occurs.
	bool rotate_b = false;
	// A fault to catch: the core reads reference B where the words put reference A, and the
	// reverse.
	bool swap_references = false;
};

struct ImpliedParams {
	// pic_init_qp (AVC) or init_qp (HEVC); slice_qp_delta counts from it.
	int init_qp = 26;
	int slice_qp = 26;
	bool cabac_init_flag = false;
	bool cu_qp_delta_enabled = false;
	int diff_cu_qp_delta_depth = 0;
	bool transform_skip = false;
	bool pcm = false;
	bool transform_8x8 = false;
	bool scaling_lists = false;
	int cb_qp_offset = 0;
	int cr_qp_offset = 0;
	int max_transform_hierarchy_depth_intra = 1;
	int max_transform_hierarchy_depth_inter = 1;
};

ImpliedParams implied_params(const SliceWords &slice, const ImpliedOverrides &overrides);

// "name value" pairs, space separated, the codec's own fields only.
std::string implied_row(const SliceWords &slice, const ImpliedParams &params);

} // namespace plat::sim
