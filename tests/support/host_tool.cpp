#include "tests/support/host_tool.h"

#include <gtest/gtest.h>

namespace zercam::test {

bool have_tool(const HostTool &tool)
{
	if (*tool.path)
		return true;
	// GTEST_SKIP returns from the function it is written in, so it lives in a lambda of its
	// own: the caller decides what to leave out.
	[&] { GTEST_SKIP() << "host tool missing: " << tool.name; }();
	return false;
}

} // namespace zercam::test
