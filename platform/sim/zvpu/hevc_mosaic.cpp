#include "platform/sim/zvpu/hevc_mosaic.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/sim/zvpu/cabac_encoder.h"
#include "platform/sim/zvpu/hevc_contexts.h"
#include "platform/sim/zvpu/hevc_wavefront.h"
#include "platform/sim/zvpu/mosaic_levels.h"

namespace plat::sim {

namespace {

constexpr uint32_t kHevcSliceB = 0;
constexpr uint32_t kHevcSliceP = 1;
constexpr uint32_t kHevcSliceI = 2;
constexpr int kFlatWeight = 16;
// TransCoeffLevel is a 16-bit value.
constexpr int kMaxLevel = 32767;
constexpr int kLevelScale[6] = {40, 45, 51, 57, 64, 72};
// QpC of qPi 30 to 42; above, qPi - 6.
constexpr int kHevcChromaQp[13] = {29, 30, 31, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37};
constexpr int kMaxChromaQpIndex = 57;
// Where the EP1 table keeps the (0, 0) weight of each size's list M.
constexpr uint64_t kList4x4 = 896;
constexpr uint64_t kList4x4Bytes = 16;
constexpr uint64_t kList8x8 = 512;
constexpr uint64_t kList8x8Bytes = 64;
constexpr uint64_t kDc16x16 = 992;
constexpr uint64_t kDc32x32 = 1024;
constexpr int kMinCu = 3;

int hevc_chroma_qp(int qp, int offset)
{
	int qpi = std::clamp(qp + offset, 0, kMaxChromaQpIndex);
	if (qpi < 30)
		return qpi;
	return qpi <= 42 ? kHevcChromaQp[qpi - 30] : qpi - 6;
}

uint8_t clip_hevc_sample(int value)
{
	return uint8_t(std::clamp(value, 0, 255));
}

// One component's block: its plane, where it starts, its size and the QP and weight it codes
// with.
struct Block {
	int component;
	uint32_t x;
	uint32_t y;
	uint32_t log2;
};

// The references an inter block averages: A, B or both. In a B slice A is L0's and B L1's.
struct Inter {
	bool a = true;
	bool b = false;
};
// PRED_L0, PRED_L1, PRED_BI: the order ties go in and the rotation takes.
constexpr Inter kHevcBPredictions[3] = {{true, false}, {false, true}, {true, true}};

class CtuCoder {
public:
	CtuCoder(const MosaicSlice &slice, const HevcTools &tools, const MosaicPlanes &planes,
	         BitPacker &bits, SliceStatistics &stats)
	        : slice_(slice), tools_(tools), planes_(planes), stats_(stats), cabac_(bits),
	          contexts_(hevc_contexts(init_type(), slice.qp)),
	          top_(slice.first_row << tools.log2_ctb),
	          left_(slice.first_column << tools.log2_ctb), min_blocks_(planes.width >> kMinCu),
	          depth_(size_t(min_blocks_) * ((planes.height >> kMinCu) + 1))
	{}

	void code(uint32_t ctu_x, uint32_t ctu_y, bool last);
	HevcContexts &contexts() { return contexts_; }
	void end_substream() { cabac_.end_substream(); }
	// This core's tile ends the core's part of the slice: the slice's end aligns it.
	void end_tile() { cabac_.terminate(true); }

private:
	int init_type() const;
	void quadtree(uint32_t x0, uint32_t y0, uint32_t log2, int depth);
	void coding_unit(uint32_t x0, uint32_t y0, uint32_t log2, int depth);
	Inter choose_inter(uint32_t x0, uint32_t y0, uint32_t log2);
	int code_block(const Block &block, bool intra, Inter inter);
	void predict_intra(const Block &block, std::vector<int> &prediction) const;
	void predict_inter(const Block &block, Inter inter, std::vector<int> &prediction) const;
	void put_prediction_unit(bool intra, Inter inter, uint32_t log2, int depth);
	void put_reference(uint32_t max_ref, uint32_t ref_idx);
	void put_residual(int level, uint32_t log2, int component);
	void put_remaining(uint32_t value);
	uint8_t &depth_at(uint32_t x, uint32_t y);

	const MosaicSlice &slice_;
	const HevcTools &tools_;
	const MosaicPlanes &planes_;
	SliceStatistics &stats_;
	CabacEncoder cabac_;
	HevcContexts contexts_;
	// The slice's first luma row and the tile's first luma column: neighbours above and left of
	// them are unavailable.
	const uint32_t top_;
	const uint32_t left_;
	const uint32_t min_blocks_;
	// The coding-tree depth of every 8x8 block coded so far.
	std::vector<uint8_t> depth_;
	bool qp_delta_coded_ = false;
	// B coding units so far, for the rotation.
	uint64_t b_units_ = 0;
};

int CtuCoder::init_type() const
{
	if (slice_.type == kHevcSliceI)
		return 0;
	bool p = slice_.type == kHevcSliceP;
	return p != tools_.cabac_init_flag ? 1 : 2;
}

uint8_t &CtuCoder::depth_at(uint32_t x, uint32_t y)
{
	return depth_[size_t(y >> kMinCu) * min_blocks_ + (x >> kMinCu)];
}

void CtuCoder::code(uint32_t ctu_x, uint32_t ctu_y, bool last)
{
	quadtree(ctu_x << tools_.log2_ctb, ctu_y << tools_.log2_ctb, tools_.log2_ctb, 0);
	(slice_.type == kHevcSliceI ? stats_.lcu_intra : stats_.lcu_inter)++;
	cabac_.terminate(last);
}

void CtuCoder::quadtree(uint32_t x0, uint32_t y0, uint32_t log2, int depth)
{
	uint32_t size = 1u << log2;
	bool inside = x0 + size <= planes_.width && y0 + size <= planes_.height;
	bool split = log2 > tools_.log2_cu || (!inside && log2 > tools_.log2_min_cb);
	if (inside && log2 > tools_.log2_min_cb) {
		int context = 0;
		if (x0 > left_ && depth_at(x0 - 1, y0) > depth)
			context++;
		if (y0 > top_ && depth_at(x0, y0 - 1) > depth)
			context++;
		cabac_.decision(contexts_[size_t(kSplitCuFlag + context)], split);
	}
	if (tools_.cu_qp_delta && log2 >= tools_.log2_min_qp_group)
		qp_delta_coded_ = false;
	if (!split) {
		coding_unit(x0, y0, log2, depth);
		return;
	}
	uint32_t half = size / 2;
	for (uint32_t k = 0; k < 4; k++) {
		uint32_t x = x0 + (k & 1) * half;
		uint32_t y = y0 + (k >> 1) * half;
		if (x < planes_.width && y < planes_.height)
			quadtree(x, y, log2 - 1, depth + 1);
	}
}

void CtuCoder::predict_intra(const Block &block, std::vector<int> &prediction) const
{
	const SamplePlane &rec = block.component ? planes_.rec_chroma : planes_.rec_luma;
	uint32_t n = 1u << block.log2;
	uint32_t step = block.component ? 2 : 1;
	uint32_t offset = block.component ? uint32_t(block.component - 1) : 0;
	uint32_t top_row = block.component ? top_ / 2 : top_;
	uint32_t left_column_x = block.component ? left_ / 2 : left_;
	auto sample = [&](uint32_t x, uint32_t y) { return int(rec.at(x * step + offset, y)); };
	bool left = block.x > left_column_x;
	bool top = block.y > top_row;
	// The decoder's substitution: a missing side copies the nearest sample of the other,
	// and with neither every neighbour is mid-grey.
	std::vector<int> left_column(n, 128);
	std::vector<int> top_row_samples(n, 128);
	for (uint32_t k = 0; k < n; k++) {
		if (left)
			left_column[k] = sample(block.x - 1, block.y + k);
		if (top)
			top_row_samples[k] = sample(block.x + k, block.y - 1);
	}
	if (left && !top)
		std::fill(top_row_samples.begin(), top_row_samples.end(), left_column[0]);
	if (top && !left)
		std::fill(left_column.begin(), left_column.end(), top_row_samples[0]);
	int sum = int(n);
	for (uint32_t k = 0; k < n; k++)
		sum += left_column[k] + top_row_samples[k];
	int dc = sum >> (block.log2 + 1);
	prediction.assign(size_t(n) * n, dc);
	if (block.component || block.log2 >= 5)
		return;
	prediction[0] = (left_column[0] + 2 * dc + top_row_samples[0] + 2) >> 2;
	for (uint32_t k = 1; k < n; k++) {
		prediction[k] = (top_row_samples[k] + 3 * dc + 2) >> 2;
		prediction[size_t(k) * n] = (left_column[k] + 3 * dc + 2) >> 2;
	}
}

// Zero motion from reference A, B, or their unweighted average (a + b + 1) >> 1.
void CtuCoder::predict_inter(const Block &block, Inter inter, std::vector<int> &prediction) const
{
	uint32_t n = 1u << block.log2;
	bool luma = block.component == 0;
	const auto &refs = luma ? planes_.ref_luma : planes_.ref_chroma;
	uint32_t step = luma ? 1 : 2;
	uint32_t offset = luma ? 0 : uint32_t(block.component - 1);
	prediction.resize(size_t(n) * n);
	for (uint32_t j = 0; j < n; j++)
		for (uint32_t i = 0; i < n; i++) {
			uint32_t x = (block.x + i) * step + offset;
			uint32_t y = block.y + j;
			int a = inter.a ? refs[0].at(x, y) : 0;
			int b = inter.b ? refs[1].at(x, y) : 0;
			prediction[j * n + i] = inter.a && inter.b ? (a + b + 1) >> 1 : a + b;
		}
}

// A P coding unit takes A, or alternates with B when the slice has it; a B one takes the luma
// prediction of least SAD (ties in the order L0, L1, bi), or the rotation's.
Inter CtuCoder::choose_inter(uint32_t x0, uint32_t y0, uint32_t log2)
{
	if (slice_.type != kHevcSliceB)
		return {!(slice_.ref_b_present && ((x0 >> log2) + (y0 >> log2)) % 2),
		        slice_.ref_b_present && ((x0 >> log2) + (y0 >> log2)) % 2};
	if (!slice_.ref_b_present)
		return kHevcBPredictions[0];
	if (tools_.rotate_b)
		return kHevcBPredictions[b_units_++ % 3];
	Block block{0, x0, y0, log2};
	uint32_t n = 1u << log2;
	std::vector<int> prediction;
	Inter best;
	uint64_t best_sad = UINT64_MAX;
	for (Inter inter : kHevcBPredictions) {
		predict_inter(block, inter, prediction);
		uint64_t sad = 0;
		for (uint32_t j = 0; j < n; j++)
			for (uint32_t i = 0; i < n; i++)
				sad += uint64_t(std::abs(planes_.source_luma(x0 + i, y0 + j) -
				                         prediction[j * n + i]));
		if (sad < best_sad) {
			best_sad = sad;
			best = inter;
		}
	}
	return best;
}

// Chooses BLOCK's level, writes its reconstruction and returns the level.
int CtuCoder::code_block(const Block &block, bool intra, Inter inter)
{
	uint32_t n = 1u << block.log2;
	bool luma = block.component == 0;
	const SamplePlane &rec = luma ? planes_.rec_luma : planes_.rec_chroma;
	uint32_t step = luma ? 1 : 2;
	uint32_t offset = luma ? 0 : uint32_t(block.component - 1);
	std::vector<int> prediction;
	if (intra)
		predict_intra(block, prediction);
	else
		predict_inter(block, inter, prediction);
	auto source = [&](uint32_t i, uint32_t j) {
		return int(luma ? planes_.source_luma(block.x + i, block.y + j)
		                : planes_.source_chroma(block.x + i, block.y + j,
		                                        block.component - 1));
	};
	int64_t sum = 0;
	for (uint32_t j = 0; j < n; j++)
		for (uint32_t i = 0; i < n; i++)
			sum += source(i, j) - prediction[j * n + i];
	int qp = luma ? slice_.qp
	              : hevc_chroma_qp(slice_.qp,
	                               tools_.chroma_qp_offset[size_t(block.component - 1)]);
	size_t list = size_t((intra ? 0 : 3) + block.component);
	int scale = tools_.dc_weight[block.log2 - 2][list] * kLevelScale[qp % 6];
	DcResidual residual = hevc_dc_residual(block.log2);
	int level = nearest_level(sum, int(n * n), scale, qp, kMaxLevel, residual);
	stats_.coefficients += level != 0;
	int added = residual(level, scale, qp);
	for (uint32_t j = 0; j < n; j++)
		for (uint32_t i = 0; i < n; i++) {
			int predicted = prediction[j * n + i];
			uint8_t value = clip_hevc_sample(predicted + added);
			rec.at((block.x + i) * step + offset, block.y + j) = value;
			if (!luma)
				continue;
			int original = source(i, j);
			stats_.sse += uint64_t((original - value) * (original - value));
			stats_.sad += uint64_t(std::abs(original - predicted));
		}
	return level;
}

// ref_idx: truncated unary up to MAX_REF, its first two bins in contexts.
void CtuCoder::put_reference(uint32_t max_ref, uint32_t ref_idx)
{
	for (uint32_t bin = 0; bin < max_ref && bin <= ref_idx; bin++) {
		bool one = bin < ref_idx;
		if (bin < 2)
			cabac_.decision(contexts_[kRefIdx + bin], one);
		else
			cabac_.bypass(one);
	}
}

void CtuCoder::put_prediction_unit(bool intra, Inter inter, uint32_t log2, int depth)
{
	if (intra) {
		if (tools_.pcm && log2 == tools_.log2_ctb)
			cabac_.terminate(false);
		// DC, the second of the most probable modes whenever every neighbour is DC or
		// missing.
		cabac_.decision(contexts_[kPrevIntraLumaPredFlag], true);
		cabac_.bypass_bits(0b10, 2);
		// Chroma takes the luma mode.
		cabac_.decision(contexts_[kIntraChromaPredMode], false);
		return;
	}
	cabac_.decision(contexts_[kMergeFlag], false);
	// A zero vector difference on both axes, from the first predictor: every candidate is
	// zero, as every vector is.
	auto zero_vector = [&] {
		cabac_.decision(contexts_[kAbsMvdGreater0], false);
		cabac_.decision(contexts_[kAbsMvdGreater0], false);
		cabac_.decision(contexts_[kMvpFlag], false);
	};
	if (slice_.type != kHevcSliceB) {
		put_reference(slice_.num_ref_idx_l0_minus1, slice_.ref_idx[inter.a ? 0 : 1]);
		zero_vector();
		return;
	}
	// inter_pred_idc: 1 for both lists, else 0 and which one; coding units are never 8x4.
	bool both = inter.a && inter.b;
	cabac_.decision(contexts_[size_t(kInterPredIdc + depth)], both);
	if (!both)
		cabac_.decision(contexts_[kInterPredIdc + 4], inter.b);
	if (inter.a) {
		put_reference(slice_.num_ref_idx_l0_minus1, slice_.ref_idx[0]);
		zero_vector();
	}
	// The L1 vector difference is coded, also for bi-prediction: mvd_l1_zero_flag is 0.
	if (inter.b) {
		put_reference(slice_.num_ref_idx_l1_minus1, slice_.ref_idx[1]);
		zero_vector();
	}
}

void CtuCoder::coding_unit(uint32_t x0, uint32_t y0, uint32_t log2, int depth)
{
	bool intra = slice_.type == kHevcSliceI;
	Inter inter = intra ? Inter{} : choose_inter(x0, y0, log2);
	if (!intra)
		(inter.a && inter.b ? stats_.predictions.both
		 : inter.a          ? stats_.predictions.a
		                    : stats_.predictions.b)++;
	int luma = code_block({0, x0, y0, log2}, intra, inter);
	int cb = code_block({1, x0 / 2, y0 / 2, log2 - 1}, intra, inter);
	int cr = code_block({2, x0 / 2, y0 / 2, log2 - 1}, intra, inter);
	for (uint32_t y = y0; y < y0 + (1u << log2); y += 1u << kMinCu)
		for (uint32_t x = x0; x < x0 + (1u << log2); x += 1u << kMinCu)
			depth_at(x, y) = uint8_t(depth);

	if (!intra) {
		// No neighbour is skipped.
		cabac_.decision(contexts_[kCuSkipFlag], false);
		cabac_.decision(contexts_[kPredModeFlag], false);
	}
	if (!intra || log2 == tools_.log2_min_cb)
		cabac_.decision(contexts_[kPartMode], true);
	put_prediction_unit(intra, inter, log2, depth);
	bool coded = luma || cb || cr;
	if (!intra) {
		cabac_.decision(contexts_[kRqtRootCbf], coded);
		if (!coded)
			return;
	}
	int max_depth = intra ? tools_.max_depth_intra : tools_.max_depth_inter;
	if (log2 <= tools_.log2_max_tb && log2 > tools_.log2_min_tb && max_depth > 0)
		cabac_.decision(contexts_[size_t(kSplitTransformFlag + 5 - int(log2))], false);
	cabac_.decision(contexts_[kCbfChroma], cb != 0);
	cabac_.decision(contexts_[kCbfChroma], cr != 0);
	if (intra || cb || cr)
		cabac_.decision(contexts_[kCbfLuma + 1], luma != 0);
	if (coded && tools_.cu_qp_delta && !qp_delta_coded_) {
		cabac_.decision(contexts_[kCuQpDeltaAbs], false);
		qp_delta_coded_ = true;
	}
	if (luma)
		put_residual(luma, log2, 0);
	if (cb)
		put_residual(cb, log2 - 1, 1);
	if (cr)
		put_residual(cr, log2 - 1, 2);
}

// A block whose only coefficient is its DC: the last position (0, 0) and its level.
void CtuCoder::put_residual(int level, uint32_t log2, int component)
{
	bool chroma = component != 0;
	if (tools_.transform_skip && log2 == 2)
		cabac_.decision(contexts_[kTransformSkipFlag + chroma], false);
	size_t last = chroma ? 15 : 3 * (log2 - 2) + ((log2 - 1) >> 2);
	cabac_.decision(contexts_[kLastXPrefix + last], false);
	cabac_.decision(contexts_[kLastYPrefix + last], false);
	uint32_t magnitude = uint32_t(std::abs(level));
	cabac_.decision(contexts_[size_t(kGreater1Flag + (chroma ? 17 : 1))], magnitude > 1);
	if (magnitude > 1)
		cabac_.decision(contexts_[size_t(kGreater2Flag + (chroma ? 4 : 0))], magnitude > 2);
	cabac_.bypass(level < 0);
	if (magnitude > 2)
		put_remaining(magnitude - 3);
}

// coeff_abs_level_remaining with Rice parameter 0: a unary prefix of up to four, then an
// Exp-Golomb suffix of order 1.
void CtuCoder::put_remaining(uint32_t value)
{
	constexpr uint32_t kPrefixMax = 4;
	if (value < kPrefixMax) {
		cabac_.bypass_bits((1u << (value + 1)) - 2, int(value) + 1);
		return;
	}
	cabac_.bypass_bits(0b1111, 4);
	uint32_t rest = value - kPrefixMax;
	int order = 1;
	while (rest >= (1u << order)) {
		cabac_.bypass(true);
		rest -= 1u << order;
		order++;
	}
	cabac_.bypass(false);
	cabac_.bypass_bits(rest, order);
}

} // namespace

HevcTools::HevcTools()
{
	for (auto &size : dc_weight)
		size.fill(kFlatWeight);
}

const char *hevc_not_coded(const SliceWords &slice)
{
	if (slice.log2_lcu < 4 || slice.log2_lcu > 6 || slice.log2_min_cu < kMinCu ||
	    slice.log2_min_cu > slice.log2_lcu)
		return "only HEVC CTBs of 16 to 64 and coding blocks of 8 or more within them";
	uint32_t min_cb8 = 1u << (slice.log2_min_cu - kMinCu);
	if (slice.width8 % min_cb8 || slice.height8 % min_cb8)
		return "only HEVC pictures of whole coding blocks";
	if (slice.log2_max_tu < slice.log2_min_tu || slice.log2_max_tu < slice.log2_min_cu)
		return "only HEVC transform blocks as large as the smallest coding block";
	if (slice.wpp && (slice.tiles || slice.num_core > 1))
		return "no HEVC wavefronts across cores or with tiles";
	return nullptr;
}

HevcTools hevc_tools(const SliceWords &slice, const ImpliedParams &params,
                     const ImpliedOverrides &knobs, const uint8_t *scaling_table)
{
	uint32_t log2_cu_knob = knobs.hevc_log2_cu;
	HevcTools tools;
	tools.log2_ctb = slice.log2_lcu;
	tools.log2_min_cb = slice.log2_min_cu;
	tools.log2_min_tb = slice.log2_min_tu;
	tools.log2_max_tb = slice.log2_max_tu;
	tools.log2_cu = std::min({std::max(log2_cu_knob, slice.log2_min_cu), slice.log2_lcu,
	                          std::max(slice.log2_max_tu, slice.log2_min_cu)});
	tools.max_depth_intra = params.max_transform_hierarchy_depth_intra;
	tools.max_depth_inter = params.max_transform_hierarchy_depth_inter;
	tools.cabac_init_flag = params.cabac_init_flag;
	tools.cu_qp_delta = params.cu_qp_delta_enabled;
	tools.log2_min_qp_group =
	        slice.log2_lcu - std::min(uint32_t(params.diff_cu_qp_delta_depth), slice.log2_lcu);
	tools.transform_skip = params.transform_skip;
	tools.pcm = params.pcm;
	tools.wavefront = slice.wpp;
	tools.rotate_b = knobs.rotate_b;
	tools.chroma_qp_offset = {params.cb_qp_offset, params.cr_qp_offset};
	if (!scaling_table)
		return tools;
	// A zero weight would make every level rebuild to nothing.
	auto weight = [&](uint64_t at) { return std::max<int>(scaling_table[at], 1); };
	for (uint64_t list = 0; list < 6; list++) {
		tools.dc_weight[0][list] = weight(kList4x4 + kList4x4Bytes * list);
		tools.dc_weight[1][list] = weight(kList8x8 + kList8x8Bytes * list);
		tools.dc_weight[2][list] = weight(kDc16x16 + list / 3 * 4 + list % 3);
	}
	tools.dc_weight[3][0] = weight(kDc32x32);
	tools.dc_weight[3][3] = weight(kDc32x32 + 1);
	return tools;
}

void code_hevc_slice(const MosaicSlice &slice, const HevcTools &tools, const MosaicPlanes &planes,
                     BitPacker &bits, SliceStatistics &stats, std::vector<uint64_t> &row_ends)
{
	CtuCoder coder(slice, tools, planes, bits, stats);
	WavefrontContexts wavefront(coder.contexts());
	uint32_t end = std::min(slice.first_row + slice.rows, slice.lcu_rows);
	uint32_t end_column = slice.first_column + slice.columns;
	for (uint32_t row = slice.first_row; row < end; row++) {
		if (tools.wavefront && row > slice.first_row)
			coder.contexts() = wavefront.row_start(slice.lcu_columns);
		for (uint32_t column = slice.first_column; column < end_column; column++) {
			coder.code(column, row,
			           !slice.tile_follows && row + 1 == end &&
			                   column + 1 == end_column);
			wavefront.after_ctu(column, coder.contexts());
		}
		if (tools.wavefront && row + 1 < end) {
			coder.end_substream();
			row_ends.push_back(bits.bit_count() / 8);
		}
	}
	// Another core's tile goes on with the slice: this one ends its substream
	// (end_of_subset_one_bit), aligned as the slice's end would be.
	if (slice.tile_follows)
		coder.end_tile();
}

} // namespace plat::sim
