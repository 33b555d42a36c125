// The auto-reset event: a flag under a mutex with a condition variable whose timed waits read
// CLOCK_MONOTONIC. A set that comes before the wait is kept in the flag until a wait consumes it.
#include <pthread.h>

#include <atomic>
#include <new>
#include <thread>

#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_deadline.h"

struct AL_EventObject {
	pthread_mutex_t mutex;
	pthread_cond_t cond;
	uint8_t signalled;
	// Sets that have let the mutex go and not yet returned from their signal. A set signals
	// after its unlock, so the woken waiter does not run into a mutex the set still holds; a
	// waiter may then delete the event while that signal still reads the condition variable, so
	// the delete waits for this to drop to zero.
	std::atomic<uint32_t> signalling{0};
};

namespace {

bool init_monotonic_cond(pthread_cond_t *cond)
{
	pthread_condattr_t attr;
	if (pthread_condattr_init(&attr) != 0)
		return false;
	bool made = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC) == 0 &&
	            pthread_cond_init(cond, &attr) == 0;
	pthread_condattr_destroy(&attr);
	return made;
}

// Waits under the locked mutex until the flag is set or the wait fails (time-out included).
bool wait_signalled(AL_EventObject *event, uint32_t wait_ms)
{
	if (wait_ms == AL_WAIT_FOREVER) {
		while (!event->signalled) {
			if (pthread_cond_wait(&event->cond, &event->mutex) != 0)
				return false;
		}
		return true;
	}
	if (event->signalled || wait_ms == AL_NO_WAIT)
		return event->signalled;
	const timespec deadline = alcodec::monotonic_deadline(wait_ms);
	while (!event->signalled) {
		if (pthread_cond_timedwait(&event->cond, &event->mutex, &deadline) != 0)
			return event->signalled;
	}
	return true;
}

} // namespace

extern "C" {

AL_Event Rtos_CreateEvent(bool bInitialState)
{
	auto *event = new (std::nothrow) AL_EventObject;
	if (!event)
		return nullptr;
	if (pthread_mutex_init(&event->mutex, nullptr) != 0) {
		delete event;
		return nullptr;
	}
	if (!init_monotonic_cond(&event->cond)) {
		pthread_mutex_destroy(&event->mutex);
		delete event;
		return nullptr;
	}
	event->signalled = bInitialState;
	return event;
}

void Rtos_DeleteEvent(AL_Event Event)
{
	if (!Event)
		return;
	// A set that took the mutex before us has counted itself by the time we hold it. What is
	// left of it is one signal call, so we yield until that returns rather than block: a
	// wake-up from the set would touch the event after its count had said it was done.
	pthread_mutex_lock(&Event->mutex);
	pthread_mutex_unlock(&Event->mutex);
	while (Event->signalling.load(std::memory_order_acquire) != 0)
		std::this_thread::yield();
	pthread_cond_destroy(&Event->cond);
	pthread_mutex_destroy(&Event->mutex);
	delete Event;
}

bool Rtos_WaitEvent(AL_Event Event, uint32_t uWait)
{
	if (!Event)
		return false;
	pthread_mutex_lock(&Event->mutex);
	bool signalled = wait_signalled(Event, uWait);
	if (signalled)
		Event->signalled = 0;
	pthread_mutex_unlock(&Event->mutex);
	return signalled;
}

bool Rtos_SetEvent(AL_Event Event)
{
	if (!Event)
		return false;
	pthread_mutex_lock(&Event->mutex);
	Event->signalled = 1;
	Event->signalling.fetch_add(1, std::memory_order_relaxed);
	pthread_mutex_unlock(&Event->mutex);
	bool woken = pthread_cond_signal(&Event->cond) == 0;
	// The last touch of the event: a delete waiting for this count may free it right after.
	Event->signalling.fetch_sub(1, std::memory_order_release);
	return woken;
}
}
