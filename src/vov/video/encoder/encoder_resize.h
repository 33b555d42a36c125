// Bringing an arriving frame to an encoder channel's size: what a frame needs, then the scaling.
#pragma once

#include <cstdint>

#include "src/vov/video/encoder/encoder_channel.h"

namespace vov::encoder {

enum EncResizeResult {
	// The frame is encoded as it is.
	ENC_RESIZE_NONE,
	ENC_RESIZE_SCALE,
	// The channel's crop window lies outside the frame: the channel skips it.
	ENC_RESIZE_SKIP,
	// A scaling buffer could not be made.
	ENC_RESIZE_FAILED,
};

struct EncResizePlan {
	uint64_t srcW;
	uint64_t srcH;
	uint64_t dstW;
	uint64_t dstH;
	uint8_t cropEnable;
	uint64_t cropOffset;
	uint64_t cropW;
	uint64_t cropH;
	// Scaled over the arriving frame, which no dimension outgrows.
	bool inPlace;
};

// Decides how FRAME reaches the channel and makes the channel's buffers on their first need.
EncResizeResult enc_resize_prepare(EncChannel *chn, const VBMFrame &frame, EncResizePlan *plan);
// Scales FRAME by PLAN into the slice of STATE's record (or in place); OUT is the record the
// library reads.
void enc_resize_apply(EncChannel *chn, const VBMFrame &frame, const EncResizePlan &plan,
                      const EncFrameState &state, VBMFrame *out);
void enc_resize_free(EncChannel *chn);

} // namespace vov::encoder
