// The HEVC mosaic coder: CTUs split into square coding units of one size (smaller only where the
// picture's edge forces it), each with one unsplit transform block per component holding a
// single DC level, over DC intra prediction (exact neighbour substitution and luma edge filter)
// in I slices and a zero vector in P and B slices (in B the list, or both, whose prediction is
// closest to the source), coded with the device's CABAC engine, so that a
// decoder rebuilds exactly the rec the coder writes. Slices are whole CTU rows; with tiles a core
// codes one tile column of them, from fresh contexts, predicting nothing across the tile's edges.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/sim/zvpu/core_job.h"
#include "platform/sim/zvpu/escaped_stream.h"
#include "platform/sim/zvpu/implied_params.h"
#include "platform/sim/zvpu/mosaic_slice.h"

namespace plat::sim {

// What an HEVC slice codes with beyond the codecs' shared parameters.
struct HevcTools {
	uint32_t log2_ctb = 5;
	uint32_t log2_min_cb = 3;
	// The coding units' size: the knob's, within the smallest coding block, the CTB and the
	// largest transform block.
	uint32_t log2_cu = 4;
	uint32_t log2_min_tb = 2;
	uint32_t log2_max_tb = 5;
	int max_depth_intra = 1;
	int max_depth_inter = 1;
	bool cabac_init_flag = false;
	bool cu_qp_delta = false;
	uint32_t log2_min_qp_group = 5;
	bool transform_skip = false;
	bool pcm = false;
	// Wavefront rows (hevc_wavefront.h).
	bool wavefront = false;
	// B coding units rotate through L0, L1 and bi-prediction (ImpliedOverrides).
	bool rotate_b = false;
	// Chroma QP offsets, picture plus slice, Cb and Cr.
	std::array<int, 2> chroma_qp_offset{};
	// The DC weights by transform size (log2 2 to 5) and list (intra Y, Cb, Cr, inter Y, Cb,
	// Cr).
	std::array<std::array<int, 6>, 4> dc_weight{};

	HevcTools();
};

// The tools SLICE's words and PARAMS imply, with the knobs' coding-unit size (above the CTB's:
// the CTB's) and B prediction. Weights come from SCALING_TABLE (the EP1 table) when the words ask
// for lists.
HevcTools hevc_tools(const SliceWords &slice, const ImpliedParams &params,
                     const ImpliedOverrides &knobs, const uint8_t *scaling_table);

// Why the HEVC coder cannot code SLICE, on top of what no mosaic coder codes; null when it can.
const char *hevc_not_coded(const SliceWords &slice);

// The bytes of the EP1 scaling table the HEVC coder reads.
inline constexpr uint64_t kHevcScalingTableBytes = 1026;

// Codes SLICE's CTUs into BITS, writes their reconstruction and adds to STATS. With wavefront
// rows, ROW_ENDS receives the packed bytes at the end of each row's substream but the last.
void code_hevc_slice(const MosaicSlice &slice, const HevcTools &tools, const MosaicPlanes &planes,
                     BitPacker &bits, SliceStatistics &stats, std::vector<uint64_t> &row_ends);

} // namespace plat::sim
