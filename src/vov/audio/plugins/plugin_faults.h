// Failure injection for the plug-ins, driven by the environment so that a test can make a loaded
// plug-in fail without rebuilding it.
#pragma once

#include <cstdlib>
#include <cstring>

namespace zercam::plugins {

// True when the environment variable VARIABLE names STEP ("create", "config", "process").
inline bool fails(const char *variable, const char *step)
{
	const char *value = std::getenv(variable);
	return value && std::strcmp(value, step) == 0;
}

} // namespace zercam::plugins
