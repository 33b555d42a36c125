// The thread type under a shortage: made without allocating, so an owner holds one from the start,
// and a start refused with ENOMEM at each allocation it makes, after which the next start works.
#include "platform/stoppable_thread.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <future>

#include "tests/support/alloc_failure.h"

namespace {

using plat::StoppableThread;
using zercam::test::end_allocation_watch;
using zercam::test::watch_allocations;

TEST(StoppableThreadShortage, IsMadeAndDestroyedWithoutAllocating)
{
	watch_allocations(0);
	{
		StoppableThread thread;
	}
	EXPECT_EQ(end_allocation_watch().count, 0u);
}

void idle_until_stopped(StoppableThread &self)
{
	while (self.sleep_for(std::chrono::hours(1))) {
	}
}

// An owner ends its thread inside C entries, where nothing may throw: asking and joining allocate
// nothing, whether the thread runs or never started.
TEST(StoppableThreadShortage, IsStoppedWithoutAllocating)
{
	// clang-format off
	const struct {
		const char *name;
		bool running;
		void (*end)(StoppableThread &);
	} rows[] = {
	        {"request_stop, running",       true,  [](StoppableThread &t) { t.request_stop(); }},
	        {"request_stop, never started", false, [](StoppableThread &t) { t.request_stop(); }},
	        {"stop, running",               true,  [](StoppableThread &t) { t.stop(); }},
	        {"stop, never started",         false, [](StoppableThread &t) { t.stop(); }},
	};
	// clang-format on
	for (const auto &row : rows) {
		SCOPED_TRACE(row.name);
		StoppableThread thread;
		if (row.running) {
			ASSERT_EQ(thread.start("idle", idle_until_stopped), 0);
		}
		watch_allocations(0);
		row.end(thread);
		EXPECT_EQ(end_allocation_watch().count, 0u);
		thread.stop();
	}
}

struct Started {
	int error;
	zercam::test::AllocationsWatched watched;
};

// Starts, with allocation FAIL_AT of the start failed (0: none), a body that captures more than a
// std::function holds in place, so the start allocates for the body too; returns once the body
// ran.
Started start_large_body(StoppableThread &thread, uint64_t fail_at)
{
	std::array<uint64_t, 8> payload{};
	std::promise<void> ran;
	watch_allocations(fail_at);
	const int error = thread.start("large", [&ran, payload](StoppableThread &) {
		if (payload[0] == 0)
			ran.set_value();
	});
	const zercam::test::AllocationsWatched watched = end_allocation_watch();
	if (error == 0)
		ran.get_future().wait();
	return {error, watched};
}

// The first thread of a process makes records that later ones reuse: the count is a later start's.
uint64_t allocations_of_a_start()
{
	StoppableThread thread;
	start_large_body(thread, 0);
	thread.stop();
	return start_large_body(thread, 0).watched.count;
}

// A start that cannot make its thread for want of memory says ENOMEM, or EAGAIN when the
// shortage was the system's own thread record.
TEST(StoppableThreadShortage, EachShortageOfAStartIsReportedAndTheNextStartWorks)
{
	const uint64_t count = allocations_of_a_start();
	ASSERT_GT(count, 0u);
	StoppableThread thread;
	for (uint64_t fail_at = 1; fail_at <= count; fail_at++) {
		SCOPED_TRACE(fail_at);
		const Started started = start_large_body(thread, fail_at);
		ASSERT_TRUE(started.watched.failed);
		EXPECT_TRUE(started.error == ENOMEM || started.error == EAGAIN) << started.error;
		EXPECT_FALSE(thread.started());
		EXPECT_EQ(start_large_body(thread, 0).error, 0);
		thread.stop();
	}
}

} // namespace
