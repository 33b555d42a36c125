/*
 * Exercises semaphore and event waits in their three forms: no wait, a time-out in milliseconds
 * and forever. The deadline arithmetic is first checked alone on fixed times, then through real
 * waits started late in a second. Time-outs are measured on the steady clock, with a strict lower
 * bound and a generous upper one, and waits that must be woken run on a second thread while the
 * test signals.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>
#include <thread>
#include <utility>

#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_deadline.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Bounds loose enough for a machine with every CPU busy: a time-out never ends early, and ends at
// all within this.
constexpr auto kLateness = 10s;

// Truncates to whole milliseconds, so a wait of 99.9 ms counts as 99 and fails a lower bound of
// 100 ms.
std::chrono::milliseconds elapsed_since(Clock::time_point start)
{
	return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// In the first row 5.9 s plus 1500 ms is 7.4 s, which takes one carry beyond the whole second of
// the time-out. The second and third rows sit on either side of the carry: exactly 6 s, and one
// nanosecond less. The last row is 4294967294 ms, which overflows if it is turned into nanoseconds
// in 32 bits.
TEST(RtosDeadline, CarriesTheNanosecondsIntoTheSeconds)
{
	struct Row {
		timespec now;
		uint32_t timeout_ms;
		timespec deadline;
	} rows[] = {
	        {{5, 900000000}, 1500, {7, 400000000}},
	        {{5, 900000000}, 100, {6, 0}},
	        {{5, 899999999}, 100, {5, 999999999}},
	        {{0, 999999999}, 1, {1, 999999}},
	        {{7, 0}, 0, {7, 0}},
	        {{7, 0}, 0xFFFFFFFE, {7 + 4294967, 294000000}},
	};
	for (const Row &row : rows) {
		timespec deadline = alcodec::deadline_after(row.now, row.timeout_ms);
		EXPECT_EQ(deadline.tv_sec, row.deadline.tv_sec) << row.timeout_ms;
		EXPECT_EQ(deadline.tv_nsec, row.deadline.tv_nsec) << row.timeout_ms;
	}
}

TEST(RtosSemaphore, TimeOutsTryWaitOrEnd)
{
	AL_Semaphore semaphore = Rtos_CreateSemaphore(0);
	ASSERT_NE(semaphore, nullptr);

	auto start = Clock::now();
	EXPECT_FALSE(Rtos_GetSemaphore(semaphore, AL_NO_WAIT));
	EXPECT_FALSE(Rtos_GetSemaphore(semaphore, 100));
	EXPECT_GE(elapsed_since(start), 100ms);
	EXPECT_LT(elapsed_since(start), 100ms + kLateness);

	// The time-outs above must not have changed the count: one release allows exactly one take.
	EXPECT_TRUE(Rtos_ReleaseSemaphore(semaphore));
	EXPECT_TRUE(Rtos_GetSemaphore(semaphore, AL_NO_WAIT));
	EXPECT_FALSE(Rtos_GetSemaphore(semaphore, AL_NO_WAIT));
	Rtos_DeleteSemaphore(semaphore);
}

TEST(RtosSemaphore, CountsFromItsInitialValue)
{
	AL_Semaphore semaphore = Rtos_CreateSemaphore(2);
	EXPECT_TRUE(Rtos_GetSemaphore(semaphore, AL_NO_WAIT));
	EXPECT_TRUE(Rtos_GetSemaphore(semaphore, 100));
	EXPECT_FALSE(Rtos_GetSemaphore(semaphore, AL_NO_WAIT));
	Rtos_DeleteSemaphore(semaphore);
	// A negative initial count is refused with a null handle, so there is nothing to delete.
	EXPECT_EQ(Rtos_CreateSemaphore(-1), nullptr);
}

TEST(RtosSemaphore, WaitsAreWokenByAPost)
{
	// The second value is an hour, long enough that only the post can end the wait in practice,
	// and it takes a finite time-out where the first waits without one. The post may land before
	// the wait or during it; both must give true.
	for (uint32_t timeout : {AL_WAIT_FOREVER, 3600000u}) {
		AL_Semaphore semaphore = Rtos_CreateSemaphore(0);
		auto taken = std::async(std::launch::async,
		                        [&] { return Rtos_GetSemaphore(semaphore, timeout); });
		EXPECT_TRUE(Rtos_ReleaseSemaphore(semaphore));
		EXPECT_TRUE(taken.get()) << timeout;
		Rtos_DeleteSemaphore(semaphore);
	}
}

TEST(RtosSemaphore, NullHandlesFail)
{
	EXPECT_FALSE(Rtos_GetSemaphore(nullptr, AL_NO_WAIT));
	EXPECT_FALSE(Rtos_GetSemaphore(nullptr, AL_WAIT_FOREVER));
	EXPECT_FALSE(Rtos_ReleaseSemaphore(nullptr));
	Rtos_DeleteSemaphore(nullptr);
}

TEST(RtosEvent, AWaitConsumesTheSignal)
{
	AL_Event event = Rtos_CreateEvent(true);
	ASSERT_NE(event, nullptr);
	EXPECT_TRUE(Rtos_WaitEvent(event, AL_NO_WAIT));
	EXPECT_FALSE(Rtos_WaitEvent(event, AL_NO_WAIT));

	// Two sets before any wait are one signal.
	EXPECT_TRUE(Rtos_SetEvent(event));
	EXPECT_TRUE(Rtos_SetEvent(event));
	EXPECT_TRUE(Rtos_WaitEvent(event, AL_WAIT_FOREVER));
	auto start = Clock::now();
	EXPECT_FALSE(Rtos_WaitEvent(event, 100));
	EXPECT_GE(elapsed_since(start), 100ms);
	EXPECT_LT(elapsed_since(start), 100ms + kLateness);
	Rtos_DeleteEvent(event);
}

TEST(RtosEvent, WaitsAreWokenByASet)
{
	// As with the semaphore, the set may come before or during the wait. The later try without
	// waiting shows that the woken wait used the signal up.
	for (uint32_t timeout : {AL_WAIT_FOREVER, 3600000u}) {
		AL_Event event = Rtos_CreateEvent(false);
		auto signalled = std::async(std::launch::async,
		                            [&] { return Rtos_WaitEvent(event, timeout); });
		EXPECT_TRUE(Rtos_SetEvent(event));
		EXPECT_TRUE(signalled.get()) << timeout;
		EXPECT_FALSE(Rtos_WaitEvent(event, AL_NO_WAIT));
		Rtos_DeleteEvent(event);
	}
}

// A deadline built without carrying the nanoseconds (1.4 s in the nanosecond field) is refused by
// the wait, which then ends at once.
TEST(RtosWaits, AWaitStartedLateInASecondLastsItsTimeOut)
{
	AL_Event event = Rtos_CreateEvent(false);
	AL_Semaphore semaphore = Rtos_CreateSemaphore(0);
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	// Sleeping to nine tenths of the next second makes the 1500 ms waits cross a second boundary
	// in their nanoseconds: .9 plus .5 needs a carry.
	timespec late_in_second = {now.tv_sec + 1, 900000000};
	clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &late_in_second, nullptr);

	// The start is taken before either thread exists, so a slow launch can only lengthen the
	// measured time, never hide an early end. The waits run side by side so that both start late
	// in the same second.
	auto start = Clock::now();
	auto event_wait = std::async(std::launch::async, [&] {
		bool signalled = Rtos_WaitEvent(event, 1500);
		return std::make_pair(signalled, elapsed_since(start));
	});
	auto semaphore_wait = std::async(std::launch::async, [&] {
		bool taken = Rtos_GetSemaphore(semaphore, 1500);
		return std::make_pair(taken, elapsed_since(start));
	});
	// Building the list collects both results, so both waits are over before the handles are
	// deleted.
	for (auto [ended_by_signal, elapsed] : {event_wait.get(), semaphore_wait.get()}) {
		EXPECT_FALSE(ended_by_signal);
		EXPECT_GE(elapsed, 1500ms);
		EXPECT_LT(elapsed, 1500ms + kLateness);
	}
	Rtos_DeleteSemaphore(semaphore);
	Rtos_DeleteEvent(event);
}

TEST(RtosEvent, NullHandlesFail)
{
	EXPECT_FALSE(Rtos_WaitEvent(nullptr, AL_NO_WAIT));
	EXPECT_FALSE(Rtos_SetEvent(nullptr));
	Rtos_DeleteEvent(nullptr);
}

} // namespace
