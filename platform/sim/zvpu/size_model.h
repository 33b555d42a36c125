// The simulated encoder's size model. The mosaic coder's slices barely shrink as QP grows, so a
// closed-loop rate control would run to its limits; with the model on, each slice is followed by
// zero bytes up to a size that halves every 6 QP as a real coder's does: SCALE x the slice's raw
// bytes x 2^(-QP/6) x its type's factor. Decoders take the zeros as trailing zero bytes after
// the NAL unit, so the pictures are those of the unpadded stream. With the content term on, the
// size also follows what the slice codes (content_activity.h): x (activity + 1) / (nominal + 1),
// the one keeping a flat or unchanged picture above nothing.
#pragma once

#include <array>
#include <cstdint>

#include "platform/sim/zvpu/slice_words.h"

namespace plat::sim {

struct ZvpuSizeModel {
	bool enabled = false;
	double scale = 1.0;
	// By slice type: B, P, I.
	std::array<double, 3> type_factor = {0.25, 0.4, 1.0};
	// Off: every picture of one size, type and QP gets the same bytes, whatever it shows.
	bool content = false;
	// The activity at which the content term leaves the size as it is: a mean absolute luma
	// difference of 8 levels.
	double nominal_activity = 8.0;
};

// The bytes the model gives SLICE (8-bit 4:2:0 raw LCUs) of ACTIVITY (slice_activity, read only
// with the content term on); 0 when the model is off.
uint64_t modelled_slice_bytes(const ZvpuSizeModel &model, const SliceWords &slice, double activity);

} // namespace plat::sim
