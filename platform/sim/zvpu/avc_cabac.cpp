#include "platform/sim/zvpu/avc_cabac.h"

#include <algorithm>
#include <cstdlib>

namespace plat::sim {

namespace {

// Bins of a level's prefix; a larger level continues in an order-0 Exp-Golomb suffix.
constexpr uint32_t kLevelPrefixBins = 14;
constexpr int kCbpLumaBins = 4;
constexpr int kPTypeBins = 3;
constexpr uint32_t kSliceB = 0;
// The B 16x16 types' contexts after the first bin's: the second bin's, then the one bin 2 of
// B_Bi_16x16 takes and the one every other later bin takes.
constexpr int kBTypeSecondBin = 3;
constexpr int kBTypeBiThirdBin = 4;
constexpr int kBTypeLaterBins = 5;
// B_Bi_16x16 is 1 1 0 0 0 0: four zeros after its two ones.
constexpr int kBBiZeros = 4;
constexpr int kIntra4x4Blocks = 16;
// The chroma pattern's second bin with no neighbour holding chroma AC.
constexpr int kCbpChromaSecondBin = 4;
// A lone coefficient's contexts from the first of its block's category: significance, last
// flag, its level's first bin and its level's later bins.
constexpr int kSignificant = 0;
constexpr int kLast = 1;
constexpr int kLevelFirst = 2;
constexpr int kLevelRest = 3;
static_assert(kAvcLumaLevelRest - kAvcLumaSignificant == kLevelRest &&
              kAvcChromaDcLevelRest - kAvcChromaDcSignificant == kLevelRest);
// The reference index's second bin, and every later one.
constexpr int kRefIdxSecondBin = 4;
constexpr int kRefIdxLaterBins = 5;

// The index of the luma 4x4 block in column BX and row BY (0-3) of its macroblock.
int block_index(int bx, int by)
{
	return (by >> 1) * 8 + (bx >> 1) * 4 + (by & 1) * 2 + (bx & 1);
}

bool flag(uint32_t mask, int bit)
{
	return (mask >> bit) & 1;
}

} // namespace

AvcCabacWriter::AvcCabacWriter(const MosaicSlice &slice, BitPacker &bits)
        : slice_(slice), engine_(bits),
          contexts_(avc_contexts(slice.type == 2, slice.cabac_init_idc, slice.qp)),
          above_(slice.lcu_columns)
{}

void AvcCabacWriter::header(uint32_t mbx, uint32_t mby, AvcPrediction prediction)
{
	mbx_ = mbx;
	intra_ = prediction.intra;
	has_left_ = mbx > 0;
	has_above_ = mby > slice_.first_row;
	current_ = {};
	if (intra_) {
		engine_.decision(contexts_[kAvcMbTypeI], false);
		if (slice_.transform_8x8)
			engine_.decision(contexts_[kAvcTransformSize8x8Flag], false);
		for (int block = 0; block < kIntra4x4Blocks; block++)
			engine_.decision(contexts_[kAvcPrevIntra4x4PredModeFlag], true);
		engine_.decision(contexts_[kAvcIntraChromaPredMode], false);
	} else {
		put_inter(prediction);
	}
	// Every neighbour's luma is coded and its chroma holds DC only.
	for (int bin = 0; bin < kCbpLumaBins; bin++)
		engine_.decision(contexts_[kAvcCbpLuma], true);
	engine_.decision(contexts_[kAvcCbpChroma + flag_increment(has_left_, has_above_)], true);
	engine_.decision(contexts_[kAvcCbpChroma + kCbpChromaSecondBin], false);
	if (!intra_ && slice_.transform_8x8)
		engine_.decision(contexts_[kAvcTransformSize8x8Flag], false);
	engine_.decision(contexts_[kAvcMbQpDelta], false);
}

// mb_skip_flag, the type, each list's reference, then each list's zero vector difference.
void AvcCabacWriter::put_inter(AvcPrediction prediction)
{
	bool b_slice = slice_.type == kSliceB;
	// No macroblock is skipped, so every neighbour in the slice counts.
	int skip = b_slice ? kAvcMbSkipFlagB : kAvcMbSkipFlag;
	engine_.decision(contexts_[size_t(skip + int(has_left_) + int(has_above_))], false);
	if (!b_slice) {
		for (int bin = 0; bin < kPTypeBins; bin++)
			engine_.decision(contexts_[kAvcMbTypeP + bin], false);
		uint32_t ref_idx = slice_.ref_idx[prediction.a ? 0 : 1];
		current_.ref_idx[0] = ref_idx;
		if (slice_.num_ref_idx_l0_minus1 > 0)
			put_ref_idx(0, ref_idx);
		engine_.decision(contexts_[kAvcMvdX], false);
		engine_.decision(contexts_[kAvcMvdY], false);
		return;
	}
	put_b_type(prediction);
	current_.ref_idx = {prediction.a ? slice_.ref_idx[0] : 0,
	                    prediction.b ? slice_.ref_idx[1] : 0};
	if (prediction.a && slice_.num_ref_idx_l0_minus1 > 0)
		put_ref_idx(0, slice_.ref_idx[0]);
	if (prediction.b && slice_.num_ref_idx_l1_minus1 > 0)
		put_ref_idx(1, slice_.ref_idx[1]);
	for (int vectors = int(prediction.a) + int(prediction.b); vectors > 0; vectors--) {
		engine_.decision(contexts_[kAvcMvdX], false);
		engine_.decision(contexts_[kAvcMvdY], false);
	}
}

// B_L0_16x16 1 0 0, B_L1_16x16 1 0 1, B_Bi_16x16 1 1 0 0 0 0.
void AvcCabacWriter::put_b_type(AvcPrediction prediction)
{
	bool both = prediction.a && prediction.b;
	engine_.decision(contexts_[size_t(kAvcMbTypeB + int(has_left_) + int(has_above_))], true);
	engine_.decision(contexts_[kAvcMbTypeB + kBTypeSecondBin], both);
	if (!both) {
		engine_.decision(contexts_[kAvcMbTypeB + kBTypeLaterBins], prediction.b);
		return;
	}
	engine_.decision(contexts_[kAvcMbTypeB + kBTypeBiThirdBin], false);
	for (int bin = 1; bin < kBBiZeros; bin++)
		engine_.decision(contexts_[kAvcMbTypeB + kBTypeLaterBins], false);
}

void AvcCabacWriter::put_ref_idx(int list, uint32_t ref_idx)
{
	bool a = has_left_ && left_.ref_idx[size_t(list)] > 0;
	bool b = has_above_ && above_[mbx_].ref_idx[size_t(list)] > 0;
	for (uint32_t bin = 0; bin <= ref_idx; bin++) {
		int context = bin == 0   ? kAvcRefIdx + flag_increment(a, b)
		              : bin == 1 ? kAvcRefIdx + kRefIdxSecondBin
		                         : kAvcRefIdx + kRefIdxLaterBins;
		engine_.decision(contexts_[size_t(context)], bin < ref_idx);
	}
}

void AvcCabacWriter::put_coefficient(int level, int contexts)
{
	int first = contexts + kLevelFirst;
	int rest = contexts + kLevelRest;
	engine_.decision(contexts_[size_t(contexts + kSignificant)], true);
	engine_.decision(contexts_[size_t(contexts + kLast)], true);
	uint32_t magnitude = uint32_t(std::abs(level)) - 1;
	uint32_t ones = std::min(magnitude, kLevelPrefixBins);
	for (uint32_t bin = 0; bin < ones; bin++)
		engine_.decision(contexts_[size_t(bin == 0 ? first : rest)], true);
	if (magnitude < kLevelPrefixBins) {
		engine_.decision(contexts_[size_t(magnitude == 0 ? first : rest)], false);
	} else {
		uint32_t suffix = magnitude - kLevelPrefixBins;
		int k = 0;
		for (; suffix >= (1u << k); k++) {
			engine_.bypass(true);
			suffix -= 1u << k;
		}
		engine_.bypass(false);
		engine_.bypass_bits(suffix, k);
	}
	engine_.bypass(level < 0);
}

void AvcCabacWriter::luma_block(int block, int level)
{
	int bx = (block >> 2 & 1) * 2 + (block & 1);
	int by = (block >> 3) * 2 + (block >> 1 & 1);
	bool a = bx > 0      ? flag(current_.luma, block_index(bx - 1, by))
	         : has_left_ ? flag(left_.luma, block_index(3, by))
	                     : absent_flag();
	bool b = by > 0       ? flag(current_.luma, block_index(bx, by - 1))
	         : has_above_ ? flag(above_[mbx_].luma, block_index(bx, 3))
	                      : absent_flag();
	engine_.decision(contexts_[size_t(kAvcLumaCodedBlockFlag + flag_increment(a, b))],
	                 level != 0);
	if (level == 0)
		return;
	current_.luma = uint16_t(current_.luma | 1u << block);
	put_coefficient(level, kAvcLumaSignificant);
}

void AvcCabacWriter::chroma_dc(int plane, int level)
{
	bool a = has_left_ ? flag(left_.chroma, plane) : absent_flag();
	bool b = has_above_ ? flag(above_[mbx_].chroma, plane) : absent_flag();
	engine_.decision(contexts_[size_t(kAvcChromaDcCodedBlockFlag + flag_increment(a, b))],
	                 level != 0);
	if (level == 0)
		return;
	current_.chroma = uint8_t(current_.chroma | 1u << plane);
	put_coefficient(level, kAvcChromaDcSignificant);
}

void AvcCabacWriter::end(bool last)
{
	engine_.terminate(last);
	above_[mbx_] = current_;
	left_ = current_;
}

void code_avc_cabac_slice(const MosaicSlice &slice, const MosaicPlanes &planes, BitPacker &bits,
                          SliceStatistics &stats)
{
	// cabac_alignment_one_bit up to the byte the data starts on.
	int pad = int((8 - bits.bit_count() % 8) % 8);
	bits.put_bits((1u << pad) - 1, pad);
	AvcCabacWriter writer(slice, bits);
	code_avc_slice(slice, planes, writer, stats);
}

} // namespace plat::sim
