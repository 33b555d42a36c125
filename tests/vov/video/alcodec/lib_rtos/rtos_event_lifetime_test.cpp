// The event's lifetime against a waiter that deletes it as soon as its wait returns, as a channel's
// destruction deletes the event its last wait was woken by, while the set that woke it may still be
// signalling. A set that touches the event after the delete races with the free, which the
// ThreadSanitizer build reports from any round that reaches it, whatever the timing; the touch is
// inside the C library's signal, which AddressSanitizer does not see into. The report ends the
// child with the sanitizer's exit code.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"
#include "tests/support/child_deadline.h"

namespace {

using namespace std::chrono_literals;
using zercam::test::holds;

// Each round hands a fresh event to the waiter and sets it; whether the set lands before the
// wait, during it or while the waiter is being woken is left to the scheduler, so many rounds
// cover the orders a single one cannot choose.
constexpr int kRounds = 100'000;

bool set_events_a_deleting_waiter_takes()
{
	AL_Semaphore handed = Rtos_CreateSemaphore(0);
	AL_Semaphore deleted = Rtos_CreateSemaphore(0);
	if (!holds(handed && deleted, "no semaphore"))
		return false;
	std::atomic<AL_Event> current{nullptr};
	int unsignalled_waits = 0;
	std::jthread waiter([&] {
		for (int round = 0; round < kRounds; ++round) {
			Rtos_GetSemaphore(handed, AL_WAIT_FOREVER);
			AL_Event event = current.load();
			if (!Rtos_WaitEvent(event, AL_WAIT_FOREVER))
				++unsignalled_waits;
			Rtos_DeleteEvent(event);
			Rtos_ReleaseSemaphore(deleted);
		}
	});
	int failed_sets = 0;
	for (int round = 0; round < kRounds; ++round) {
		// A failed creation is handed on as well: the waiter's wait on it fails at once, so
		// the rounds stay paired and the failure is counted rather than hung on.
		AL_Event event = Rtos_CreateEvent(false);
		current.store(event);
		Rtos_ReleaseSemaphore(handed);
		if (!Rtos_SetEvent(event))
			++failed_sets;
		Rtos_GetSemaphore(deleted, AL_WAIT_FOREVER);
	}
	waiter.join();
	Rtos_DeleteSemaphore(deleted);
	Rtos_DeleteSemaphore(handed);
	return holds(failed_sets == 0, "a set failed") &&
	       holds(unsignalled_waits == 0, "a wait ended without the set");
}

TEST(RtosEventLifetime, AWaiterMayDeleteTheEventAsSoonAsItIsWoken)
{
	zercam::test::expect_child_succeeds_within(240s, set_events_a_deleting_waiter_takes);
}

} // namespace
