#include "platform/stoppable_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using plat::StoppableThread;

TEST(StoppableThread, StopWakesALongSleepAndJoins)
{
	StoppableThread thread;
	std::promise<void> sleeping;
	std::atomic<bool> woke_early{false};
	ASSERT_EQ(thread.start("sleeper",
	                       [&](StoppableThread &self) {
		                       sleeping.set_value();
		                       woke_early = !self.sleep_for(1h);
	                       }),
	          0);
	sleeping.get_future().wait();
	thread.stop();
	EXPECT_FALSE(thread.started());
	EXPECT_TRUE(woke_early);
}

TEST(StoppableThread, StopAskedBeforeTheSleepIsNotLost)
{
	StoppableThread thread;
	std::promise<void> asked;
	std::shared_future<void> asked_future = asked.get_future().share();
	std::atomic<bool> slept_through{true};
	ASSERT_EQ(thread.start("late",
	                       [&](StoppableThread &self) {
		                       asked_future.wait();
		                       slept_through = self.sleep_for(1h);
	                       }),
	          0);
	thread.request_stop();
	asked.set_value();
	thread.stop();
	EXPECT_FALSE(slept_through);
}

TEST(StoppableThread, ShortSleepRunsItsCourse)
{
	StoppableThread thread;
	std::promise<bool> result;
	ASSERT_EQ(
	        thread.start("short",
	                     [&](StoppableThread &self) { result.set_value(self.sleep_for(1ms)); }),
	        0);
	EXPECT_TRUE(result.get_future().get());
}

TEST(StoppableThread, NamesItselfCutToTheKernelsLength)
{
	StoppableThread thread;
	std::promise<std::string> name;
	ASSERT_EQ(thread.start("ao-a-very-long-thread-name",
	                       [&](StoppableThread &) {
		                       char buffer[32] = {};
		                       pthread_getname_np(pthread_self(), buffer, sizeof buffer);
		                       name.set_value(buffer);
	                       }),
	          0);
	EXPECT_EQ(name.get_future().get(), "ao-a-very-long-");
}

TEST(StoppableThread, OwnConditionVariableWaitEndsOnStop)
{
	std::mutex mutex;
	std::condition_variable_any ready;
	StoppableThread thread;
	std::promise<bool> predicate_met;
	ASSERT_EQ(thread.start("waiter",
	                       [&](StoppableThread &self) {
		                       std::unique_lock lock(mutex);
		                       predicate_met.set_value(ready.wait(lock, self.stop_token(),
		                                                          [] { return false; }));
	                       }),
	          0);
	thread.stop();
	EXPECT_FALSE(predicate_met.get_future().get());
}

TEST(StoppableThread, StopFromTheThreadItselfOnlyAsks)
{
	StoppableThread thread;
	std::promise<bool> asked;
	ASSERT_EQ(thread.start("self",
	                       [&](StoppableThread &self) {
		                       self.stop();
		                       asked.set_value(self.stop_requested());
	                       }),
	          0);
	EXPECT_TRUE(asked.get_future().get());
	thread.stop();
	EXPECT_FALSE(thread.started());
}

TEST(StoppableThread, RestartRunsAFreshBody)
{
	StoppableThread thread;
	for (int i = 0; i < 3; i++) {
		std::promise<bool> fresh;
		ASSERT_EQ(thread.start("again",
		                       [&](StoppableThread &self) {
			                       fresh.set_value(!self.stop_requested());
			                       self.sleep_for(1h);
		                       }),
		          0);
		EXPECT_TRUE(fresh.get_future().get());
		thread.stop();
	}
}

} // namespace
