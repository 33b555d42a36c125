// The queue and semaphore layer: finding the service's queues, sending and receiving one message,
// the per-channel semaphore.
#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/sem.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/sync/sync_fixture.h"
#include "vov_sync.h"

namespace {

using namespace std::chrono_literals;
using sync_test::seconds_of;
using sync_test::SyncTest;
using sync_test::sysv_objects;

class SyncQueueTest : public SyncTest {
protected:
	// The client derives its queue keys with ftok, which needs an existing file. Tests that skip
	// this call exercise the missing-file path.
	void write_key_file() { root_->write_file("/etc/init.d/rcS", "#!/bin/sh\n"); }
};

TEST_F(SyncQueueTest, WithoutTheServiceCreationGivesUpAfterAboutOneSecond)
{
	write_key_file();
	double elapsed = seconds_of([] { EXPECT_EQ(VOV_Sync_Client_Create(), -1); });
	// The lower bound shows that the client kept trying instead of failing on the first lookup.
	// The upper one is loose to allow for a slow machine.
	EXPECT_GT(elapsed, 0.8);
	EXPECT_LT(elapsed, 5.0);
	EXPECT_TRUE(logged_line("msgget keySend failed:No such file or directory, you should first "
	                        "startup servce\n"));
	EXPECT_TRUE(logged_line("VOV_Sync_Client_Create:Sync_Msg_Create(1) failed\n"));
	// The client only looks for queues. A failed search must not leave any it made itself.
	EXPECT_TRUE(sysv_objects("msg").empty());
}

TEST_F(SyncQueueTest, WithoutTheKeyFileCreationFailsAtOnce)
{
	// Waiting is for a service that may still start. Without the key file no key can be formed, so
	// the failure comes well before the one-second wait.
	double elapsed = seconds_of([] { EXPECT_EQ(VOV_Sync_Client_Create(), -1); });
	EXPECT_LT(elapsed, 0.5);
	EXPECT_TRUE(logged_line("ftok keyServer failed:No such file or directory\n"));
}

TEST_F(SyncQueueTest, AServiceStartingLateIsFoundAndItsQueuesAreLeftAlone)
{
	write_key_file();
	// start() returns while the queues are still 500 ms away, inside the roughly one second the
	// client keeps looking. The elapsed time above 0.3 s confirms that it did wait.
	service_ = std::make_unique<mediasim::Service>(mediasim::Config{.start_delay = 500ms});
	ASSERT_TRUE(service_->start());
	double elapsed = seconds_of([] { EXPECT_EQ(VOV_Sync_Client_Create(), 0); });
	EXPECT_GT(elapsed, 0.3);
	auto queues = sysv_objects("msg");
	EXPECT_EQ(queues.size(), 2u);
	EXPECT_EQ(VOV_Sync_Client_Destory(), 0);
	EXPECT_EQ(sysv_objects("msg").size(), 2u);
}

TEST_F(SyncQueueTest, UnknownRolesAreRefused)
{
	int send = -1, recv = -1;
	// The roles tried, 2 and -1, lie just outside the valid 0 and 1, one on each side.
	EXPECT_EQ(VOV_Sync_Msg_Create(2, &send, &recv), -1);
	EXPECT_EQ(VOV_Sync_SEM_Create(-1, 0x1234), -1);
	EXPECT_TRUE(logged_line("unsupported role(2), only support 0:server, 1:client\n"));
	EXPECT_TRUE(logged_line("unsupported role(-1), only support 0:server, 1:client\n"));
}

// The service side of the layer: creates the queues the client finds, and removes them.
TEST_F(SyncQueueTest, ServerRoleCreatesAndRemovesTheQueues)
{
	write_key_file();
	int server_send = -1, server_recv = -1, client_send = -1, client_recv = -1;
	ASSERT_EQ(VOV_Sync_Msg_Create(VOV_SYNC_ROLE_SERVER, &server_send, &server_recv), 0);
	ASSERT_EQ(VOV_Sync_Msg_Create(VOV_SYNC_ROLE_CLIENT, &client_send, &client_recv), 0);
	// The two roles see the same pair of queues crossed over: what the server sends on is what the
	// client receives from.
	EXPECT_EQ(client_send, server_recv);
	EXPECT_EQ(client_recv, server_send);
	VOV_Sync_Msg_Destroy(VOV_SYNC_ROLE_CLIENT, client_send, client_recv);
	EXPECT_EQ(sysv_objects("msg").size(), 2u);
	VOV_Sync_Msg_Destroy(VOV_SYNC_ROLE_SERVER, server_send, server_recv);
	EXPECT_TRUE(sysv_objects("msg").empty());
}

// Plays both ends without a service: the fixture creates the queues in the server role, and the
// tests send to send_ and receive from that same queue.
class SyncMessageTest : public SyncQueueTest {
protected:
	void SetUp() override
	{
		SyncQueueTest::SetUp();
		write_key_file();
		// Needs the key file written just before, which in turn needs the base fixture set up.
		// TearDown runs in reverse, removing the queues first.
		ASSERT_EQ(VOV_Sync_Msg_Create(VOV_SYNC_ROLE_SERVER, &send_, &recv_), 0);
	}
	void TearDown() override
	{
		VOV_Sync_Msg_Destroy(VOV_SYNC_ROLE_SERVER, send_, recv_);
		SyncQueueTest::TearDown();
	}
	int send_ = -1;
	int recv_ = -1;
};

TEST_F(SyncMessageTest, ZeroSizeMessagesCarryOnlyTheTypeWord)
{
	ASSERT_EQ(VOV_Sync_Msg_Send(send_, 0x04020003, nullptr, 0), 0);
	uint32_t word = 0x04020003;
	// The result is the length of the body, so 0 means success with an empty body, and -1 is
	// failure.
	EXPECT_EQ(VOV_Sync_Msg_Recv(send_, &word, nullptr, 0), 0);
	EXPECT_EQ(word, 0x04020003u);
}

TEST_F(SyncMessageTest, ReceiveTakesOnlyItsTypeAndCopiesTheBody)
{
	const std::array<unsigned char, 3> other = {9, 9, 9};
	const std::array<unsigned char, 4> mine = {1, 2, 3, 4};
	// The message of the other type goes in first, so a receive that simply took the oldest would
	// return 3 bytes of 9 instead of the expected four.
	ASSERT_EQ(VOV_Sync_Msg_Send(send_, 0x41050004, other.data(), 3), 0);
	ASSERT_EQ(VOV_Sync_Msg_Send(send_, 0x42050004, mine.data(), 4), 0);
	uint32_t word = 0x42050004;
	std::array<unsigned char, 8> body{};
	// Returns the 4 bytes that arrived, not the capacity of 8.
	EXPECT_EQ(VOV_Sync_Msg_Recv(send_, &word, body.data(), 8), 4);
	EXPECT_TRUE(std::equal(mine.begin(), mine.end(), body.begin()));
	// The listing does not say which entry is send_, so both counts are added: two messages sent,
	// one taken, one left.
	EXPECT_EQ(sysv_objects("msg")[0].count + sysv_objects("msg")[1].count, 1);
}

TEST_F(SyncMessageTest, ALongerWaitingMessageFailsTheReceiveAndStaysQueued)
{
	std::array<unsigned char, 160> stream{};
	ASSERT_EQ(VOV_Sync_Msg_Send(send_, 0x41050001, stream.data(), 160), 0);
	uint32_t word = 0x41050001;
	std::array<unsigned char, 40> small{};
	// A 160-byte body does not fit in 40. It is refused rather than cut short, and the count below
	// shows it still waiting.
	EXPECT_EQ(VOV_Sync_Msg_Recv(send_, &word, small.data(), 40), -1);
	EXPECT_TRUE(logged_line("receive msgType=0x41050001 failed:Argument list too long\n"));
	struct msqid_ds info {};
	ASSERT_EQ(msgctl(send_, IPC_STAT, &info), 0);
	EXPECT_EQ(info.msg_qnum, 1u);
}

TEST_F(SyncMessageTest, FailedSendsAreLoggedOncePerHundred)
{
	int removed = send_;
	msgctl(removed, IPC_RMID, nullptr);
	// The queue is gone already. Clearing the id keeps TearDown from destroying it a second time.
	send_ = -1;
	// With one line per hundred failures, 201 in a row give three lines only if the first is
	// logged: numbers 1, 101 and 201.
	for (int i = 0; i < 201; i++)
		EXPECT_EQ(VOV_Sync_Msg_Send(removed, 0x01050003, nullptr, 0), -1);
	size_t lines = 0;
	// Counts messages that begin with this text; rfind with position 0 matches only at the start.
	for (const auto &message : logged())
		lines += message.rfind("send msgType=0x1050003 failed:", 0) == 0;
	EXPECT_EQ(lines, 3u);
}

TEST_F(SyncMessageTest, SemaphoreIsFoundFreeAndLocks)
{
	const int key = 0x5a5a0001;
	int server = VOV_Sync_SEM_Create(VOV_SYNC_ROLE_SERVER, key);
	ASSERT_GE(server, 0);
	// The client finds the semaphore by key and gets the server's id, already at 1, which means
	// free.
	int client = VOV_Sync_SEM_Create(VOV_SYNC_ROLE_CLIENT, key);
	EXPECT_EQ(client, server);
	EXPECT_EQ(semctl(client, 0, GETVAL), 1);
	EXPECT_EQ(VOV_Sync_SEM_LOCK(client), 0);
	EXPECT_EQ(semctl(client, 0, GETVAL), 0);
	EXPECT_EQ(VOV_Sync_SEM_UNLOCK(client), 0);
	EXPECT_EQ(semctl(client, 0, GETVAL), 1);
	// In the client role destroying leaves the semaphore in place; only the server role removes
	// it. Locking the stale id afterwards has to fail rather than block.
	VOV_Sync_SEM_Destroy(VOV_SYNC_ROLE_CLIENT, client);
	EXPECT_EQ(sysv_objects("sem").size(), 1u);
	VOV_Sync_SEM_Destroy(VOV_SYNC_ROLE_SERVER, server);
	EXPECT_TRUE(sysv_objects("sem").empty());
	EXPECT_EQ(VOV_Sync_SEM_LOCK(server), -1);
	EXPECT_TRUE(logged_line("lock the semId=" + std::to_string(server) +
	                        " failed:Invalid argument\n"));
}

TEST_F(SyncMessageTest, AMissingSemaphoreIsAwaitedAboutOneSecond)
{
	// No test creates a semaphore under this key, so the client retries until it gives up, as it
	// does for the queues.
	double elapsed = seconds_of(
	        [] { EXPECT_EQ(VOV_Sync_SEM_Create(VOV_SYNC_ROLE_CLIENT, 0x5a5a0002), -1); });
	EXPECT_GT(elapsed, 0.8);
	EXPECT_TRUE(logged_line("semget key(5a5a0002) failed:No such file or directory, you should "
	                        "first startup servce\n"));
}

} // namespace
