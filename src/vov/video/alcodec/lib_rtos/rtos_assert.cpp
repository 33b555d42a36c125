/*
 * Prints a failed expectation and its place in the source to stderr, then aborts, so callers never
 * continue.
 */
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

#include <cstdio>
#include <cstdlib>

namespace alcodec {

void assert_failed(const char *text, const char *file, int line, const char *function)
{
	std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, function, text);
	std::fflush(stderr);
	std::abort();
}

} // namespace alcodec
