// The AVC CAVLC mosaic coder: every macroblock coded with one DC level per 4x4 luma block and one
// per 8x8 chroma block, over DC intra prediction in I slices and a zero vector in P slices, so
// that a decoder rebuilds exactly the rec the coder writes. Slices are whole macroblock rows.
#pragma once

#include "platform/sim/zvpu/core_job.h"
#include "platform/sim/zvpu/escaped_stream.h"
#include "platform/sim/zvpu/mosaic_slice.h"

namespace plat::sim {

// Codes SLICE's macroblocks into BITS, writes their reconstruction and adds to STATS.
void code_avc_cavlc_slice(const MosaicSlice &slice, const MosaicPlanes &planes, BitPacker &bits,
                          SliceStatistics &stats);

} // namespace plat::sim
