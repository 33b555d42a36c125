/*
 * Covers the thread, clock and memory wrappers against what Linux and the C library show directly.
 * The thread tests pass a ThreadRun to run_thread, which records its kernel id and inherited name
 * and, when asked, renames itself and stays alive until the test has looked.
 */
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

namespace {

// Asks the kernel instead of the wrapper. The file exists only while the thread does, so a thread
// that has ended gives an empty name.
std::string kernel_thread_name(pid_t tid)
{
	std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
	std::string name;
	std::getline(comm, name);
	return name;
}

// Shared without a lock: the test reads the results after a join or after the renamed event. The
// events are used only when rename_to is set.
struct ThreadRun {
	const char *rename_to = nullptr;
	AL_Event renamed = nullptr;
	AL_Event may_end = nullptr;
	pid_t tid = 0;
	std::string inherited_name;
};

void *run_thread(void *param)
{
	auto *run = static_cast<ThreadRun *>(param);
	run->tid = pid_t(syscall(SYS_gettid));
	run->inherited_name = kernel_thread_name(run->tid);
	if (run->rename_to) {
		Rtos_SetCurrentThreadName(run->rename_to);
		Rtos_SetEvent(run->renamed);
		Rtos_WaitEvent(run->may_end, AL_WAIT_FOREVER);
	}
	return nullptr;
}

TEST(RtosThread, RunsTheEntryAndJoinsOnce)
{
	// On Linux a new thread starts with its creator's name, so this one must show up in
	// inherited_name.
	prctl(PR_SET_NAME, "rtos-maker");
	ThreadRun run;
	AL_Thread thread = Rtos_CreateThread(run_thread, &run);
	ASSERT_NE(thread, nullptr);
	EXPECT_TRUE(Rtos_JoinThread(thread));
	EXPECT_NE(run.tid, 0);
	EXPECT_EQ(run.inherited_name, "rtos-maker");
	EXPECT_FALSE(Rtos_JoinThread(thread));
	Rtos_DeleteThread(thread);

	EXPECT_FALSE(Rtos_JoinThread(nullptr));
	Rtos_DeleteThread(nullptr);
}

TEST(RtosThread, TheKernelKeepsFifteenCharactersOfAName)
{
	ThreadRun run;
	run.rename_to = "encoder-interrupt-thread";
	run.renamed = Rtos_CreateEvent(false);
	run.may_end = Rtos_CreateEvent(false);
	AL_Thread thread = Rtos_CreateThread(run_thread, &run);
	ASSERT_NE(thread, nullptr);
	ASSERT_TRUE(Rtos_WaitEvent(run.renamed, AL_WAIT_FOREVER));
	EXPECT_EQ(kernel_thread_name(run.tid), "encoder-interru");
	// The thread is held until here because its name could not be read after it ended.
	Rtos_SetEvent(run.may_end);
	EXPECT_TRUE(Rtos_JoinThread(thread));
	Rtos_DeleteThread(thread);
	Rtos_DeleteEvent(run.renamed);
	Rtos_DeleteEvent(run.may_end);
}

TEST(RtosTime, IsTheWallClockInMilliseconds)
{
	timeval before, after;
	gettimeofday(&before, nullptr);
	int64_t now = Rtos_GetTime();
	gettimeofday(&after, nullptr);
	// Both bounds drop the part below a millisecond, as a truncated clock reading does.
	EXPECT_GE(now, int64_t(before.tv_sec) * 1000 + before.tv_usec / 1000);
	EXPECT_LE(now, int64_t(after.tv_sec) * 1000 + after.tv_usec / 1000);
}

TEST(RtosMemory, PassesToTheCLibrary)
{
	char bytes[8] = "abcdefg";
	char *block = static_cast<char *>(Rtos_Malloc(sizeof(bytes)));
	ASSERT_NE(block, nullptr);
	EXPECT_EQ(Rtos_Memcpy(block, bytes, sizeof(bytes)), block);
	EXPECT_EQ(Rtos_Memcmp(block, bytes, sizeof(bytes)), 0);
	// Source and target overlap: moving "abcd" up by one gives "aabcd", and the untouched "fg"
	// follows it.
	EXPECT_EQ(Rtos_Memmove(block + 1, block, 4), block + 1);
	EXPECT_STREQ(block, "aabcdfg");
	EXPECT_EQ(Rtos_Memset(block, 'z', 3), block);
	EXPECT_LT(Rtos_Memcmp(bytes, block, sizeof(bytes)), 0);
	Rtos_Free(block);
	Rtos_Free(nullptr);
}

} // namespace
