// Frames that the IVS drivers hand to the analysis algorithms.
#pragma once

#include <cstdint>

// Gives back the buffer manager's frame whose luma starts at vaddr: 0, or -1 when no frame of
// this process has that address (frames from the media service).
extern "C" int ivs_release_frame(uintptr_t vaddr);
