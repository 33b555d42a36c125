// The detector's debug dump: processed frames appended as NV12 to a file made by hand.
#pragma once

#include "vov_frame_info.h"

// Appends FRAME to "/tmp/mountdir/ivsbasemovesnap.nv12" when that regular file exists, is
// readable and writable and holds less than two frames. Silent otherwise.
void base_move_dump(const FrameInfo &frame);
