/*
 * Keeps one mutex-guarded pair of callbacks and replaces a null one with a default returning -1,
 * so a copy taken from here can be called without a null check.
 */
#include "src/vov/core/vbm/vbm_pipeline.h"

#include <mutex>

namespace vov {

namespace {

int no_pool(unsigned)
{
	return -1;
}

int no_ae_zone(void *)
{
	return -1;
}

std::mutex g_mutex;
VbmPipeline g_pipeline{no_pool, no_ae_zone};

} // namespace

void vbm_set_pipeline(const VbmPipeline &pipeline)
{
	std::lock_guard lock(g_mutex);
	g_pipeline = {pipeline.get_pool ? pipeline.get_pool : no_pool,
	              pipeline.get_ae_zone ? pipeline.get_ae_zone : no_ae_zone};
}

VbmPipeline vbm_pipeline()
{
	std::lock_guard lock(g_mutex);
	return g_pipeline;
}

} // namespace vov
