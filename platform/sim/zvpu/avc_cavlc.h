// The AVC mosaic coder's macroblocks in CAVLC: at most one coefficient per block, so only the
// nC 0-1 and -1 columns of coeff_token, total_zeros of one coefficient and the level codes of a
// block's first level occur.
#pragma once

#include "platform/sim/zvpu/avc_mosaic.h"
#include "platform/sim/zvpu/escaped_stream.h"

namespace plat::sim {

class AvcCavlcWriter final : public AvcMacroblockWriter {
public:
	AvcCavlcWriter(const MosaicSlice &slice, BitPacker &bits) : slice_(slice), bits_(bits) {}

	void header(uint32_t mbx, uint32_t mby, AvcPrediction prediction) override;
	void luma_block(int block, int level) override;
	void chroma_dc(int plane, int level) override;
	void end(bool) override {}

private:
	// ref_idx as te(v) over 0 to MAX.
	void put_ref_idx(uint32_t ref_idx, uint32_t max);

	const MosaicSlice &slice_;
	BitPacker &bits_;
};

// Codes SLICE's macroblocks into BITS in CAVLC, writes their reconstruction and adds to STATS.
void code_avc_cavlc_slice(const MosaicSlice &slice, const MosaicPlanes &planes, BitPacker &bits,
                          SliceStatistics &stats);

} // namespace plat::sim
