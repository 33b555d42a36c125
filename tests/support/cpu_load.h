// Full CPU load for as long as a CpuLoad lives (defined in cpu_load.cpp): a program spinning on
// every CPU, started by default in the test's own session. Under the kernel's session
// autogrouping a load in a session of its own competes with the test as one program against
// another, barely; in the same session every spinning thread takes its full share.
#pragma once

#include <sys/types.h>

namespace zercam::test {

class CpuLoad {
public:
	enum class Session {
		test, // the test's own: every CPU fully busy
		own,  // a session of its own, as another program on the camera would have
	};

	explicit CpuLoad(Session session = Session::test);
	~CpuLoad();
	CpuLoad(const CpuLoad &) = delete;
	CpuLoad &operator=(const CpuLoad &) = delete;

	bool running() const { return pid_ > 0; }

private:
	pid_t pid_ = -1;
};

} // namespace zercam::test
