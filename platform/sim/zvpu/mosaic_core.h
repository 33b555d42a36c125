// The mosaic core: a stand-in encoder whose slices real decoders read. It codes 8-bit 4:2:0 HEVC
// and AVC (CAVLC and CABAC) I and P slices of whole LCU rows with the mosaic coders
// (hevc_mosaic.h, avc_mosaic.h), writes their exact reconstruction into the rec's tiles and their
// statistics into the status, each slice padded as the size model says (size_model.h). What it does
// not code (other codecs and formats, dependent slice segments, slices cut by size) is a
// violation, and the pattern core writes it.
#pragma once

#include <optional>

#include "platform/sim/zvpu/core_job.h"
#include "platform/sim/zvpu/implied_params.h"
#include "platform/sim/zvpu/mosaic_slice.h"
#include "platform/sim/zvpu/pattern_core.h"
#include "platform/sim/zvpu/size_model.h"

namespace plat::sim {

class MosaicCore {
public:
	MosaicCore(PhysBus &bus, PatternCore &fallback, const ImpliedOverrides &overrides,
	           const ZvpuSizeModel &size_model = {})
	        : bus_(bus), fallback_(fallback), overrides_(overrides), size_model_(size_model)
	{}

	SliceOutput code_slice(const ZvpuJob &job, const SliceWords &slice, int index,
	                       ZvpuJobResult &result);

private:
	std::optional<MosaicPlanes> map_planes(const SliceWords &slice, ZvpuJobResult &result);
	MosaicSlice slice_setup(const SliceWords &slice, ZvpuJobResult &result);

	PhysBus &bus_;
	PatternCore &fallback_;
	const ImpliedOverrides overrides_;
	const ZvpuSizeModel size_model_;
};

} // namespace plat::sim
