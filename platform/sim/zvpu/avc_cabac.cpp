#include "platform/sim/zvpu/avc_cabac.h"

#include <algorithm>
#include <cstdlib>

namespace plat::sim {

namespace {

// Bins of a level's prefix; a larger level continues in an order-0 Exp-Golomb suffix.
constexpr uint32_t kLevelPrefixBins = 14;
constexpr int kCbpLumaBins = 4;
constexpr int kPTypeBins = 3;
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

void AvcCabacWriter::header(uint32_t mbx, uint32_t mby, bool intra, uint32_t ref_idx)
{
	mbx_ = mbx;
	intra_ = intra;
	has_left_ = mbx > 0;
	has_above_ = mby > slice_.first_row;
	current_ = {0, 0, ref_idx};
	if (intra) {
		engine_.decision(contexts_[kAvcMbTypeI], false);
		if (slice_.transform_8x8)
			engine_.decision(contexts_[kAvcTransformSize8x8Flag], false);
		for (int block = 0; block < kIntra4x4Blocks; block++)
			engine_.decision(contexts_[kAvcPrevIntra4x4PredModeFlag], true);
		engine_.decision(contexts_[kAvcIntraChromaPredMode], false);
	} else {
		// No macroblock is skipped, so every neighbour in the slice counts.
		engine_.decision(contexts_[kAvcMbSkipFlag + int(has_left_) + int(has_above_)],
		                 false);
		for (int bin = 0; bin < kPTypeBins; bin++)
			engine_.decision(contexts_[kAvcMbTypeP + bin], false);
		if (slice_.num_ref_idx_l0_minus1 > 0)
			put_ref_idx(ref_idx);
		engine_.decision(contexts_[kAvcMvdX], false);
		engine_.decision(contexts_[kAvcMvdY], false);
	}
	// Every neighbour's luma is coded and its chroma holds DC only.
	for (int bin = 0; bin < kCbpLumaBins; bin++)
		engine_.decision(contexts_[kAvcCbpLuma], true);
	engine_.decision(contexts_[kAvcCbpChroma + flag_increment(has_left_, has_above_)], true);
	engine_.decision(contexts_[kAvcCbpChroma + kCbpChromaSecondBin], false);
	if (!intra && slice_.transform_8x8)
		engine_.decision(contexts_[kAvcTransformSize8x8Flag], false);
	engine_.decision(contexts_[kAvcMbQpDelta], false);
}

void AvcCabacWriter::put_ref_idx(uint32_t ref_idx)
{
	bool a = has_left_ && left_.ref_idx > 0;
	bool b = has_above_ && above_[mbx_].ref_idx > 0;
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
