// The base-move code's log calls: the interface's and the detector's tags, all at level 6.
#pragma once

#include "vov_log.h"

#define BASE_MOVE_IFACE_LOG(...) VOV_LOG(VOV_LOG_ERROR, "BASEVOVIVSMOVE", __VA_ARGS__)
#define BASE_MOVE_LOG(...) VOV_LOG(VOV_LOG_ERROR, "IVS_MOVE", __VA_ARGS__)
