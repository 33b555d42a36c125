// The AVC mosaic coder's macroblocks in CABAC, on the device's own arithmetic engine. Contexts
// start from SliceQPY and the slice's cabac_init_idc; every increment comes from the
// neighbours in the slice (the macroblock to the left and the one above), which the writer
// remembers a row at a time.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/sim/zvpu/avc_cabac_contexts.h"
#include "platform/sim/zvpu/avc_mosaic.h"
#include "platform/sim/zvpu/cabac_encoder.h"

namespace plat::sim {

class AvcCabacWriter final : public AvcMacroblockWriter {
public:
	AvcCabacWriter(const MosaicSlice &slice, BitPacker &bits);

	void header(uint32_t mbx, uint32_t mby, AvcPrediction prediction) override;
	void luma_block(int block, int level) override;
	void chroma_dc(int plane, int level) override;
	void end(bool last) override;

private:
	// What the next macroblocks read of one: its blocks' coded_block_flags (bit per luma 4x4
	// block index; bit per chroma plane) and its reference index in L0 and L1 (0 where it
	// predicts from neither list).
	struct Neighbour {
		uint16_t luma = 0;
		uint8_t chroma = 0;
		std::array<uint32_t, 2> ref_idx{};
	};

	void put_inter(AvcPrediction prediction);
	void put_b_type(AvcPrediction prediction);
	// REF_IDX of LIST (0 L0, 1 L1).
	void put_ref_idx(int list, uint32_t ref_idx);
	// A block's only coefficient, LEVEL, first in scan order, with the contexts of its
	// category from CONTEXTS on.
	void put_coefficient(int level, int contexts);
	// The coded_block_flag's increment from the neighbours' flags: A, or what an absent A
	// counts as, plus twice B.
	int flag_increment(bool a, bool b) const { return int(a) + 2 * int(b); }
	bool absent_flag() const { return intra_; }

	const MosaicSlice &slice_;
	CabacEncoder engine_;
	AvcContexts contexts_;
	// The row above's macroblocks, each replaced by the one below it once coded.
	std::vector<Neighbour> above_;
	Neighbour left_;
	Neighbour current_;
	uint32_t mbx_ = 0;
	bool has_left_ = false;
	bool has_above_ = false;
	bool intra_ = true;
};

// Codes SLICE's macroblocks into BITS in CABAC, byte-aligned, writes their reconstruction and
// adds to STATS.
void code_avc_cabac_slice(const MosaicSlice &slice, const MosaicPlanes &planes, BitPacker &bits,
                          SliceStatistics &stats);

} // namespace plat::sim
