// What the video buffer manager asks of the video pipeline: the memory pool bound to a pool id
// (the frame source's VOV_FrameSource_GetPool) and the AE-zone statistics of the ISP
// (VOV_ISP_Tuning_GetAeZone). The pipeline installs its two calls when it starts; until then a
// pool's memory comes from the general allocator and no AE-zone data is available.
#pragma once

namespace vov {

struct VbmPipeline {
	// The memory-pool id serving POOL_ID, or -1 for the general allocator.
	int (*get_pool)(unsigned pool_id);
	// 0 once BUFFER holds the statistics.
	int (*get_ae_zone)(void *buffer);
};

void vbm_set_pipeline(const VbmPipeline &pipeline);
VbmPipeline vbm_pipeline();

} // namespace vov
