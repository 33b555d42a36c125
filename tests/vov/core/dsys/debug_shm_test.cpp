// The debug channel with a debugging tool in a second process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "src/vov/core/dsys/debug_shm.h"
#include "src/vov/core/dsys/dsys.h"
#include "tests/support/capture.h"
#include "tests/support/target_program.h"
#include "tests/vov/core/dsys/fnv_hash.h"

namespace {

using testing::HasSubstr;
using zercam::test::printed_by;

// The replies, the last one current. The serving thread reads them after a hand-over through the
// other process that the thread checker cannot see, so each lives until the channel is stopped.
std::mutex g_reply_mutex;
// Appending to a deque leaves the earlier elements where they are, so a data pointer handed out
// for one reply stays valid while a test adds the next.
std::deque<std::vector<uint8_t>> g_replies;

void set_reply(std::vector<uint8_t> bytes)
{
	std::lock_guard lock(g_reply_mutex);
	g_replies.push_back(std::move(bytes));
}

// Hands the channel a pointer into the newest reply, not a copy, and the tests register it without
// a free callback, so the bytes stay the test's own. A reply must have been set first, since
// back() of an empty deque is undefined. The fixed 3 is the "value=3" that the tool prints.
int reply_bytes(vov::DsysReply *reply, void **)
{
	std::lock_guard lock(g_reply_mutex);
	reply->data = g_replies.back().data();
	reply->length = static_cast<int32_t>(g_replies.back().size());
	reply->value = 3;
	return 0;
}

class DebugShmTest : public testing::Test {
protected:
	// The suffix has to be in place before a test starts the channel or asks for its names. It
	// carries the process id, so test processes running side by side do not share an area.
	DebugShmTest() { vov::debug_shm_set_name_suffix(suffix_); }
	~DebugShmTest() override
	{
		// Stopping comes first: the serving thread may read the replies until then, and only
		// afterwards can they be cleared without the lock. The output is swallowed because a test
		// that has already stopped the channel gets a complaint here.
		printed_by([&] { vov::DSystemExit(); });
		vov::debug_shm_set_name_suffix("");
		g_replies.clear();
	}

	// Runs the tool with a request for MID, FID; returns what it printed.
	std::string ask(int mid, int fid, unsigned flags = 0)
	{
		zercam::test::TargetCommand command(
		        DSYS_CLIENT_PATH,
		        {suffix_, std::to_string(mid), std::to_string(fid), std::to_string(flags)});
		FILE *tool = popen(command.shell_line().c_str(), "r");
		std::string out;
		char buffer[256];
		// Reads until the tool closes its output, so the whole conversation is over before the
		// text is compared. If popen fails, the result is an empty string and the caller's
		// expectation fails.
		while (tool && fgets(buffer, sizeof buffer, tool))
			out += buffer;
		if (tool)
			pclose(tool);
		return out;
	}

	static bool in_dev_shm(const std::string &name)
	{
		// A named semaphore appears on Linux as a file with "sem." before its name. The prefix is
		// simply joined on, so the names must come without a leading slash.
		return std::filesystem::exists("/dev/shm/" + name) ||
		       std::filesystem::exists("/dev/shm/sem." + name);
	}

	std::string suffix_ = "_test" + std::to_string(getpid());
};

TEST_F(DebugShmTest, AToolInAnotherProcessFetchesALongReplyInChunks)
{
	ASSERT_EQ(vov::DSystemInit(), 0);
	ASSERT_EQ(vov::dsys_func_user_mem_register(3, 0, "misc_save_pic", reply_bytes, nullptr), 0);
	std::vector<uint8_t> bytes(50000);
	// The period of 251 does not divide the chunk size: the second chunk starts at 20456 % 251 =
	// 125, not 0, so a chunk sent twice or out of order changes the hash.
	for (size_t i = 0; i < bytes.size(); i++)
		bytes[i] = static_cast<uint8_t>(i % 251);
	char hash[32];
	// The hash has to be taken before the bytes are moved into the reply list.
	std::snprintf(hash, sizeof hash, "hash=%016llx\n",
	              static_cast<unsigned long long>(zercam::test::fnv1a(
	                      zercam::test::kFnvStart, bytes.data(), bytes.size())));
	set_reply(std::move(bytes));
	EXPECT_EQ(ask(3, 0), std::string("ret=0 size=20456 value=3 last=0\n"
	                                 "ret=0 size=20456 value=3 last=0\n"
	                                 "ret=0 size=9088 value=3 last=1\n") +
	                             hash);

	// With an exact multiple of the chunk size, the second chunk is full and still has to be
	// marked last; otherwise the tool would ask for a third.
	set_reply(std::vector<uint8_t>(2 * 20456));
	EXPECT_THAT(ask(3, 0), HasSubstr("ret=0 size=20456 value=3 last=0\n"
	                                 "ret=0 size=20456 value=3 last=1\n"));
	EXPECT_THAT(ask(4, 0), HasSubstr("ret=-1 "));
	EXPECT_THAT(ask(-7, 0), HasSubstr("ret=-1 "));
	EXPECT_THAT(ask(0, 99), HasSubstr("ret=-1 "));
}

TEST_F(DebugShmTest, WithoutACallbackTheChannelAnswersMinusOne)
{
	std::string printed = printed_by([&] {
		// A failing ASSERT inside the lambda leaves only the lambda, not the test.
		ASSERT_EQ(vov::shm_init(), 0);
		EXPECT_EQ(vov::shm_init(), 0);
	});
	EXPECT_THAT(printed, HasSubstr("shm init already"));
	EXPECT_THAT(ask(1, 0), HasSubstr("ret=-1 "));
}

TEST_F(DebugShmTest, StaleSemaphoresAreReplacedAndTheExitRemovesEverything)
{
	vov::DebugShmNames names = vov::debug_shm_names();
	// Closing the semaphore keeps its name and its count of 5, which is what a process that ended
	// without cleaning up would leave.
	sem_t *stale = sem_open(names.to_client.c_str(), O_CREAT, 0666, 5);
	ASSERT_NE(stale, SEM_FAILED);
	sem_close(stale);

	ASSERT_EQ(vov::DSystemInit(), 0);
	ASSERT_EQ(vov::dsys_func_user_mem_register(3, 0, "misc_save_pic", reply_bytes, nullptr), 0);
	set_reply(std::vector<uint8_t>(10, 1));
	// A stale count on the answer semaphore would hand the tool an answer before the request
	// was served.
	EXPECT_THAT(ask(3, 0), HasSubstr("ret=0 size=10 value=3 last=1\n"));
	EXPECT_TRUE(in_dev_shm(names.shm));

	std::string printed = printed_by([&] {
		EXPECT_EQ(vov::DSystemExit(), 0);
		EXPECT_EQ(vov::DSystemExit(), 0);
		EXPECT_EQ(vov::shm_register_cb(vov::func_dispatch), -1);
	});
	EXPECT_THAT(printed, HasSubstr("shm_deinit already "));
	EXPECT_THAT(printed, HasSubstr("psa == NULL"));
	for (const std::string &name : {names.shm, names.to_server, names.to_client})
		EXPECT_FALSE(in_dev_shm(name)) << name;
	EXPECT_THAT(ask(3, 0), HasSubstr("no channel"));
}

// Whatever the process's mask and whatever an earlier process left under the names, the area and
// both semaphores are the owner's alone.
TEST_F(DebugShmTest, TheAreaAndItsSemaphoresAreTheOwnersAlone)
{
	vov::DebugShmNames names = vov::debug_shm_names();
	// An empty mask lets the planted files really get mode 0666 and keeps the mask from narrowing
	// whatever modes the channel itself asks for.
	mode_t mask = umask(0);
	int planted = shm_open(names.shm.c_str(), O_RDWR | O_CREAT, 0666);
	ASSERT_GE(planted, 0);
	close(planted);
	sem_t *stale = sem_open(names.to_server.c_str(), O_CREAT, 0666, 0);
	ASSERT_NE(stale, SEM_FAILED);
	sem_close(stale);
	// The result is checked only after the mask is back, so a failed start does not leave the
	// process with an empty mask.
	int init = vov::DSystemInit();
	umask(mask);
	ASSERT_EQ(init, 0);
	for (const std::string &file :
	     {names.shm, "sem." + names.to_server, "sem." + names.to_client}) {
		struct stat st {};
		ASSERT_EQ(stat(("/dev/shm/" + file).c_str(), &st), 0) << file;
		// The 07777 drops the file type but keeps the set-id and sticky bits, so those must be
		// clear too.
		EXPECT_EQ(st.st_mode & 07777, 0600u) << file;
	}
	ASSERT_EQ(vov::dsys_func_user_mem_register(3, 0, "misc_save_pic", reply_bytes, nullptr), 0);
	set_reply(std::vector<uint8_t>(10, 1));
	EXPECT_THAT(ask(3, 0), HasSubstr("ret=0 size=10 value=3 last=1\n"));
}

} // namespace
