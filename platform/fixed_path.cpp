#include "platform/fixed_path.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace plat {

namespace {

// The camera's fixed paths are the real ones and its devices the kernel's: neither variable is
// read there, so no environment can redirect the camera's programs.
#ifdef ZERCAM_HOST_BUILD
std::string_view root_view()
{
	// Read on every call: tests give each case its own root before any thread starts.
	const char *value = std::getenv("ZERCAM_ROOT");
	std::string_view result = value ? value : "";
	while (!result.empty() && result.back() == '/')
		result.remove_suffix(1);
	return result;
}
#else
std::string_view root_view()
{
	return {};
}
#endif

bool is_fixed(std::string_view path)
{
	return !path.empty() && path.front() == '/';
}

} // namespace

std::string root()
{
	return std::string(root_view());
}

FixedPath::FixedPath(std::string_view path) noexcept
{
	const std::string_view prefix = is_fixed(path) ? root_view() : std::string_view{};
	if (prefix.size() + path.size() >= path_.size()) {
		error_ = ENAMETOOLONG;
		return;
	}
	const size_t at = prefix.copy(path_.data(), prefix.size());
	path.copy(path_.data() + at, path.size());
}

bool sim_enabled()
{
#ifdef ZERCAM_HOST_BUILD
	const char *value = std::getenv("ZERCAM_SIM");
	return value && std::strcmp(value, "1") == 0;
#else
	return false;
#endif
}

} // namespace plat
