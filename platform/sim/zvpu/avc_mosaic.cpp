/*
 * Codes a slice's macroblocks with at most one coefficient per luma 4x4 block and one per chroma
 * plane, leaving the entropy coding to an AvcMacroblockWriter. For each macroblock, in raster
 * order, MacroblockCoder picks a prediction, passes the header and the levels to the writer and
 * writes the reconstruction; code_avc_slice then ends the macroblock. Intra prediction reads that
 * reconstruction back, so neither blocks nor macroblocks can be reordered. Counts and distortion
 * add up in the caller's SliceStatistics.
 */
#include "platform/sim/zvpu/avc_mosaic.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "platform/sim/zvpu/mosaic_levels.h"

namespace plat::sim {

namespace {

constexpr uint32_t kAvcMosaicSliceB = 0;
constexpr uint32_t kAvcMosaicSliceI = 2;
constexpr int kMb = 16;
constexpr int kChromaMb = 8;
// Indexed by qp % 6 and multiplied by the slice's dc_weight to give a block's scale.
constexpr int kNormDc[6] = {10, 11, 13, 14, 16, 18};
// QPc of qPi 30 to 51.
constexpr int kChromaQp[22] = {29, 30, 31, 32, 32, 33, 34, 34, 35, 35, 36,
                               36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};

int chroma_qp(int qp, int offset)
{
	// The clamp also keeps the table index within 0 to 21. QP 28 with offset 4 gives qPi 32, entry
	// 2, so 31; below 30 qPi is used unchanged.
	int qpi = std::clamp(qp + offset, 0, 51);
	return qpi < 30 ? qpi : kChromaQp[qpi - 30];
}

uint8_t clip(int value)
{
	return uint8_t(std::clamp(value, 0, 255));
}

// B_L0_16x16, B_L1_16x16, B_Bi_16x16: the order ties go in and the rotation takes.
constexpr AvcPrediction kBPredictions[3] = {{.intra = false, .a = true},
                                            {.intra = false, .b = true},
                                            {.intra = false, .a = true, .b = true}};

// Zero motion from A, B, or their unweighted average (a + b + 1) >> 1.
int predict_inter(AvcPrediction prediction, const std::array<SamplePlane, 2> &refs, uint32_t x,
                  uint32_t y)
{
	if (prediction.a && prediction.b)
		return (refs[0].at(x, y) + refs[1].at(x, y) + 1) >> 1;
	return refs[prediction.a ? 0 : 1].at(x, y);
}

// Lives for one slice and keeps references, so the slice, planes, writer and statistics must
// outlive it.
class MacroblockCoder {
public:
	MacroblockCoder(const MosaicSlice &slice, const MosaicPlanes &planes,
	                AvcMacroblockWriter &writer, SliceStatistics &stats)
	        : slice_(slice), planes_(planes), writer_(writer), stats_(stats),
	          top_row_(slice.first_row * kMb)
	{}

	void code(uint32_t mbx, uint32_t mby, uint32_t address);

private:
	AvcPrediction choose(uint32_t x0, uint32_t y0, uint32_t address);
	void code_luma(uint32_t x0, uint32_t y0, AvcPrediction prediction);
	void code_chroma(uint32_t x0, uint32_t y0, AvcPrediction prediction, int plane);
	int luma_dc_prediction(uint32_t x, uint32_t y) const;
	int chroma_dc_prediction(uint32_t x0, uint32_t y0, int plane, int block) const;
	int level_of(int64_t sum, int count, int scale, int qp, DcResidual residual);

	const MosaicSlice &slice_;
	const MosaicPlanes &planes_;
	AvcMacroblockWriter &writer_;
	SliceStatistics &stats_;
	// First luma row of the slice. Intra prediction takes nothing from above it, which keeps
	// slices independent of each other.
	const uint32_t top_row_;
	// B macroblocks so far, for the rotation.
	uint64_t b_macroblocks_ = 0;
};

int MacroblockCoder::level_of(int64_t sum, int count, int scale, int qp, DcResidual residual)
{
	int level = nearest_level(sum, count, scale, qp, kAvcMaxLevel, residual);
	stats_.coefficients += level != 0;
	return level;
}

int MacroblockCoder::luma_dc_prediction(uint32_t x, uint32_t y) const
{
	// With both edges the mean is over 8 samples, with one over 4: a left edge of 100s and a top
	// edge of 110s sum to 840, and (840 + 4) >> 3 is 105.
	const SamplePlane &rec = planes_.rec_luma;
	bool left = x > 0;
	bool top = y > top_row_;
	int sum = 0;
	for (uint32_t k = 0; k < 4; k++) {
		sum += left ? rec.at(x - 1, y + k) : 0;
		sum += top ? rec.at(x + k, y - 1) : 0;
	}
	if (left && top)
		return (sum + 4) >> 3;
	if (left || top)
		return (sum + 2) >> 2;
	return 128;
}

void MacroblockCoder::code_luma(uint32_t x0, uint32_t y0, AvcPrediction prediction)
{
	bool intra = prediction.intra;
	int qp = slice_.qp;
	// dc_weight holds intra luma at 0 and inter luma at 3, each followed by its two chroma planes.
	int scale = slice_.dc_weight[intra ? 0 : 3] * kNormDc[qp % 6];
	for (int block = 0; block < 16; block++) {
		// Bits 0 and 2 of the block index give the column, bits 1 and 3 the row: block 6 lies at
		// (8, 4).
		uint32_t x = x0 + uint32_t((block >> 2 & 1) * 8 + (block & 1) * 4);
		uint32_t y = y0 + uint32_t((block >> 3) * 8 + (block >> 1 & 1) * 4);
		// The neighbours may be earlier blocks of this same macroblock, so each block is
		// reconstructed before the next one is predicted.
		int dc = intra ? luma_dc_prediction(x, y) : 0;
		int predicted[4][4];
		int64_t sum = 0;
		for (uint32_t j = 0; j < 4; j++)
			for (uint32_t i = 0; i < 4; i++) {
				int p = intra ? dc
				              : predict_inter(prediction, planes_.ref_luma, x + i,
				                              y + j);
				predicted[j][i] = p;
				sum += planes_.source_luma(x + i, y + j) - p;
			}
		int level = level_of(sum, 16, scale, qp, avc_luma_dc_residual);
		writer_.luma_block(block, level);
		// A lone DC coefficient changes all 16 samples by the same amount, so one value serves the
		// whole block.
		int residual = avc_luma_dc_residual(level, scale, qp);
		for (uint32_t j = 0; j < 4; j++)
			for (uint32_t i = 0; i < 4; i++) {
				uint8_t value = clip(predicted[j][i] + residual);
				planes_.rec_luma.at(x + i, y + j) = value;
				// Samples beyond the picture are still reconstructed, as later blocks may predict
				// from them, but don't count as distortion. At height 1080, rows 1080 to 1087 are
				// left out. SSE measures the reconstruction, SAD the prediction.
				if (x + i >= planes_.width || y + j >= planes_.height)
					continue;
				int source = planes_.source_luma(x + i, y + j);
				stats_.sse += uint64_t((source - value) * (source - value));
				stats_.sad += uint64_t(std::abs(source - predicted[j][i]));
			}
	}
}

// The DC prediction of chroma block BLOCK (0-3, raster order) of the 8x8 block at (X0, Y0).
int MacroblockCoder::chroma_dc_prediction(uint32_t x0, uint32_t y0, int plane, int block) const
{
	const SamplePlane &rec = planes_.rec_chroma;
	uint32_t x = x0 + uint32_t(block & 1) * 4;
	uint32_t y = y0 + uint32_t(block >> 1) * 4;
	// Both edges lie outside this macroblock, so the four predictions don't depend on each other's
	// reconstruction. The slice's top row is halved for chroma's half height.
	bool left = x0 > 0;
	bool top = y0 > top_row_ / 2;
	int left_sum = 0;
	int top_sum = 0;
	for (uint32_t k = 0; k < 4; k++) {
		left_sum += left ? rec.at(2 * (x0 - 1) + uint32_t(plane), y + k) : 0;
		top_sum += top ? rec.at(2 * (x + k) + uint32_t(plane), y0 - 1) : 0;
	}
	bool corner = block == 0 || block == 3;
	if (corner && left && top)
		return (left_sum + top_sum + 4) >> 3;
	// Blocks 0 and 3 average both edges when they can; block 1 prefers the top and block 2 the
	// left. Each falls back on whichever edge exists, then on 128.
	bool left_first = block == 2 || (corner && left);
	if (left_first ? left : !top && left)
		return (left_sum + 2) >> 2;
	if (top)
		return (top_sum + 2) >> 2;
	return 128;
}

void MacroblockCoder::code_chroma(uint32_t x0, uint32_t y0, AvcPrediction prediction, int plane)
{
	bool intra = prediction.intra;
	int qp = chroma_qp(slice_.qp, slice_.chroma_qp_offset[size_t(plane)]);
	int scale = slice_.dc_weight[size_t((intra ? 1 : 4) + plane)] * kNormDc[qp % 6];
	int dc[4] = {};
	for (int block = 0; block < 4 && intra; block++)
		dc[block] = chroma_dc_prediction(x0, y0, plane, block);
	int predicted[kChromaMb][kChromaMb];
	int64_t sum = 0;
	for (uint32_t j = 0; j < kChromaMb; j++)
		for (uint32_t i = 0; i < kChromaMb; i++) {
			// Picks the 4x4 block the sample is in: i = 5, j = 2 gives block 1. In the interleaved
			// plane, a sample of either component sits at twice its column plus the plane number.
			int p = intra ? dc[j / 4 * 2 + i / 4]
			              : predict_inter(prediction, planes_.ref_chroma,
			                              2 * (x0 + i) + uint32_t(plane), y0 + j);
			predicted[j][i] = p;
			sum += planes_.source_chroma(x0 + i, y0 + j, plane) - p;
		}
	// One level stands for all 64 samples, so the four 4x4 blocks share one residual even where
	// their intra predictions differ.
	int level = level_of(sum, kChromaMb * kChromaMb, scale, qp, avc_chroma_dc_residual);
	writer_.chroma_dc(plane, level);
	int residual = avc_chroma_dc_residual(level, scale, qp);
	for (uint32_t j = 0; j < kChromaMb; j++)
		for (uint32_t i = 0; i < kChromaMb; i++)
			planes_.rec_chroma.at(2 * (x0 + i) + uint32_t(plane), y0 + j) =
			        clip(predicted[j][i] + residual);
}

// A P macroblock takes A, or alternates with B when the slice has it; a B one takes the luma
// prediction of least SAD (ties in the order L0, L1, bi), or the rotation's.
AvcPrediction MacroblockCoder::choose(uint32_t x0, uint32_t y0, uint32_t address)
{
	if (slice_.type == kAvcMosaicSliceI)
		return {};
	// The address counts from the picture's start, so the alternation doesn't restart with a
	// slice. An odd number of columns gives a checkerboard, an even one vertical stripes.
	bool b = slice_.ref_b_present && address % 2;
	if (slice_.type != kAvcMosaicSliceB || !slice_.ref_b_present)
		return {.intra = false, .a = !b, .b = b};
	// The counter moves only here, so each slice's rotation starts again at L0.
	if (slice_.rotate_b)
		return kBPredictions[b_macroblocks_++ % 3];
	AvcPrediction best;
	uint64_t best_sad = UINT64_MAX;
	for (AvcPrediction prediction : kBPredictions) {
		uint64_t sad = 0;
		// Covers the full macroblock, unlike the statistics' SAD; beyond the picture the source
		// repeats its edge.
		for (uint32_t j = 0; j < kMb; j++)
			for (uint32_t i = 0; i < kMb; i++)
				sad += uint64_t(std::abs(planes_.source_luma(x0 + i, y0 + j) -
				                         predict_inter(prediction, planes_.ref_luma,
				                                       x0 + i, y0 + j)));
		if (sad < best_sad) {
			best_sad = sad;
			best = prediction;
		}
	}
	return best;
}

void MacroblockCoder::code(uint32_t mbx, uint32_t mby, uint32_t address)
{
	AvcPrediction prediction = choose(mbx * kMb, mby * kMb, address);
	// The header goes first because the CABAC writer sets up its neighbour state there, which the
	// levels' contexts then use.
	writer_.header(mbx, mby, prediction);
	code_luma(mbx * kMb, mby * kMb, prediction);
	// The chroma prediction of an intra block reads the neighbours' rec only, so both
	// planes' levels can follow the luma's.
	for (int plane = 0; plane < 2; plane++)
		code_chroma(mbx * kChromaMb, mby * kChromaMb, prediction, plane);
	if (prediction.intra) {
		stats_.lcu_intra++;
		return;
	}
	stats_.lcu_inter++;
	(prediction.a && prediction.b ? stats_.predictions.both
	 : prediction.a               ? stats_.predictions.a
	                              : stats_.predictions.b)++;
}

} // namespace

uint8_t MosaicPlanes::source_luma(uint32_t x, uint32_t y) const
{
	// Repeats the last column and row for partly covered macroblocks. Width and height must be at
	// least 1, as the unsigned subtraction would wrap at 0.
	return src_luma.at(std::min(x, width - 1), std::min(y, height - 1));
}

uint8_t MosaicPlanes::source_chroma(uint32_t x, uint32_t y, int plane) const
{
	// Odd sizes round up: a width of 5 has 3 chroma columns, the last being 2.
	uint32_t cx = std::min(x, (width + 1) / 2 - 1);
	uint32_t cy = std::min(y, (height + 1) / 2 - 1);
	return src_chroma.at(2 * cx + uint32_t(plane), cy);
}

void code_avc_slice(const MosaicSlice &slice, const MosaicPlanes &planes,
                    AvcMacroblockWriter &writer, SliceStatistics &stats)
{
	MacroblockCoder coder(slice, planes, writer, stats);
	// The last slice may ask for more rows than remain: first row 60 with 10 rows of 68 ends at
	// 68.
	uint32_t end = std::min(slice.first_row + slice.rows, slice.lcu_rows);
	for (uint32_t mby = slice.first_row; mby < end; mby++)
		for (uint32_t mbx = 0; mbx < slice.lcu_columns; mbx++) {
			coder.code(mbx, mby, mby * slice.lcu_columns + mbx);
			// True only for the slice's final macroblock. The call must follow each macroblock, as
			// the CABAC writer stores its neighbour data there.
			writer.end(mby + 1 == end && mbx + 1 == slice.lcu_columns);
		}
}

} // namespace plat::sim
