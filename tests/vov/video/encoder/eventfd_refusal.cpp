#include "tests/vov/video/encoder/eventfd_refusal.h"

#include <dlfcn.h>
#include <sys/eventfd.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<bool> g_refusing{false};

using Eventfd = int (*)(unsigned int, int);

Eventfd next_eventfd()
{
	static const auto next = reinterpret_cast<Eventfd>(dlsym(RTLD_NEXT, "eventfd"));
	return next;
}

} // namespace

// Takes the place of the C library's eventfd for the whole program.
extern "C" int eventfd(unsigned int count, int flags)
{
	if (g_refusing.load()) {
		errno = EMFILE;
		return -1;
	}
	return next_eventfd()(count, flags);
}

namespace zercam::test {

EventfdRefusal::EventfdRefusal()
{
	g_refusing = true;
}

EventfdRefusal::~EventfdRefusal()
{
	g_refusing = false;
}

} // namespace zercam::test
