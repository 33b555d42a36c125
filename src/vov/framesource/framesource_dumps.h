// The debug dumps of NV12 frames: a file created empty beforehand receives one frame (a file put in
// place while frames arrive is found within DebugFileProbe::kRecheck), and the ISP snapshot
// request of the debug command appends a given number of frames to a file of its own. Both write
// the packed picture: width x height luma bytes, then half as many chroma bytes.
#pragma once

#include "vov_vbm.h"

namespace vov::fs {

// FRAME spans its whole 16-row aligned chroma plane.
void dump_for_debug(int chn, const VBMFrame &frame);
// The next frame of channel CHN looks for its dump file, however recently it was missing.
void dump_look_again(int chn);
void write_isp_snap(int chn, const VBMFrame &frame);

} // namespace vov::fs
