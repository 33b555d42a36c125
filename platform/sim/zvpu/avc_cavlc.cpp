#include "platform/sim/zvpu/avc_cavlc.h"

#include <cstdlib>

namespace plat::sim {

namespace {

// coded_block_pattern 31 (all luma, chroma DC only) as me(v) code numbers, intra and inter.
constexpr uint32_t kIntraCbp31 = 1;
constexpr uint32_t kInterCbp31 = 19;
constexpr uint32_t kCavlcSliceB = 0;
// mb_type of the B 16x16 macroblocks.
constexpr uint32_t kBL016x16 = 1;
constexpr uint32_t kBL116x16 = 2;
constexpr uint32_t kBBi16x16 = 3;

// A level after coeff_token, first of its block and no trailing one: suffixLength 0.
void put_level(BitPacker &bits, int level)
{
	uint32_t code = uint32_t(level > 0 ? 2 * level - 2 : -2 * level - 1) - 2;
	if (code < 14) {
		bits.put_bits(1, int(code) + 1);
	} else if (code < 30) {
		bits.put_bits(1, 15);
		bits.put_bits(code - 14, 4);
	} else {
		bits.put_bits(1, 16);
		bits.put_bits(code - 30, 12);
	}
}

// A block whose only coefficient is the first in scan order: coeff_token, the level and
// total_zeros 0. CHROMA_DC takes the nC -1 codes; other blocks have nC 0 or 1, as no block
// holds more than one coefficient.
void put_block(BitPacker &bits, int level, bool chroma_dc)
{
	if (level == 0) {
		bits.put_bits(1, chroma_dc ? 2 : 1);
		return;
	}
	if (std::abs(level) == 1) {
		bits.put_bits(1, chroma_dc ? 1 : 2);
		bits.put_bits(level < 0 ? 1 : 0, 1);
	} else {
		bits.put_bits(chroma_dc ? 0b000111 : 0b000101, 6);
		put_level(bits, level);
	}
	bits.put_bits(1, 1);
}

} // namespace

void AvcCavlcWriter::put_ref_idx(uint32_t ref_idx, uint32_t max)
{
	if (max == 1)
		bits_.put_bits(ref_idx ? 0 : 1, 1);
	else if (max > 1)
		bits_.put_ue(ref_idx);
}

void AvcCavlcWriter::header(uint32_t, uint32_t, AvcPrediction prediction)
{
	if (prediction.intra) {
		// I_NxN, every prev_intra4x4_pred_mode_flag set, intra_chroma_pred_mode DC.
		bits_.put_ue(0);
		if (slice_.transform_8x8)
			bits_.put_bits(0, 1);
		bits_.put_bits(0xFFFF, 16);
		bits_.put_ue(0);
		bits_.put_ue(kIntraCbp31);
	} else if (slice_.type == kCavlcSliceB) {
		// mb_skip_run 0, the 16x16 type of the lists, each list's reference, then each
		// list's zero vector difference.
		bits_.put_ue(0);
		bits_.put_ue(prediction.a && prediction.b ? kBBi16x16
		             : prediction.a               ? kBL016x16
		                                          : kBL116x16);
		if (prediction.a)
			put_ref_idx(slice_.ref_idx[0], slice_.num_ref_idx_l0_minus1);
		if (prediction.b)
			put_ref_idx(slice_.ref_idx[1], slice_.num_ref_idx_l1_minus1);
		for (int vectors = int(prediction.a) + int(prediction.b); vectors > 0; vectors--) {
			bits_.put_se(0);
			bits_.put_se(0);
		}
	} else {
		// mb_skip_run 0, P_L0_16x16, the reference, a zero vector difference.
		bits_.put_ue(0);
		bits_.put_ue(0);
		put_ref_idx(slice_.ref_idx[prediction.a ? 0 : 1], slice_.num_ref_idx_l0_minus1);
		bits_.put_se(0);
		bits_.put_se(0);
	}
	if (!prediction.intra) {
		bits_.put_ue(kInterCbp31);
		if (slice_.transform_8x8)
			bits_.put_bits(0, 1);
	}
	bits_.put_se(0);
}

void AvcCavlcWriter::luma_block(int, int level)
{
	put_block(bits_, level, false);
}

void AvcCavlcWriter::chroma_dc(int, int level)
{
	put_block(bits_, level, true);
}

void code_avc_cavlc_slice(const MosaicSlice &slice, const MosaicPlanes &planes, BitPacker &bits,
                          SliceStatistics &stats)
{
	AvcCavlcWriter writer(slice, bits);
	code_avc_slice(slice, planes, writer, stats);
}

} // namespace plat::sim
