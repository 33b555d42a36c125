/*
 * Checks that the mutex nests for its owner and is freed at the last release, that null handles
 * abort on an assertion, and that the atomic helpers return the updated value, alone and under
 * contention. The mutex test needs a second thread to see whether the lock is held, since its
 * owner may take it again at will.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_mutex.h"

namespace {

// Probes from a fresh thread, because a try by the owner of a nesting lock would succeed and prove
// nothing. A lock it does take is given back, so the mutex is left as it was found.
bool locked_elsewhere(AL_Mutex mutex)
{
	bool taken = false;
	std::thread([&] {
		taken = mutex->lock.try_lock();
		if (taken)
			mutex->lock.unlock();
	}).join();
	return !taken;
}

TEST(RtosMutex, ATwiceLockedMutexIsFreedAtTheSecondRelease)
{
	AL_Mutex mutex = Rtos_CreateMutex();
	ASSERT_NE(mutex, nullptr);
	EXPECT_TRUE(Rtos_GetMutex(mutex));
	EXPECT_TRUE(Rtos_GetMutex(mutex));

	std::atomic<bool> acquired{false};
	std::thread waiter([&] {
		Rtos_GetMutex(mutex);
		acquired = true;
		Rtos_ReleaseMutex(mutex);
	});
	EXPECT_TRUE(Rtos_ReleaseMutex(mutex));
	// One release of two leaves the mutex held, so the waiter cannot have set acquired yet,
	// however the threads are scheduled.
	EXPECT_TRUE(locked_elsewhere(mutex));
	EXPECT_FALSE(acquired);
	EXPECT_TRUE(Rtos_ReleaseMutex(mutex));
	waiter.join();
	EXPECT_TRUE(acquired);
	EXPECT_FALSE(locked_elsewhere(mutex));
	Rtos_DeleteMutex(mutex);
	Rtos_DeleteMutex(nullptr);
}

TEST(RtosMutexDeathTest, NullHandlesAreProgrammingErrors)
{
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_DEATH(Rtos_GetMutex(nullptr), "Assertion `pMutex' failed");
	EXPECT_DEATH(Rtos_ReleaseMutex(nullptr), "Assertion `Mutex' failed");
}

TEST(RtosAtomic, ReturnsTheNewValue)
{
	int32_t counter = 0;
	EXPECT_EQ(Rtos_AtomicIncrement(&counter), 1);
	EXPECT_EQ(Rtos_AtomicDecrement(&counter), 0);
	EXPECT_EQ(Rtos_AtomicDecrement(&counter), -1);
	// The top of the range wraps instead of saturating: INT32_MAX plus one is INT32_MIN.
	counter = INT32_MAX;
	EXPECT_EQ(Rtos_AtomicIncrement(&counter), INT32_MIN);
}

// Every thread counts the results that only the last change of all can give: exactly one sees it.
TEST(RtosAtomic, EightThreadsOfAMillionChangesEach)
{
	constexpr int kThreads = 8;
	constexpr int32_t kChanges = 1000000;
	int32_t counter = 0;
	// Both runs share counter: the increments climb from 0 to 8000000, and the decrements start
	// from there and reach 0 once.
	auto run = [&](int32_t (*change)(int32_t *), int32_t last) {
		std::atomic<int> saw_last{0};
		std::vector<std::thread> threads;
		for (int t = 0; t < kThreads; t++) {
			threads.emplace_back([&] {
				for (int32_t i = 0; i < kChanges; i++) {
					if (change(&counter) == last)
						saw_last++;
				}
			});
		}
		for (std::thread &thread : threads)
			thread.join();
		return saw_last.load();
	};
	EXPECT_EQ(run(Rtos_AtomicIncrement, kThreads * kChanges), 1);
	EXPECT_EQ(counter, kThreads * kChanges);
	EXPECT_EQ(run(Rtos_AtomicDecrement, 0), 1);
	EXPECT_EQ(counter, 0);
}

} // namespace
