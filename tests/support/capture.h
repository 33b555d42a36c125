// What a call printed on standard output, for tests of the system's printed lines.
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

} // namespace zercam::test
