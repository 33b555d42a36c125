// The AVC mosaic coder: every macroblock coded with one DC level per 4x4 luma block and one
// per 8x8 chroma block, over DC intra prediction in I slices and a zero vector in P and B slices
// (in B slices from the list, or the unweighted average of both, of least luma SAD), so
// that a decoder rebuilds exactly the rec the coder writes. Slices are whole macroblock rows.
// The choices are the same in both entropy modes; a writer (avc_cavlc.h, avc_cabac.h) puts them
// into the stream.
#pragma once

#include <cstdint>

#include "platform/sim/zvpu/core_job.h"
#include "platform/sim/zvpu/mosaic_slice.h"

namespace plat::sim {

// How a macroblock predicts: intra, or with a zero vector from reference A, B or the average of
// both. In a P slice A and B are both in L0; in a B slice A is L0's and B L1's.
struct AvcPrediction {
	bool intra = true;
	bool a = false;
	bool b = false;
};

// The syntax of the coder's macroblocks, in the order a macroblock layer holds it.
class AvcMacroblockWriter {
public:
	virtual ~AvcMacroblockWriter() = default;
	// The macroblock at (MBX, MBY) starts: I_NxN with every 4x4 block taking its predicted
	// mode (DC, as no neighbour has another) and DC chroma prediction; P_L0_16x16 from A or B;
	// or B_L0_16x16, B_L1_16x16 or B_Bi_16x16; each reference with the slice's index for it
	// and a zero vector difference. Then coded_block_pattern 31 (all luma, chroma DC only)
	// and mb_qp_delta 0.
	virtual void header(uint32_t mbx, uint32_t mby, AvcPrediction prediction) = 0;
	// Luma 4x4 block BLOCK (0-15, in the standard's scan of 8x8 then 4x4 blocks) whose only
	// coefficient is its DC, LEVEL (0: none).
	virtual void luma_block(int block, int level) = 0;
	// The chroma DC of PLANE (0 Cb, 1 Cr): LEVEL in its first coefficient only.
	virtual void chroma_dc(int plane, int level) = 0;
	// The macroblock ends; LAST when it is the slice's last.
	virtual void end(bool last) = 0;
};

// The largest level either writer codes: above it CAVLC would need a level_prefix over 15,
// which only the High profiles allow.
inline constexpr int kAvcMaxLevel = 2064;

// Codes SLICE's macroblocks through WRITER, writes their reconstruction and adds to STATS.
void code_avc_slice(const MosaicSlice &slice, const MosaicPlanes &planes,
                    AvcMacroblockWriter &writer, SliceStatistics &stats);

} // namespace plat::sim
