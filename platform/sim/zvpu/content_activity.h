// How much a slice's pictures change, as the mosaic core reads them, for the size model's content
// term: a real coder spends its bytes on texture in intra pictures and on what moved in inter
// pictures, so a flat picture costs less than a textured one and a picture after a cut more than
// one before it.
#pragma once

#include "platform/sim/zvpu/mosaic_slice.h"
#include "platform/sim/zvpu/slice_words.h"

namespace plat::sim {

// The mean absolute luma difference over SLICE's visible samples: against the mean of each
// sample's LCU in an I slice, against the co-located sample of reference A otherwise.
double slice_activity(const SliceWords &slice, const MosaicPlanes &planes);

} // namespace plat::sim
