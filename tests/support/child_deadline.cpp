#include "tests/support/child_deadline.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

namespace zercam::test {

namespace {

[[noreturn]] void run_before(std::chrono::seconds deadline, const std::function<bool()> &body)
{
	alarm(static_cast<unsigned>(deadline.count()));
	// exit, not _exit: a sanitizer reports what it found as the process ends.
	std::exit(body() ? 0 : 1);
}

} // namespace

void expect_child_succeeds_within(std::chrono::seconds deadline, const std::function<bool()> &body)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(run_before(deadline, body), testing::ExitedWithCode(0), "");
}

bool holds(bool ok, const char *why)
{
	if (!ok)
		std::fprintf(stderr, "%s\n", why);
	return ok;
}

} // namespace zercam::test
