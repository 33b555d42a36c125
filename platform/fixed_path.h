// Fixed paths of the camera ("/proc/cmdline", "/dev/rmem", ...) resolved under a replaceable root.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// Prefixes a fixed absolute path with the root named by ZERCAM_ROOT (empty or unset: the real
// root). Relative paths ("vuro.log") are returned unchanged: they belong to the working directory.
std::string fixed_path(std::string_view path);

// The current root ("" for the real one).
std::string root();

// True when ZERCAM_SIM=1: the process runs against the simulated camera hardware.
bool sim_enabled();

} // namespace plat
