/*
 * Scales an NV12 picture by giving nv12_scale_picture a callback that blends through per-column
 * tables built in the caller's work buffer.
 */
#include "src/vov/video/scale/nv12_scale.h"

#include "src/vov/video/scale/nv12_table_blend.h"
#include "src/vov/video/scale/nv12_window.h"

namespace vov::video {

int nv12_scale(const uint8_t *src, uint8_t *dst, int srcW, int srcH, int dstW, int dstH,
               uint8_t cropEnable, int cropOffset, int cropW, int cropH, int /* reserved */,
               void *work)
{
	return nv12_scale_picture(
	        {src, dst, srcW, srcH, dstW, dstH, cropEnable, cropOffset, cropW, cropH, work},
	        [](const Nv12Window &w, const Nv12Destination &d, void *tables) {
		        // Start applies to downscales too, whereas nv12_scale_vez switches to Centre once
		        // the destination is narrower than the window, so their outputs can differ there.
		        nv12_blend_tables(w, d, Nv12TapRule::Start, tables);
	        });
}

} // namespace vov::video
