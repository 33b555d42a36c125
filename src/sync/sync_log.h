// Log lines of the media-service client: kernel log, the file's own tag and source name.
#pragma once

#include "vov_log.h"

#define SYNC_LOG(level, tag, source, ...)                                                          \
	vov_log_fun((level), VOV_Log_Get_Option(), VOV_LOG_OUT_LOGGER, (tag), (source), __LINE__,  \
	            __func__, __VA_ARGS__)
