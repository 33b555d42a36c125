// The video buffer manager logs under its own tag; texts printed from more than one step.
#pragma once

#include "vov_log.h"

#define VBM_LOG(level, ...) VOV_LOG((level), "VBM", __VA_ARGS__)
#define VBM_LOG_AS(func, level, ...)                                                               \
	vov_log_fun((level), VOV_Log_Get_Option(), VOV_LOG_OUT_LOGGER, "VBM", __FILE__, __LINE__,  \
	            (func), __VA_ARGS__)

#define VBM_RELEASE_FAILED "%s:releaseFrame failed:frame->pool_idx=%d, frame->index=%d\n"
#define VBM_NO_VOLUME "fvol is NULL, frame->pool_id=%d, frame->index=%d\n"
