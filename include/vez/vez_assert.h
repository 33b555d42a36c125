/* The image library's precondition check. It names the failed expression, the source position and
 * the signature of the function, then aborts; unlike assert() it stays on in release builds, as the
 * library's callers rely on it to stop on a broken precondition. C-compatible. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "<file>:<line>: <function>: Assertion `<expression>' failed." on standard error and
 * aborts. */
__attribute__((noreturn)) void vezAssertFail(const char *expression, const char *file, int line,
                                             const char *function);

#ifdef __cplusplus
}
#endif

/* VEZ_ASSERT(condition, "expression text", "function signature"): the texts are the ones the
 * library's users see, so they are given literally rather than taken from the compiler. */
#define VEZ_ASSERT(condition, expression, function)                                                \
	do {                                                                                       \
		if (!(condition))                                                                  \
			vezAssertFail((expression), __FILE__, __LINE__, (function));               \
	} while (0)
