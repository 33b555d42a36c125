// The mediasim program as the run script starts it: serves until SIGTERM, then removes its IPC
// objects and prints its journal.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/temp_root.h"
#include "tests/sync/sync_fixture.h"
#include "vov_sync.h"

namespace {

using namespace std::chrono_literals;

std::string read_all(int fd)
{
	std::string text;
	char buffer[512];
	ssize_t got;
	while ((got = read(fd, buffer, sizeof buffer)) > 0)
		text.append(buffer, static_cast<size_t>(got));
	return text;
}

// Waits until the two queues exist and hold no message.
bool wait_for_idle_queues()
{
	for (int i = 0; i < 500; i++) {
		auto queues = sync_test::sysv_objects("msg");
		if (queues.size() == 2 && queues[0].count == 0 && queues[1].count == 0)
			return true;
		std::this_thread::sleep_for(10ms);
	}
	return false;
}

TEST(MediasimProgram, ServesUntilTerminatedAndPrintsItsJournal)
{
	static const bool private_ipc = unshare(CLONE_NEWIPC) == 0;
	(void)private_ipc;
	zercam::test::TempRoot root;
	int output[2];
	ASSERT_EQ(pipe(output), 0);
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		dup2(output[1], STDOUT_FILENO);
		close(output[0]);
		execl(MEDIASIM_PATH, "mediasim", "--root", root.path().c_str(), "--wall", "0",
		      "--late-ms", "100", static_cast<char *>(nullptr));
		_exit(127);
	}
	close(output[1]);
	ASSERT_TRUE(wait_for_idle_queues());
	ASSERT_EQ(VOV_Sync_Client_Create(), 0);
	ASSERT_EQ(VOV_Sync_Client_ChannelCreate(0, 0, nullptr, nullptr), 0);
	ASSERT_EQ(VOV_Sync_Client_ChannelDestroy(0), 0);
	ASSERT_EQ(VOV_Sync_Client_Destory(), 0);
	// The destruction has no reply: it is journalled once the service took it off the queue.
	ASSERT_TRUE(wait_for_idle_queues());
	kill(child, SIGTERM);
	std::string journal = read_all(output[0]);
	close(output[0]);
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	ASSERT_TRUE(WIFEXITED(status));
	EXPECT_EQ(WEXITSTATUS(status), 0);
	EXPECT_EQ(journal, "0x00000001 chn=0 code=0x00001 size=0\n"
	                   "0x00000002 chn=0 code=0x00002 size=0\n");
	EXPECT_TRUE(sync_test::sysv_objects("msg").empty());
	EXPECT_TRUE(sync_test::sysv_objects("sem").empty());
}

TEST(MediasimProgram, RefusesUnknownFlags)
{
	pid_t child = fork();
	ASSERT_GE(child, 0);
	if (child == 0) {
		int null = open("/dev/null", O_WRONLY);
		dup2(null, STDERR_FILENO);
		execl(MEDIASIM_PATH, "mediasim", "--colour", "red", static_cast<char *>(nullptr));
		_exit(127);
	}
	int status = 0;
	ASSERT_EQ(waitpid(child, &status, 0), child);
	EXPECT_EQ(WEXITSTATUS(status), 2);
}

} // namespace
