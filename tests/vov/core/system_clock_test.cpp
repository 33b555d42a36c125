#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/kernel_log.h"
#include "vov_system_util.h"

namespace {

using testing::Contains;

// The raw monotonic clock, whose microseconds the media clock counts.
int64_t raw_us()
{
	timespec raw{};
	clock_gettime(CLOCK_MONOTONIC_RAW, &raw);
	return int64_t{raw.tv_sec} * 1000000 + raw.tv_nsec / 1000;
}

// The raw clock read just before and just after a step: however long the step was held up, the
// raw clock's reading inside it lies between the two.
struct RawSpan {
	int64_t before;
	int64_t after;
};

template <typename Step>
RawSpan raw_span_of(Step &&step)
{
	int64_t before = raw_us();
	step();
	return {before, raw_us()};
}

// The media clock read at READ, rebased to BASE at REBASE, counts the raw clock's microseconds from
// BASE: from the latest possible rebase to the earliest possible read at least, from the earliest
// rebase to the latest read at most.
void expect_counts_from(uint64_t value, int64_t base, RawSpan rebase, RawSpan read)
{
	EXPECT_GE(static_cast<int64_t>(value), base + (read.before - rebase.after));
	EXPECT_LE(static_cast<int64_t>(value), base + (read.after - rebase.before));
}

TEST(SystemClock, RebaseMovesClockZeroAndItKeepsRunning)
{
	RawSpan rebase = raw_span_of([] { ASSERT_EQ(system_rebase_time(5000000), 0); });
	uint64_t first = 0;
	RawSpan first_read = raw_span_of([&] { first = system_gettime(SYSTEM_CLOCK_MONOTONIC); });
	expect_counts_from(first, 5000000, rebase, first_read);

	std::this_thread::sleep_for(std::chrono::seconds(1));
	uint64_t second = 0;
	RawSpan second_read = raw_span_of([&] { second = system_gettime(SYSTEM_CLOCK_MONOTONIC); });
	expect_counts_from(second, 5000000, rebase, second_read);
	EXPECT_GE(second - first, 1000000u);

	// Rebasing back to the raw clock's own reading undoes the move.
	int64_t raw = 0;
	RawSpan back = raw_span_of([&] {
		raw = raw_us();
		ASSERT_EQ(system_rebase_time(raw), 0);
	});
	uint64_t undone = 0;
	RawSpan undone_read = raw_span_of([&] { undone = system_gettime(SYSTEM_CLOCK_MONOTONIC); });
	expect_counts_from(undone, raw, {raw, back.after}, undone_read);
}

TEST(SystemClock, SelectorsChooseTheClock)
{
	EXPECT_EQ(system_gettime(3), UINT64_MAX);
	EXPECT_EQ(system_gettime(-1), UINT64_MAX);

	// Processor time grows with work done, not with time slept.
	ASSERT_EQ(system_rebase_time(0), 0);
	uint64_t wall_before = system_gettime(SYSTEM_CLOCK_MONOTONIC);
	uint64_t thread_before = system_gettime(SYSTEM_CLOCK_THREAD);
	uint64_t process_before = system_gettime(SYSTEM_CLOCK_PROCESS);
	volatile uint64_t sink = 0;
	for (int i = 0; i < 100000000; i++)
		sink = sink + static_cast<uint64_t>(i);
	std::this_thread::sleep_for(std::chrono::milliseconds(300));
	uint64_t thread_spent = system_gettime(SYSTEM_CLOCK_THREAD) - thread_before;
	uint64_t process_spent = system_gettime(SYSTEM_CLOCK_PROCESS) - process_before;
	uint64_t wall_spent = system_gettime(SYSTEM_CLOCK_MONOTONIC) - wall_before;
	EXPECT_GT(thread_spent, 0u);
	EXPECT_LT(thread_spent, wall_spent - 250000);
	EXPECT_GT(process_spent, 0u);
	EXPECT_LT(process_spent, wall_spent - 250000);
}

TEST(SystemClock, LocalTimeNeedsTwentyOneBytes)
{
	zercam::test::kernel_log();
	size_t first = zercam::test::kernel_log()->records().size();
	char small[20];
	EXPECT_EQ(system_get_localtime(small, sizeof small), -1);
	EXPECT_EQ(system_get_localtime(nullptr, 64), -1);
	EXPECT_THAT(zercam::test::log_messages(first),
	            Contains("system_get_localtime buf is null or size less than 21\n"));

	char text[21];
	memset(text, 'x', sizeof text);
	ASSERT_EQ(system_get_localtime(text, sizeof text), 0);
	ASSERT_EQ(strlen(text), 14u);
	EXPECT_EQ(strspn(text, "0123456789"), 14u);
	time_t now = time(nullptr);
	struct tm local {};
	localtime_r(&now, &local);
	char year[16];
	snprintf(year, sizeof year, "%04d", local.tm_year + 1900);
	EXPECT_EQ(std::string(text, 4), year);
}

TEST(SystemClock, ThreadIdIsTheCallersKernelId)
{
	EXPECT_EQ(system_gettid(), static_cast<int32_t>(syscall(SYS_gettid)));
	EXPECT_EQ(system_gettid(), getpid());
	int32_t other = 0;
	std::thread([&] { other = system_gettid(); }).join();
	EXPECT_NE(other, system_gettid());
	EXPECT_GT(other, 0);
}

} // namespace

namespace {

TEST(SystemClock, RebaseWhileOtherThreadsReadTheClock)
{
	std::atomic<bool> stop{false};
	std::vector<std::thread> readers;
	for (int i = 0; i < 3; i++)
		readers.emplace_back([&] {
			while (!stop.load())
				system_gettime(SYSTEM_CLOCK_MONOTONIC);
		});
	for (int64_t t = 0; t < 1999; t++)
		ASSERT_EQ(system_rebase_time(t * 1000000), 0);
	RawSpan last = raw_span_of([] { ASSERT_EQ(system_rebase_time(1999000000), 0); });
	stop = true;
	for (auto &reader : readers)
		reader.join();
	uint64_t now = 0;
	RawSpan read = raw_span_of([&] { now = system_gettime(SYSTEM_CLOCK_MONOTONIC); });
	expect_counts_from(now, 1999000000, last, read);
}

} // namespace
