// What a call printed on standard output or standard error, for tests of the system's printed
// lines. The capture ends even when an assertion inside the call returns early.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

namespace zercam::test {

template <typename F>
std::string printed_by(F &&call)
{
	testing::internal::CaptureStdout();
	call();
	std::fflush(stdout);
	return testing::internal::GetCapturedStdout();
}

template <typename F>
std::string written_to_stderr_by(F &&call)
{
	testing::internal::CaptureStderr();
	call();
	return testing::internal::GetCapturedStderr();
}

// What a call printed on each stream, for calls that print on both.
struct Output {
	std::string out;
	std::string err;

	bool operator==(const Output &) const = default;
};

// Both streams in a failed expectation.
inline void PrintTo(const Output &output, std::ostream *os)
{
	*os << "{out: " << testing::PrintToString(output.out)
	    << ", err: " << testing::PrintToString(output.err) << "}";
}

template <typename F>
Output output_of(F &&call)
{
	Output output;
	output.err = written_to_stderr_by([&] { output.out = printed_by(call); });
	return output;
}

} // namespace zercam::test
