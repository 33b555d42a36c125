// The log tag of the media core's system services.
#pragma once

#include "vov_log.h"

namespace vov {

inline constexpr const char *kSystemTag = "System";

} // namespace vov
