/*
 * Reports a failed assertion on stderr and aborts, flushing stdout first because abort need not
 * write out buffered text.
 */
#include "vez/vez_assert.h"

#include <cstdio>
#include <cstdlib>

extern "C" void vezAssertFail(const char *expression, const char *file, int line,
                              const char *function)
{
	std::fflush(stdout);
	std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, function,
	             expression);
	std::fflush(stderr);
	std::abort();
}
