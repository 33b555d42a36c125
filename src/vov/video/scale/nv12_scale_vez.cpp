#include "src/vov/video/scale/nv12_scale.h"

#include "src/vov/video/scale/nv12_half_blend.h"
#include "src/vov/video/scale/nv12_table_blend.h"
#include "src/vov/video/scale/nv12_vector_blend.h"
#include "src/vov/video/scale/nv12_window.h"

namespace vov::video {

// A downscale (by width) samples at pixel centres on both axes; an upscale samples as nv12_scale
// does and gives its bytes. An exact 2:1 downscale averages 2 x 2 blocks, which is what the
// centre taps come to there. The fixed size pairs of the camera (1280x720 to 720x576, 2560x1440 to
// 1920x1088) take the same general blend.
int nv12_scale_vez(const uint8_t *src, uint8_t *dst, int srcW, int srcH, int dstW, int dstH,
                   uint8_t cropEnable, int cropOffset, int cropW, int cropH, int /* reserved */,
                   void *work)
{
	return nv12_scale_picture(
	        {src, dst, srcW, srcH, dstW, dstH, cropEnable, cropOffset, cropW, cropH, work},
	        [](const Nv12Window &w, const Nv12Destination &d, void *plans) {
		        const Nv12TapRule rule =
		                d.width < w.width ? Nv12TapRule::Centre : Nv12TapRule::Start;
		        if (rule == Nv12TapRule::Centre && nv12_blend_half(w, d))
			        return;
		        if (!nv12_blend_vector(w, d, rule, plans))
			        nv12_blend_tables(w, d, rule, plans);
	        });
}

} // namespace vov::video
