// Audio output logs under the tag "ao"; some lines carry the name of the step they report from.
#pragma once

#include "vov_log.h"

#define AO_LOG(level, ...) VOV_LOG((level), "ao", __VA_ARGS__)
#define AO_LOG_AS(func, level, ...)                                                                \
	vov_log_fun((level), VOV_Log_Get_Option(), VOV_LOG_OUT_LOGGER, "ao", __FILE__, __LINE__,   \
	            (func), __VA_ARGS__)

// Texts several checks print.
#define AO_INVALID_PARAM "Invalid param data.\n"
#define AO_DEVICE_NOT_ENABLED "[%s] [%d] Ao device is no enabled.\n"
// The notes of a channel disable, printed by VOV_AO_DisableChn and by a device stop that finds the
// channel still enabled.
#define AO_CHN_DISABLE "AO Ch Disable: %d:%d\n"
#define AO_CHN_DISABLE_EXIT "EXIT AO Ch Disable: %d:%d\n"
