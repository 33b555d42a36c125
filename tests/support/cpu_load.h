// Full CPU load for as long as a CpuLoad lives (defined in cpu_load.cpp): a program spinning on
// every CPU, started in the test's own session. A load in a session of its own would barely
// compete with the test under the kernel's session autogrouping; in the same session it takes
// its full share.
#pragma once

#include <sys/types.h>

namespace zercam::test {

class CpuLoad {
public:
	CpuLoad();
	~CpuLoad();
	CpuLoad(const CpuLoad &) = delete;
	CpuLoad &operator=(const CpuLoad &) = delete;

	bool running() const { return pid_ > 0; }

private:
	pid_t pid_ = -1;
};

} // namespace zercam::test
