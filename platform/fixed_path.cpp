#include "platform/fixed_path.h"

#include <cstdlib>
#include <cstring>

namespace plat {

// The camera's fixed paths are the real ones and its devices the kernel's: neither variable is
// read there, so no environment can redirect the camera's programs.
#ifdef ZERCAM_HOST_BUILD
std::string root()
{
	// Read on every call: tests give each case its own root before any thread starts.
	const char *value = std::getenv("ZERCAM_ROOT");
	std::string result = value ? value : "";
	while (!result.empty() && result.back() == '/')
		result.pop_back();
	return result;
}
#else
std::string root()
{
	return {};
}
#endif

std::string fixed_path(std::string_view path)
{
	if (path.empty() || path.front() != '/')
		return std::string(path);
	return root() + std::string(path);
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
