// The log of the video modules' shared services.
#pragma once

#include "vov_log.h"

#define VIDEO_LOG(level, ...) VOV_LOG((level), "VIDEOCOMMON", __VA_ARGS__)
