// The log tag of the base system utilities.
#pragma once

#include "vov_log.h"

namespace sysutils {

inline constexpr const char *kBaseTag = "base";

} // namespace sysutils
