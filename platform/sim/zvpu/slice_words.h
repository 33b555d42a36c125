// The simulated encoder's own reading of a command-list entry: the fields its cores act on, taken
// from the words software packed, without the library's unpacker, so that a packing mistake is
// not mirrored.
#pragma once

#include <cstdint>

namespace plat::sim {

struct SliceWords {
	bool last_slice = false;
	// 0 AVC, 1 HEVC.
	uint32_t codec = 0;
	uint32_t log2_lcu = 4;
	// HEVC: the smallest coding block, the smallest and largest transform blocks, log2.
	uint32_t log2_min_cu = 3;
	uint32_t log2_min_tu = 2;
	uint32_t log2_max_tu = 5;
	// Picture size in 8-pixel units.
	uint32_t width8 = 0;
	uint32_t height8 = 0;
	bool cabac = false;
	// 0 monochrome, 1 4:2:0, 2 4:2:2.
	uint32_t chroma_mode = 0;
	uint32_t slice_qp = 0;
	// 0 B, 1 P, 2 I.
	uint32_t slice_type = 2;
	// Chroma QP offsets: the picture's (word 9) and the slice's (word 3).
	int32_t cb_pic_qp_offset = 0;
	int32_t cr_pic_qp_offset = 0;
	int32_t cb_slice_qp_offset = 0;
	int32_t cr_slice_qp_offset = 0;
	// Dequantisation weights come from the scaling table at EP1 + 256, else flat.
	bool scaling_lists = false;
	// AVC: the picture parameters allow 8x8 transforms, so every macroblock says it uses none.
	bool transform_8x8 = false;
	// Dependent slice segments and slices cut by size.
	bool dependent_slices = false;
	// HEVC wavefront rows and tiles.
	bool wpp = false;
	bool tiles = false;
	uint32_t slice_size = 0;
	// Fields the parameter sets must agree with (implied_params.h).
	uint32_t cu_qp_delta_depth = 0;
	uint32_t cabac_init_idc = 0;
	bool tool_bit7 = false;
	bool tool_bit11 = false;
	bool opt_bit0 = false;
	bool opt_bit3 = false;
	bool frame_flag0 = false;
	bool rc_words = false;
	uint32_t num_ref_idx_l0_minus1 = 0;
	uint32_t num_ref_idx_l1_minus1 = 0;
	bool ref_a_present = false;
	bool ref_b_present = false;
	uint32_t ref_idx_a = 0;
	uint32_t ref_idx_b = 0;
	uint32_t first_lcu_row = 0;
	// The core's first row: with wavefront rows, core L of NumCore starts L rows into the slice
	// and codes every NumCore-th row.
	uint32_t core_first_row = 0;
	uint32_t tile_first_col = 0;
	uint32_t tile_width = 0;
	uint32_t slice_rows = 0;
	uint32_t num_core = 1;
	// Which of the picture's cores runs this list.
	uint32_t core_index = 0;
	// Tiles: a tile column after this core's follows in the slice.
	bool not_last_core = false;
	// The slice-header bits the core writes in front of CAVLC data, right-aligned.
	uint32_t hdr_tail_bits = 0;
	uint32_t hdr_tail_data = 0;

	uint32_t src_luma = 0;
	uint32_t src_chroma = 0;
	uint32_t src_pitch = 0;
	uint32_t rec_luma = 0;
	uint32_t rec_chroma = 0;
	uint32_t rec_pitch = 0;
	uint32_t ep1 = 0;
	// References A and B, luma and chroma, in the rec's layout and pitch.
	uint32_t ref_a_luma = 0;
	uint32_t ref_a_chroma = 0;
	uint32_t ref_b_luma = 0;
	uint32_t ref_b_chroma = 0;
	// The slot of the area that carries a two-step slice from the first step to the second: the
	// first step writes its own, the second reads the picture's cores' from there on.
	uint32_t handover = 0;
	// Where the core writes the sizes of its stream pieces; 0 when it writes none.
	uint32_t stream_sizes = 0;
	uint32_t stream_base = 0;
	uint32_t stream_max = 0;
	uint32_t stream_offset = 0;
	// Bytes the slice may take from the offset on; signed, as software computes it.
	int32_t stream_room = 0;

	uint64_t lcu_columns() const;
	// AVC on two or more cores runs in two steps: the first codes, the second writes the
	// stream.
	bool two_step() const;
};

SliceWords read_slice_words(const uint32_t *words);
// The words of a block the second step of two-step AVC reads: its slice (words 27-31), its
// stream (60-63) and the hand-over area (58); the picture's size comes from words 0 and 1.
SliceWords read_second_step_words(const uint32_t *words);

} // namespace plat::sim
