/*
 * Counting semaphores for the threads of one process, built on POSIX semaphores. A wait becomes a
 * try, an endless wait or a wait with a deadline, and all three share one retry loop that hides
 * signal interruptions from the caller.
 */
#include <semaphore.h>

#include <cerrno>
#include <new>

#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_deadline.h"

struct AL_SemaphoreObject {
	sem_t sem;
};

namespace {

// Repeats CALL while a signal interrupts it; true when a unit was taken.
template <class Call>
bool take(Call call)
{
	int result;
	do {
		result = call();
	} while (result != 0 && errno == EINTR);
	return result == 0;
}

} // namespace

extern "C" {

AL_Semaphore Rtos_CreateSemaphore(int iInitialCount)
{
	// Converted to unsigned, a negative count would become a huge one.
	if (iInitialCount < 0)
		return nullptr;
	auto *semaphore = new (std::nothrow) AL_SemaphoreObject;
	if (!semaphore)
		return nullptr;
	if (sem_init(&semaphore->sem, 0, unsigned(iInitialCount)) != 0) {
		delete semaphore;
		return nullptr;
	}
	return semaphore;
}

void Rtos_DeleteSemaphore(AL_Semaphore Semaphore)
{
	if (!Semaphore)
		return;
	sem_destroy(&Semaphore->sem);
	delete Semaphore;
}

bool Rtos_GetSemaphore(AL_Semaphore Semaphore, uint32_t uWait)
{
	if (!Semaphore)
		return false;
	sem_t *sem = &Semaphore->sem;
	if (uWait == AL_NO_WAIT)
		return take([sem] { return sem_trywait(sem); });
	if (uWait == AL_WAIT_FOREVER)
		return take([sem] { return sem_wait(sem); });
	// The deadline is absolute and computed once, so retries after a signal do not lengthen the
	// wait. A time-out ends the loop and gives false.
	const timespec deadline = alcodec::monotonic_deadline(uWait);
	return take([sem, &deadline] { return sem_clockwait(sem, CLOCK_MONOTONIC, &deadline); });
}

bool Rtos_ReleaseSemaphore(AL_Semaphore Semaphore)
{
	if (!Semaphore)
		return false;
	return sem_post(&Semaphore->sem) == 0;
}
}
