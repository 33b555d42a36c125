// What a call printed on standard output or standard error, for tests of the system's printed
// lines. The capture ends even when an assertion inside the call returns early.
#pragma once

#include <cstdio>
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

} // namespace zercam::test
