// Fixed paths of the camera ("/proc/cmdline", "/dev/rmem", ...) resolved under a replaceable root.
#pragma once

#include <linux/limits.h>

#include <array>
#include <string>
#include <string_view>

namespace plat {

// A fixed absolute path prefixed with the root named by ZERCAM_ROOT (empty or unset: the real
// root), in a buffer of its own so that no caller allocates (the device seam, the C entries that
// open files). Relative paths ("vuro.log") stay unchanged: they belong to the working directory.
// error() is 0, or ENAMETOOLONG when the path does not fit, and the path is then empty.
class FixedPath {
public:
	explicit FixedPath(std::string_view path) noexcept;

	int error() const { return error_; }
	const char *c_str() const { return path_.data(); }

private:
	std::array<char, PATH_MAX> path_{};
	int error_ = 0;
};

// The current root ("" for the real one).
std::string root();

// True when ZERCAM_SIM=1: the process runs against the simulated camera hardware.
bool sim_enabled();

} // namespace plat
