// Programming errors of the encoder library stop the process, naming the broken expectation in the
// words of the code that holds it.
#pragma once

#define AL_Assert(condition)                                                                       \
	((condition) ? (void)0 : alcodec::assert_failed(#condition, __FILE__, __LINE__, __func__))

namespace alcodec {

[[noreturn]] void assert_failed(const char *text, const char *file, int line, const char *function);

} // namespace alcodec
