// The client object and its channels against mediasim: creation, destruction, the checks of the
// create reply and of every caller argument.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <unistd.h>

#include "tests/support/task_watch.h"
#include "tests/sync/sync_fixture.h"
#include "vov_sync.h"

namespace {

using namespace std::chrono_literals;
using sync_test::SyncTest;
using zercam::test::wait_until_blocked;

// A request word holds the channel type in its top byte and the message code below it: 0x04020001
// is type 4 with code 0x20001, the frame fetch.
constexpr uint32_t kFrameRequest = 0x04020001;
// Type 1 with code 1, a channel creation; code 2 in the same place, as in 0x01000002, is a
// destruction.
constexpr uint32_t kCreateOnType1 = 0x01000001;

size_t count_words(const mediasim::Journal &journal, uint32_t word)
{
	size_t count = 0;
	for (const auto &entry : journal.entries())
		count += entry.word == word;
	return count;
}

class SyncClientTest : public SyncTest {};

TEST_F(SyncClientTest, CreateDestroyAndCreateAgain)
{
	auto &service = start_service();
	ASSERT_EQ(VOV_Sync_Client_Create(), 0);
	// A second create is refused and leaves the first client in use, as the channel creation below
	// shows.
	EXPECT_EQ(VOV_Sync_Client_Create(), -1);
	EXPECT_TRUE(logged_line("VOV_Sync_Client_Create has been created\n"));

	ASSERT_EQ(VOV_Sync_Client_ChannelCreate(1, 1, nullptr, nullptr), 0);
	EXPECT_EQ(VOV_Sync_Client_ChannelIsCreated(1), 1);
	EXPECT_TRUE(logged_line("VOV_Sync_Client_ChannelCreate chnType=1 success\n"));
	ASSERT_EQ(VOV_Sync_Client_ChannelDestroy(1), 0);
	EXPECT_EQ(VOV_Sync_Client_ChannelIsCreated(1), 0);
	// The two entries are the create and the destroy of type 1. The next create adds a third,
	// which makes two creates and one destroy.
	ASSERT_TRUE(service.journal().wait_for_size(2, 5s));
	ASSERT_EQ(VOV_Sync_Client_ChannelCreate(1, 1, nullptr, nullptr), 0);
	EXPECT_EQ(count_words(service.journal(), kCreateOnType1), 2u);
	EXPECT_EQ(count_words(service.journal(), 0x01000002), 1u);

	ASSERT_EQ(VOV_Sync_Client_Destory(), 0);
	// Destroying the client takes its channels down too, without a destroy call for each.
	EXPECT_EQ(VOV_Sync_Client_ChannelIsCreated(1), 0);
	EXPECT_EQ(VOV_Sync_Client_Destory(), 0);
	ASSERT_EQ(VOV_Sync_Client_Create(), 0);
	EXPECT_TRUE(logged_line("VOV_Sync_Client_Destory success\n"));
}

TEST_F(SyncClientTest, CreatingATypeTwiceFailsWithoutASecondRequest)
{
	auto &service = start_service();
	create_client_and_channel(1);
	EXPECT_EQ(VOV_Sync_Client_ChannelCreate(1, 1, nullptr, nullptr), -1);
	EXPECT_TRUE(logged_line("VOV_Sync_Client_ChannelCreate:chnType=1 has been created\n"));
	// A later request shows the journal is complete up to it.
	ASSERT_EQ(VOV_Sync_Client_ChannelSendMsg(1, VOV_SYNC_MSG_ENC_STARTSTREAM, nullptr, 0), 0);
	ASSERT_TRUE(service.journal().wait_for_size(2, 5s));
	// A stray second create would have been sent ahead of STARTSTREAM, so it would be among the
	// entries waited for and raise this count to 2.
	EXPECT_EQ(count_words(service.journal(), kCreateOnType1), 1u);
}

// Each fault spoils the create reply of type 1 once; the create after it succeeds.
TEST_F(SyncClientTest, SpoiledCreateRepliesFailCleanly)
{
	using Fault = mediasim::ReplyFault;
	// clang-format off
	struct Case {
		const char *what;
		// sized(n) sets how many bytes of the reply arrive, and patch overwrites a field at its
		// offset. The two combine: a reply of the header plus 8 bytes that claims 12 bytes of
		// attributes is 4 short.
		Fault fault;
	} cases[] = {
	        {"reply shorter than its header", Fault::sized(19)},
	        {"4-byte reply", Fault::sized(4)},
	        {"empty reply", Fault::sized(0)},
	        {"negative attribute size", Fault{}.patch(offsetof(SyncChnCreateReply, chnAttrSize), int32_t{-1})},
	        {"attributes beyond the message", Fault{}.patch(offsetof(SyncChnCreateReply, chnAttrSize), int32_t{600})},
	        {"attributes beyond the bytes received",
	         Fault::sized(sizeof(SyncChnCreateReply) + 8)
	                 .patch(offsetof(SyncChnCreateReply, chnAttrSize), int32_t{12})},
	        {"unknown wall type", Fault{}.patch(offsetof(SyncChnCreateReply, wallType), int32_t{7})},
	        {"wall type 1", Fault{}.patch(offsetof(SyncChnCreateReply, wallType), int32_t{1})},
	};
	// clang-format on
	auto &service = start_service();
	ASSERT_EQ(VOV_Sync_Client_Create(), 0);
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		// Once for a create with an attribute buffer, once for one without.
		service.faults().add(VOV_SYNC_MSG_SYS_CREATECHN, 1, c.fault);
		service.faults().add(VOV_SYNC_MSG_SYS_CREATECHN, 1, c.fault);
		std::array<unsigned char, 64> attributes{};
		int size = static_cast<int>(attributes.size());
		EXPECT_EQ(VOV_Sync_Client_ChannelCreate(1, 1, attributes.data(), &size), -1);
		EXPECT_EQ(VOV_Sync_Client_ChannelCreate(1, 1, nullptr, nullptr), -1);
		// A failed create leaves the type down, so the next case can use type 1 again without a
		// destroy.
		EXPECT_EQ(VOV_Sync_Client_ChannelIsCreated(1), 0);
	}
	// Checked once for the whole table: some replies are refused as a failed creation, others only
	// when the cache is set up.
	EXPECT_TRUE(logged_line(
	        "VOV_Sync_Client_ChannelCreate:chnType(1) server create channel failed\n"));
	EXPECT_TRUE(logged_line(
	        "VOV_Sync_Client_ChannelCreate:chnType=1 VOV_Sync_Client_CacheInit failed\n"));
	// The 8 cases used up their 16 faults in 16 failed creates, so this reply arrives unspoiled.
	EXPECT_EQ(VOV_Sync_Client_ChannelCreate(1, 1, nullptr, nullptr), 0);
}

TEST_F(SyncClientTest, AttributesAreCopiedOnlyIntoABufferLargeEnough)
{
	auto &service = start_service();
	const std::vector<unsigned char> attributes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
	service.set_channel_attributes(1, attributes);
	ASSERT_EQ(VOV_Sync_Client_Create(), 0);

	std::array<unsigned char, 8> small{};
	// Goes in as the buffer's capacity and, on success, comes back as the attributes' length: 16
	// becomes 12 in the last part.
	int size = static_cast<int>(small.size());
	EXPECT_EQ(VOV_Sync_Client_ChannelCreate(1, 1, small.data(), &size), -1);
	EXPECT_TRUE(logged_line("VOV_Sync_Client_ChannelCreate:chnType=1 *pChnAttrSize(8) < "
	                        "chnAttrSize(12) failed\n"));
	// 8 bytes cannot hold 12, and nothing is copied in part: the buffer keeps its zeros.
	EXPECT_EQ(small, (std::array<unsigned char, 8>{}));

	// Without a size there is nothing to copy into.
	ASSERT_EQ(VOV_Sync_Client_ChannelCreate(1, 1, small.data(), nullptr), 0);
	EXPECT_EQ(small, (std::array<unsigned char, 8>{}));
	// Type 1 must be down again, or the next create would be refused as a duplicate.
	ASSERT_EQ(VOV_Sync_Client_ChannelDestroy(1), 0);

	std::array<unsigned char, 16> large{};
	size = static_cast<int>(large.size());
	ASSERT_EQ(VOV_Sync_Client_ChannelCreate(1, 1, large.data(), &size), 0);
	EXPECT_EQ(size, 12);
	EXPECT_TRUE(std::equal(attributes.begin(), attributes.end(), large.begin()));
}

TEST_F(SyncClientTest, CallerArgumentsOutOfRangeAreRefused)
{
	start_service();
	create_client_and_channel(0);
	std::array<unsigned char, 8> buffer{};
	// -1 lies below the valid range, 7 and 64 above it.
	for (int bad : {-1, 7, 64}) {
		SCOPED_TRACE(bad);
		// The first argument is the index, the second the type; either one out of range is
		// refused.
		EXPECT_EQ(VOV_Sync_Client_ChannelCreate(bad, 1, nullptr, nullptr), -1);
		EXPECT_EQ(VOV_Sync_Client_ChannelCreate(1, bad, nullptr, nullptr), -1);
		EXPECT_EQ(VOV_Sync_Client_ChannelDestroy(bad), -1);
		// This query answers 0 for a bad number, where the other calls return -1.
		EXPECT_EQ(VOV_Sync_Client_ChannelIsCreated(bad), 0);
		EXPECT_EQ(
		        VOV_Sync_Client_ChannelSendMsg(bad, VOV_SYNC_MSG_FS_STARTFRAME, nullptr, 0),
		        -1);
		EXPECT_EQ(VOV_Sync_Client_ChannelRecvMsg(bad, VOV_SYNC_MSG_FS_GETFLIP,
		                                         buffer.data(), 4),
		          -1);
	}
	// A negative size, a size over the limit for a body, and a null pointer with a size. Null with
	// size 0 is valid and is how messages without a body are sent.
	struct Body {
		const void *data;
		int size;
	} bad_bodies[] = {{buffer.data(), -1}, {buffer.data(), 513}, {nullptr, 4}};
	for (const auto &body : bad_bodies) {
		EXPECT_EQ(VOV_Sync_Client_ChannelSendMsg(0, VOV_SYNC_MSG_ISP_SETRUNNINGMODE,
		                                         body.data, body.size),
		          -1);
		EXPECT_EQ(VOV_Sync_Msg_Send(0, 1, body.data, body.size), -1);
	}
	uint32_t word = 1;
	EXPECT_EQ(VOV_Sync_Client_ChannelRecvMsg(0, VOV_SYNC_MSG_ISP_GETRUNNINGMODE, nullptr, 4),
	          -1);
	EXPECT_EQ(VOV_Sync_Msg_Recv(0, &word, buffer.data(), 513), -1);
	EXPECT_EQ(VOV_Sync_Msg_Recv(0, &word, buffer.data(), -1), -1);
	EXPECT_EQ(VOV_Sync_Msg_Recv(0, nullptr, buffer.data(), 4), -1);
	EXPECT_EQ(VOV_Sync_Client_ChannelIsCreated(0), 1);
}

TEST_F(SyncClientTest, WithoutAClientEveryChannelCallFails)
{
	int value = 0;
	// The test starts no service and creates no client, so each call has to be refused on the
	// client's side.
	EXPECT_EQ(VOV_Sync_Client_ChannelCreate(0, 0, nullptr, nullptr), -1);
	EXPECT_EQ(VOV_Sync_Client_ChannelDestroy(0), -1);
	EXPECT_EQ(VOV_Sync_Client_ChannelIsCreated(0), 0);
	EXPECT_EQ(VOV_Sync_Client_ChannelSendMsg(0, VOV_SYNC_MSG_FS_STARTFRAME, nullptr, 0), -1);
	EXPECT_EQ(VOV_Sync_Client_ChannelRecvMsg(0, VOV_SYNC_MSG_FS_GETFLIP, &value, 4), -1);
	// Destroying a client that does not exist counts as success, unlike destroying a channel.
	EXPECT_EQ(VOV_Sync_Client_Destory(), 0);
}

TEST_F(SyncClientTest, RequestsOnATypeNotCreatedAreRefused)
{
	auto &service = start_service();
	create_client_and_channel(0);
	int value = 0;
	EXPECT_EQ(VOV_Sync_Client_ChannelSendMsg(4, VOV_SYNC_MSG_FS_STARTFRAME, nullptr, 0), -1);
	EXPECT_EQ(VOV_Sync_Client_ChannelRecvMsg(4, VOV_SYNC_MSG_FS_GETFLIP, &value, 4), -1);
	EXPECT_TRUE(logged_line("VOV_Sync_Client_ChannelSendMsg:chnType=4 hasn't be created\n"));
	EXPECT_TRUE(logged_line("VOV_Sync_Client_ChannelRecvMsg:chnType=4 hasn't be created\n"));
	// The one entry is the creation of channel 0: the refused send never reached the service.
	EXPECT_EQ(service.journal().size(), 1u);
}

// Every index starts bound to the system channel; destroying one that no create bound must not
// take the system channel down.
TEST_F(SyncClientTest, DestroyingAnUnboundIndexLeavesTheSystemChannelUp)
{
	auto &service = start_service();
	create_client_and_channel(0);
	// Index 3 resolves to type 0, which is why the line below names chnType=0 and not 3.
	EXPECT_EQ(VOV_Sync_Client_ChannelDestroy(3), -1);
	EXPECT_TRUE(logged_line(
	        "VOV_Sync_Client_ChannelDestroy:chnType=0, destroy unCreated channel\n"));
	EXPECT_EQ(VOV_Sync_Client_ChannelIsCreated(0), 1);
	EXPECT_EQ(VOV_Sync_Client_ChannelDestroy(2), -1);
	EXPECT_EQ(VOV_Sync_Client_ChannelDestroy(0), 0);
	EXPECT_EQ(VOV_Sync_Client_ChannelDestroy(0), -1);
	ASSERT_TRUE(service.journal().wait_for_size(2, 5s));
	// One create and one destroy of type 0; the three refused destroys sent nothing.
	EXPECT_EQ(service.journal().size(), 2u);
	EXPECT_EQ(count_words(service.journal(), 0x00000002), 1u);
}

// A destroy through an index takes down only the channel that index created: the index keeps its
// type, so its requests fail while the type is down instead of travelling on the system channel.
TEST_F(SyncClientTest, AnIndexDestroysOnlyTheChannelItCreated)
{
	auto &service = start_service();
	create_client_and_channel(0);
	ASSERT_EQ(VOV_Sync_Client_ChannelCreate(1, 1, nullptr, nullptr), 0);
	ASSERT_EQ(VOV_Sync_Client_ChannelDestroy(1), 0);
	EXPECT_EQ(VOV_Sync_Client_Proc(1, VOV_SYNC_MSG_ENC_STARTSTREAM, nullptr, 0, 2000), -1);
	EXPECT_TRUE(logged_line("VOV_Sync_Client_ChannelSendMsg:chnType=1 hasn't be created\n"));

	ASSERT_EQ(VOV_Sync_Client_ChannelCreate(2, 1, nullptr, nullptr), 0);
	// Type 1 is up, but index 2 created it, so index 1 may no longer destroy it.
	EXPECT_EQ(VOV_Sync_Client_ChannelDestroy(1), -1);
	EXPECT_TRUE(logged_line(
	        "VOV_Sync_Client_ChannelDestroy:chnType=1, destroy unCreated channel\n"));
	EXPECT_EQ(VOV_Sync_Client_ChannelIsCreated(1), 1);
	// Index 2 carries type 1, so this request is journalled as 0x01050005, with type 1 in the top
	// byte and not 2.
	EXPECT_EQ(VOV_Sync_Client_Proc(2, VOV_SYNC_MSG_ENC_STARTSTREAM, nullptr, 0, 2000), 0);
	EXPECT_EQ(VOV_Sync_Client_ChannelDestroy(2), 0);
	EXPECT_EQ(VOV_Sync_Client_ChannelIsCreated(1), 0);
	EXPECT_EQ(VOV_Sync_Client_ChannelIsCreated(0), 1);
	// Creates of 0, 1, 1; destroys of 1, 1; one request.
	ASSERT_TRUE(service.journal().wait_for_size(6, 5s));
	EXPECT_EQ(count_words(service.journal(), 0x01000002), 2u);
	EXPECT_EQ(count_words(service.journal(), 0x00000002), 0u);
	EXPECT_EQ(count_words(service.journal(), 0x01050005), 1u);
}

TEST_F(SyncClientTest, FrameRequestOnType4AndItsReply)
{
	auto &service = start_service();
	const std::array<unsigned char, 4> answer = {0xde, 0xad, 0xbe, 0xef};
	service.set_handler(VOV_SYNC_MSG_FS_GETFRAME,
	                    [&](mediasim::Service &self, const mediasim::Request &request) {
		                    self.reply(request, answer);
	                    });
	create_client_and_channel(4);
	ASSERT_EQ(VOV_Sync_Client_ChannelSendMsg(4, VOV_SYNC_MSG_FS_GETFRAME, nullptr, 0), 0);
	std::array<unsigned char, 4> received{};
	// A reply carries the request's code with the reply bit added, and the receive returns the
	// number of bytes it took, here 4.
	EXPECT_EQ(VOV_Sync_Client_ChannelRecvMsg(4, VOV_SYNC_MSG_FS_GETFRAME | VOV_SYNC_MSG_REPLY,
	                                         received.data(), 4),
	          4);
	EXPECT_EQ(received, answer);
	EXPECT_EQ(service.journal().entries().back().word, kFrameRequest);
}

TEST_F(SyncClientTest, StoppingTheServiceEndsABlockedReceive)
{
	start_service();
	create_client_and_channel(4);
	std::atomic<int> result{1};
	std::atomic<pid_t> tid{0};
	std::atomic<bool> done{false};
	// From here to the join the test must not return early: a std::thread destroyed while joinable
	// terminates the process, and the thread uses the locals above by reference.
	std::thread waiter([&] {
		tid = gettid();
		int value = 0;
		// No GETFLIP request was sent, so no reply can come and only the stop can end this wait.
		result = VOV_Sync_Client_ChannelRecvMsg(
		        4, VOV_SYNC_MSG_FS_GETFLIP | VOV_SYNC_MSG_REPLY, &value, 4);
		done = true;
	});
	wait_until_blocked(tid, done);
	// A receive begun after the stop fails with the same line: only one still waiting shows
	// that the stop ends it.
	EXPECT_FALSE(done) << "the receive returned before the service stopped";
	service_->stop();
	waiter.join();
	EXPECT_EQ(result, -1);
	// 0x40020006 is the GETFLIP code 0x20006 with the reply bit added.
	EXPECT_TRUE(
	        logged_line("VOV_Sync_Client_ChannelRecvMsg:chnType=4 Recv Msg 40020006 failed\n"));
}

} // namespace
