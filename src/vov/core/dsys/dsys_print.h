// The debug channel's diagnostics on standard output, led by their kind, function and line.
#pragma once

#include <cstdio>

#define DSYS_ERR(...) DSYS_ERR_IN(__func__, __VA_ARGS__)
#define DSYS_WARN(...) (std::printf("warn: %s,%d", __func__, __LINE__), std::printf(__VA_ARGS__))
#define DSYS_INFO(...) DSYS_INFO_IN(__func__, __VA_ARGS__)
// For the helpers of a function, which print under its name.
#define DSYS_ERR_IN(func, ...)                                                                     \
	(std::printf("err: %s,%d ", (func), __LINE__), std::printf(__VA_ARGS__))
#define DSYS_INFO_IN(func, ...)                                                                    \
	(std::printf("info: %s,%d", (func), __LINE__), std::printf(__VA_ARGS__))
