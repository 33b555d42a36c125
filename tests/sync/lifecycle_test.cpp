// What outlives whom: a client killed while it holds its channel's semaphore, and the IPC objects
// left once the client and the service are gone.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include "src/sync/sync_client_chn.h"
#include "tests/sync/sync_fixture.h"
#include "vov_sync.h"

namespace {

using sync_test::SyncTest;
using sync_test::sysv_objects;

class SyncLifecycleTest : public SyncTest {};

TEST_F(SyncLifecycleTest, AKilledHolderLeavesTheChannelSemaphoreUsable)
{
	start_service();
	create_client_and_channel(1);
	// Read before the fork, so parent and child work on the same semaphore. A value of 1 means
	// free, 0 means held.
	int sem_id = sync_client_created_channel(1)->semId;
	ASSERT_GE(sem_id, 0);
	ASSERT_EQ(semctl(sem_id, 0, GETVAL), 1);

	int ready[2];
	ASSERT_EQ(pipe(ready), 0);
	pid_t child = fork();
	ASSERT_GE(child, 0);
	// The child reports over the pipe once it has tried the lock, then sits in pause() still
	// holding it. _exit keeps it from running the parent's test teardown.
	if (child == 0) {
		char locked = VOV_Sync_SEM_LOCK(sem_id) == 0 ? 'y' : 'n';
		(void)!write(ready[1], &locked, 1);
		pause();
		_exit(0);
	}
	char locked = 0;
	ASSERT_EQ(read(ready[0], &locked, 1), 1);
	EXPECT_EQ(locked, 'y');
	EXPECT_EQ(semctl(sem_id, 0, GETVAL), 0);
	// SIGKILL cannot be caught, so the child never unlocks. The value returns to 1 only if the
	// kernel undoes the lock as the process exits, and waitpid makes sure that exit is over before
	// the value is read.
	kill(child, SIGKILL);
	waitpid(child, nullptr, 0);
	close(ready[0]);
	close(ready[1]);

	EXPECT_EQ(semctl(sem_id, 0, GETVAL), 1);
	EXPECT_EQ(VOV_Sync_SEM_LOCK(sem_id), 0);
	EXPECT_EQ(VOV_Sync_SEM_UNLOCK(sem_id), 0);
}

TEST_F(SyncLifecycleTest, NothingRemainsOnceClientAndServiceAreGone)
{
	auto &service = start_service();
	service.set_wall(6, SYNC_WALL_SHM);
	ASSERT_EQ(VOV_Sync_Client_Create(), 0);
	for (int type : {0, 4, 6}) {
		ASSERT_EQ(VOV_Sync_Client_ChannelCreate(type, type, nullptr, nullptr), 0);
		auto memory = service.memory(static_cast<unsigned>(type));
		FrameInfo frame = memory->frame_record(0, 64);
		ASSERT_EQ(VOV_Sync_Client_WorkInWall_FsFrame(type, &frame), 0);
	}
	// The two queues are shared by all channels, while each of the three channels has a semaphore
	// and a memory segment of its own.
	EXPECT_EQ(sysv_objects("msg").size(), 2u);
	EXPECT_EQ(sysv_objects("sem").size(), 3u);
	EXPECT_EQ(sysv_objects("shm").size(), 3u);
	for (int type : {0, 4, 6})
		ASSERT_EQ(VOV_Sync_Client_ChannelDestroy(type), 0);
	ASSERT_EQ(VOV_Sync_Client_Destory(), 0);
	service.stop();
	EXPECT_TRUE(sysv_objects("msg").empty());
	EXPECT_TRUE(sysv_objects("sem").empty());
	EXPECT_TRUE(sysv_objects("shm").empty());
}

} // namespace
