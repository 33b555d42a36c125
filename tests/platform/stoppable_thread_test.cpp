/*
 * Drives one thread object from its owner, from its own body and from other threads, and checks
 * what starting, stopping, sleeping and destroying it do in each place. Bodies pass their findings
 * out through promises and atomics, which the test reads once a future is ready or a stop has
 * joined. The simpler cases run in the test process. Those that could hang or terminate it are
 * plain functions that return true on success, gathered in a table and run one by one in a child
 * process with a time limit.
 */
#include "platform/stoppable_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "tests/support/capture.h"
#include "tests/support/child_deadline.h"

namespace {

using namespace std::chrono_literals;
using plat::StoppableThread;
using zercam::test::holds;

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
	// The body sets the promise just before it sleeps, so the stop below comes shortly before the
	// sleep or during it. Both must cut the hour short.
	sleeping.get_future().wait();
	thread.stop();
	EXPECT_FALSE(thread.started());
	// stop() has joined by now, so the body's write to the flag is finished before this read.
	EXPECT_TRUE(woke_early);
}

TEST(StoppableThread, StopAskedBeforeTheSleepIsNotLost)
{
	StoppableThread thread;
	std::promise<void> asked;
	std::shared_future<void> asked_future = asked.get_future().share();
	// Starts as true, so a body that never reaches its sleep fails the check too.
	std::atomic<bool> slept_through{true};
	ASSERT_EQ(thread.start("late",
	                       [&](StoppableThread &self) {
		                       // Holds the body until the stop has been asked. The sleep then
		                       // begins with the request already made and must return false
		                       // without waiting out its hour.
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
	// get() blocks until the body has slept its millisecond. With no stop asked, sleep_for()
	// answers true.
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
	// Linux keeps 16 bytes for a thread name, the closing null included, so 15 characters of the
	// long name are left.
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
		                       // The predicate is always false and nobody notifies, so only the
		                       // stop token can end this wait, which then returns the predicate's
		                       // value. A stop that comes before the wait begins ends it as well.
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
		                       // A thread cannot join itself, so this call returns with the stop
		                       // merely asked. The owner's stop() further down still has to do the
		                       // join.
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
			                       // From the second round on, this shows that the stop which
			                       // ended the previous body does not carry over into the new
			                       // start.
			                       fresh.set_value(!self.stop_requested());
			                       self.sleep_for(1h);
		                       }),
		          0);
		EXPECT_TRUE(fresh.get_future().get());
		thread.stop();
	}
}

// The body tries to start a second body on its own object. That must fail with EDEADLK, leave the
// first body running without a stop asked, and never run the second.
bool start_from_the_body_fails_and_changes_nothing()
{
	StoppableThread thread;
	std::promise<int> restarted;
	std::atomic<bool> second_ran{false};
	thread.start("first", [&](StoppableThread &self) {
		restarted.set_value(
		        self.start("second", [&](StoppableThread &) { second_ran = true; }));
		self.sleep_for(1h);
	});
	// Waits until the inner start has returned. The first body then sleeps for an hour, so the
	// state read next is that of a body still running.
	const int error = restarted.get_future().get();
	const bool running = thread.started() && !thread.stop_requested();
	const bool joined = thread.stop();
	return holds(error == EDEADLK, "start from the body did not fail with EDEADLK") &&
	       holds(running, "start from the body stopped the running body") &&
	       holds(joined, "the owner's stop did not join") &&
	       holds(!second_ran, "start from the body ran a second body");
}

// stop() tells by its result whether it joined: false when the body calls it, true for the owner.
bool stop_from_the_body_only_asks()
{
	StoppableThread thread;
	std::promise<bool> joined_itself;
	std::promise<bool> asked;
	thread.start("self-stop", [&](StoppableThread &self) {
		joined_itself.set_value(self.stop());
		asked.set_value(self.stop_requested());
	});
	// The order of the operands matters: the body's two answers are collected first, then the
	// owner joins, and started() is asked only after that join.
	return holds(!joined_itself.get_future().get(), "stop from the body said it joined") &&
	       holds(asked.get_future().get(), "stop from the body did not ask") &&
	       holds(thread.stop(), "the owner's stop did not join") &&
	       holds(!thread.started(), "the thread is still there after the owner's stop");
}

bool destroy_from_the_body_lets_the_thread_run_on()
{
	std::promise<void> destroyed;
	auto thread = std::make_unique<StoppableThread>();
	// From the start on, the body owns the object: the owner touches it no more.
	thread->start("self-destroy", [&](StoppableThread &) {
		// The destructor runs on the very thread it would have to join, so it must let that thread
		// go on alone. The next line still uses a capture, so the body's closure has to outlive
		// the object.
		thread.reset();
		destroyed.set_value();
	});
	return holds(destroyed.get_future().wait_for(20s) == std::future_status::ready,
	             "the body did not return from destroying its thread");
}

bool owner_stop_while_the_body_stops_itself()
{
	// Many rounds give the two stops a chance to overlap in different ways. Whichever comes first,
	// the body's must return false and the owner's must join.
	for (int round = 0; round < 200; round++) {
		StoppableThread thread;
		std::promise<void> running;
		std::atomic<bool> body_joined{true};
		thread.start("both-stop", [&](StoppableThread &self) {
			running.set_value();
			body_joined = self.stop();
			// The stop was asked on the line above, so this sleep ends at once.
			self.sleep_for(1h);
		});
		running.get_future().wait();
		if (!holds(thread.stop(), "the owner's stop did not join") ||
		    !holds(!body_joined, "the body's own stop said it joined") ||
		    !holds(!thread.started(), "the thread is still there after both stops"))
			return false;
	}
	return true;
}

// Two threads share one object, so the calls of one fall between those of the other. Still, each
// start must return 0, each stop must join, and the bodies must add up to 2 * 1000 = 2000.
bool two_outside_threads_start_and_stop()
{
	constexpr int kCyclesEach = 1000;
	StoppableThread thread;
	std::atomic<int> bodies{0};
	std::atomic<int> failures{0};
	auto churn = [&] {
		for (int i = 0; i < kCyclesEach; i++) {
			if (thread.start("churn", [&](StoppableThread &self) {
				    // Counted on entry, before the sleep: a stop that follows its start at once
				    // must not keep the body from running.
				    bodies++;
				    self.sleep_for(1h);
			    }) != 0)
				failures++;
			if (!thread.stop())
				failures++;
		}
	};
	std::thread first(churn);
	std::thread second(churn);
	first.join();
	second.join();
	return holds(failures == 0, "a start or stop failed") &&
	       holds(bodies == 2 * kCyclesEach, "not every start ran its body once") &&
	       holds(!thread.started(), "a thread is left after the last stop");
}

// A shortage the body lets escape ends that thread with one line, not the process, and the object
// starts again.
bool shortage_leaving_the_body_ends_only_its_thread()
{
	StoppableThread thread;
	const std::string said = zercam::test::written_to_stderr_by([&] {
		thread.start("short", [](StoppableThread &) { throw std::bad_alloc(); });
		// Joins while stderr is still being captured, so the line the ending thread writes is part
		// of the text.
		thread.stop();
	});
	std::promise<void> ran;
	const int again = thread.start("again", [&](StoppableThread &) { ran.set_value(); });
	// After a failed start no body would set the promise, and the wait would never end.
	if (again == 0)
		ran.get_future().wait();
	return holds(said == "short: out of memory, thread ended\n", said.c_str()) &&
	       holds(again == 0, "no start after the shortage");
}

// A callback on one thread stopping the stream of another while that stream's owner joins it: the
// joined body ends only once the other body's request has returned.
bool request_from_another_body_while_the_owner_joins()
{
	StoppableThread joined;
	StoppableThread asker;
	std::promise<void> woken;
	std::promise<void> request_returned;
	std::promise<bool> returned_in_time;
	joined.start("joined", [&](StoppableThread &self) {
		self.sleep_for(1h);
		woken.set_value();
		// If the asker's request waited for the owner's join, the join would wait for this body
		// and this body for the request. The 20 s limit breaks that circle and turns it into a
		// false result.
		returned_in_time.set_value(request_returned.get_future().wait_for(20s) ==
		                           std::future_status::ready);
	});
	asker.start("asker", [&](StoppableThread &) {
		woken.get_future().wait();
		joined.request_stop();
		request_returned.set_value();
	});
	// This stop wakes the sleeping body, which in turn releases the asker. It has to come before
	// asker.stop(), whose join needs the asker to be released.
	const bool owner_joined = joined.stop();
	asker.stop();
	return holds(owner_joined, "the owner's stop did not join") &&
	       holds(returned_in_time.get_future().get(),
	             "the other body's request waited for the owner's join");
}

struct OwnBodyCase {
	const char *name;
	bool (*run)();
};

// The longest waits inside the rows are 20 s, well under the 60 s a child gets, so a row can
// report its own message before the deadline ends it.
constexpr OwnBodyCase kOwnBodyCases[] = {
        {"start from the body", start_from_the_body_fails_and_changes_nothing},
        {"stop from the body", stop_from_the_body_only_asks},
        {"destroy from the body", destroy_from_the_body_lets_the_thread_run_on},
        {"owner stop while the body stops itself", owner_stop_while_the_body_stops_itself},
        {"two outside threads, 2,000 starts and stops", two_outside_threads_start_and_stop},
        {"a shortage leaving the body", shortage_leaving_the_body_ends_only_its_thread},
        {"request from another body while the owner joins",
         request_from_another_body_while_the_owner_joins},
};

// Each row in a child of its own: today's fault is a std::terminate or a deadlock, which would take
// the whole program with it. The deadline is far beyond any row's run, under an emulator too.
TEST(StoppableThread, CallsFromItsOwnBodyAndFromTwoOwnersAreSafe)
{
	for (const OwnBodyCase &row : kOwnBodyCases) {
		SCOPED_TRACE(row.name);
		zercam::test::expect_child_succeeds_within(60s, row.run);
	}
}

} // namespace
