// Fixed paths of the camera ("/proc/cmdline", "/dev/rmem", ...) resolved under a replaceable root.
#pragma once

#include <linux/limits.h>

#include <array>
#include <string>
#include <string_view>

namespace plat {

// Prefixes a fixed absolute path with the root named by ZERCAM_ROOT (empty or unset: the real
// root). Relative paths ("vuro.log") are returned unchanged: they belong to the working directory.
std::string fixed_path(std::string_view path);

// The same path in a buffer of its own, for callers that must not allocate (the device seam, the
// C entries that open files): error() is 0, or ENAMETOOLONG when the path does not fit, and the
// path is then empty.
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
