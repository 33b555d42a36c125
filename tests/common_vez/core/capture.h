// Runs a call and returns what it printed on standard output.
#pragma once

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

template <typename F>
std::string printed_by(F &&call)
{
	testing::internal::CaptureStdout();
	call();
	std::fflush(stdout);
	return testing::internal::GetCapturedStdout();
}
