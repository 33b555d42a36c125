// The release callback every detector gets: the IVS module locks each frame it hands out, and the
// detector is done with it once its luma is copied.
#include "src/vov/ivs/ivs_frame.h"

#include "vov_vbm.h"

extern "C" int ivs_release_frame(uintptr_t vaddr)
{
	return VBMUnlockFrameByVaddr(vaddr);
}
