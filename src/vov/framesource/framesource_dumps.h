// The debug dumps of NV12 frames: a file created empty beforehand receives one frame, and the
// ISP snapshot request of the debug command appends a given number of frames to a file of its
// own. Both write the packed picture: width x height luma bytes, then half as many chroma bytes.
#pragma once

#include "vov_vbm.h"

namespace vov::fs {

// FRAME spans its whole 16-row aligned chroma plane.
void dump_for_debug(int chn, const VBMFrame &frame);
void write_isp_snap(int chn, const VBMFrame &frame);

} // namespace vov::fs
