// Library threads are the house stoppable thread. The library's thread bodies end by themselves
// (the board's interrupt thread when its device is released), so joining only waits.
#include <sys/prctl.h>

#include <new>

#include "platform/stoppable_thread.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

struct AL_ThreadObject {
	plat::StoppableThread thread;
};

namespace {

// A new thread keeps the name of the thread that made it, as a default-made thread does.
std::string current_thread_name()
{
	char name[16] = {};
	prctl(PR_GET_NAME, name);
	return name;
}

} // namespace

extern "C" {

AL_Thread Rtos_CreateThread(void *(*pFunc)(void *pParam), void *pParam)
{
	auto *thread = new (std::nothrow) AL_ThreadObject;
	if (!thread)
		return nullptr;
	int error = thread->thread.start(
	        current_thread_name(), [pFunc, pParam](plat::StoppableThread &) { pFunc(pParam); });
	if (error != 0) {
		delete thread;
		return nullptr;
	}
	return thread;
}

void Rtos_SetCurrentThreadName(const char *pThreadName)
{
	if (pThreadName)
		prctl(PR_SET_NAME, pThreadName);
}

bool Rtos_JoinThread(AL_Thread Thread)
{
	if (!Thread || !Thread->thread.started())
		return false;
	// A thread cannot join itself: it is then still running.
	return Thread->thread.stop();
}

void Rtos_DeleteThread(AL_Thread Thread)
{
	delete Thread;
}
}
