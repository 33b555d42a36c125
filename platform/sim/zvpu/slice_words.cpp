/*
 * Decodes the packed words of a command-list entry into SliceWords, with one reader for the normal
 * layout and one for the second step of two-step AVC. Both cut fields out by first bit and width,
 * and undo the minus-one storage of sizes and counts. Neither checks the values or the length of
 * the array, so the caller must supply every word up to the highest index read: 52 for the first
 * reader, 63 for the second.
 */
#include "platform/sim/zvpu/slice_words.h"

namespace plat::sim {

namespace {

constexpr uint32_t kSliceWordAvc = 0;
constexpr uint32_t kSliceWordLog2Macroblock = 4;

// COUNT must stay below 32, since shifting a 32-bit one by 32 is undefined; full words are
// therefore read directly.
uint32_t bits(uint32_t word, int first, int count)
{
	return (word >> first) & ((1u << count) - 1);
}

// A COUNT-bit two's-complement field.
int32_t signed_bits(uint32_t word, int first, int count)
{
	uint32_t field = bits(word, first, count);
	// In a 5-bit field, 30 has the sign bit 16 set and becomes 30 - 32 = -2, while 15 stays 15.
	uint32_t sign = 1u << (count - 1);
	return field & sign ? int32_t(field) - int32_t(sign << 1) : int32_t(field);
}

} // namespace

uint64_t SliceWords::lcu_columns() const
{
	uint64_t lcu = uint64_t(1) << log2_lcu;
	// Rounds up so that a partial column at the right edge counts: width8 135 is 1080 pixels,
	// which with 64-pixel LCUs gives 1143 / 64 = 17 columns.
	return (uint64_t(width8) * 8 + lcu - 1) / lcu;
}

bool SliceWords::two_step() const
{
	return codec == kSliceWordAvc && num_core > 1;
}

SliceWords read_slice_words(const uint32_t *words)
{
	SliceWords slice;
	slice.last_slice = bits(words[0], 31, 1);
	slice.codec = bits(words[0], 28, 2);
	// The size is stored as a signed distance from 16 pixels: a field of 2 gives log2 6, and 7
	// reads as -1 and gives log2 3.
	slice.log2_lcu = uint32_t(signed_bits(words[0], 24, 3) + 4);
	slice.log2_min_cu = uint32_t(signed_bits(words[0], 20, 3) + 4);
	slice.log2_min_tu = bits(words[0], 8, 2) + 2;
	slice.log2_max_tu = bits(words[0], 10, 2) + 2;
	// Stored minus one, so 239 means 240 units, or 1920 pixels, and a width of zero cannot be
	// expressed.
	slice.width8 = bits(words[1], 0, 11) + 1;
	slice.height8 = bits(words[1], 12, 11) + 1;
	slice.cabac = bits(words[2], 10, 1);
	slice.chroma_mode = bits(words[2], 20, 2);
	slice.slice_qp = bits(words[3], 16, 8);
	slice.slice_type = bits(words[3], 28, 2);
	slice.cb_slice_qp_offset = signed_bits(words[3], 0, 5);
	slice.cr_slice_qp_offset = signed_bits(words[3], 8, 5);
	slice.cb_pic_qp_offset = signed_bits(words[9], 0, 5);
	slice.cr_pic_qp_offset = signed_bits(words[9], 5, 5);
	slice.scaling_lists = bits(words[9], 30, 1);
	slice.transform_8x8 = bits(words[28], 1, 1);
	slice.dependent_slices = bits(words[3], 31, 1);
	slice.wpp = bits(words[3], 26, 1);
	slice.tiles = bits(words[3], 27, 1);
	slice.slice_size = bits(words[25], 0, 16);
	slice.cu_qp_delta_depth = bits(words[2], 0, 3);
	slice.cabac_init_idc = bits(words[2], 8, 2);
	slice.tool_bit7 = bits(words[2], 31, 1);
	slice.tool_bit11 = bits(words[2], 27, 1);
	slice.opt_bit0 = bits(words[9], 24, 1);
	slice.opt_bit3 = bits(words[9], 26, 1);
	slice.frame_flag0 = bits(words[9], 25, 1);
	slice.rc_words = bits(words[9], 16, 1);
	slice.num_ref_idx_l0_minus1 = bits(words[5], 24, 4);
	slice.num_ref_idx_l1_minus1 = bits(words[5], 28, 4);
	slice.ref_a_present = bits(words[6], 10, 1);
	slice.ref_b_present = bits(words[6], 11, 1);
	slice.ref_idx_a = bits(words[6], 24, 4);
	slice.ref_idx_b = bits(words[6], 28, 4);
	slice.first_lcu_row = bits(words[5], 12, 10);
	slice.core_first_row = bits(words[8], 12, 10);
	slice.tile_first_col = bits(words[11], 0, 10);
	slice.tile_width = bits(words[7], 0, 10) + 1;
	slice.slice_rows = bits(words[7], 12, 10) + 1;
	// Two bits plus one give 1 to 4 cores, never zero.
	slice.num_core = bits(words[11], 24, 2) + 1;
	slice.core_index = bits(words[4], 20, 2);
	slice.not_last_core = bits(words[11], 31, 1);
	slice.hdr_tail_bits = bits(words[30], 24, 5);
	slice.hdr_tail_data = words[31];
	slice.src_luma = words[32];
	slice.src_chroma = words[33];
	slice.src_pitch = bits(words[34], 0, 18);
	slice.rec_luma = words[36];
	slice.rec_chroma = words[37];
	slice.rec_pitch = bits(words[38], 0, 18);
	slice.ep1 = words[39];
	slice.ref_a_luma = words[40];
	slice.ref_a_chroma = words[41];
	slice.ref_b_luma = words[42];
	slice.ref_b_chroma = words[43];
	slice.handover = words[52];
	slice.stream_sizes = words[47];
	slice.stream_base = words[48];
	slice.stream_max = words[49];
	slice.stream_offset = words[50];
	// The sign is kept so that slice_window_valid can reject a negative room.
	slice.stream_room = int32_t(words[51]);
	return slice;
}

// Fields this layout does not set keep the defaults of SliceWords, such as zero picture addresses.
SliceWords read_second_step_words(const uint32_t *words)
{
	SliceWords slice;
	slice.last_slice = bits(words[0], 31, 1);
	// Codec and block size are fixed here instead of read, because only AVC has a second step and
	// its macroblocks are 16 pixels wide.
	slice.codec = kSliceWordAvc;
	slice.log2_lcu = kSliceWordLog2Macroblock;
	slice.width8 = bits(words[1], 0, 11) + 1;
	slice.height8 = bits(words[1], 12, 11) + 1;
	slice.num_core = bits(words[28], 4, 2) + 1;
	slice.transform_8x8 = bits(words[28], 1, 1);
	slice.cabac_init_idc = bits(words[28], 8, 2);
	slice.cabac = bits(words[28], 10, 1);
	slice.slice_qp = bits(words[28], 16, 6);
	slice.chroma_mode = bits(words[28], 24, 2);
	slice.slice_type = bits(words[28], 28, 2);
	slice.num_ref_idx_l0_minus1 = bits(words[29], 24, 4);
	slice.first_lcu_row = bits(words[29], 0, 10);
	slice.tile_width = bits(words[29], 12, 10) + 1;
	uint32_t macroblocks = bits(words[30], 0, 20) + 1;
	// Rounds up so a partly filled last row counts: 8160 macroblocks at width 120 make 68 rows,
	// 8161 make 69. The width is at least 1, so the division is defined.
	slice.slice_rows = (macroblocks + slice.tile_width - 1) / slice.tile_width;
	slice.hdr_tail_bits = bits(words[30], 24, 5);
	slice.hdr_tail_data = words[31];
	slice.handover = words[58];
	slice.stream_base = words[60];
	slice.stream_max = words[61];
	slice.stream_offset = words[62];
	slice.stream_room = int32_t(words[63]);
	return slice;
}

} // namespace plat::sim
