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

TEST(SystemClock, RebaseMovesClockZeroAndItKeepsRunning)
{
	ASSERT_EQ(system_rebase_time(5000000), 0);
	uint64_t first = system_gettime(SYSTEM_CLOCK_MONOTONIC);
	EXPECT_GE(first, 5000000u);
	EXPECT_LT(first, 5000000u + 200000u);

	std::this_thread::sleep_for(std::chrono::seconds(1));
	uint64_t second = system_gettime(SYSTEM_CLOCK_MONOTONIC);
	EXPECT_GE(second - first, 1000000u);
	EXPECT_LT(second - first, 1500000u);

	// Rebasing back to the raw clock's own reading undoes the move.
	timespec raw{};
	clock_gettime(CLOCK_MONOTONIC_RAW, &raw);
	ASSERT_EQ(system_rebase_time(int64_t{raw.tv_sec} * 1000000 + raw.tv_nsec / 1000), 0);
	EXPECT_GT(system_gettime(SYSTEM_CLOCK_MONOTONIC), 5000000u + 1000000u);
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
	for (int64_t t = 0; t < 2000; t++)
		ASSERT_EQ(system_rebase_time(t * 1000000), 0);
	stop = true;
	for (auto &reader : readers)
		reader.join();
	uint64_t now = system_gettime(SYSTEM_CLOCK_MONOTONIC);
	EXPECT_GE(now, 1999000000u);
	EXPECT_LT(now, 2000000000u);
}

} // namespace
