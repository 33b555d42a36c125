// The request entry and the request functions when the service or the caller gets it wrong.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <thread>

#include "tests/support/capture.h"
#include "tests/support/pcm_frame.h"
#include "tests/sync/request_fixture.h"
#include "vov_sync.h"

namespace {

using namespace sync_test;
using mediasim::ReplyFault;
using zercam::test::printed_by;

// Drives the request entry and the request functions into refusals: missing channels, bad
// arguments, replies of the wrong size and records that point outside their memory. A typical test
// calls start(), plants a fault for one message code and channel, makes the request, and checks
// the return value with the log or the handlers' counts. One reply uses up a planted fault, so the
// next request shows whether the channel still works. The handlers' counts are read after
// barrier(), since a release may return before the service has handled it.
TEST_F(SyncRequestTest, NothingTravelsBeforeTheSystemChannelExists)
{
	// Only the service and the client are started here, without start(), so no channel exists yet,
	// not even type 0.
	start_service();
	ASSERT_EQ(VOV_Sync_Client_Create(), 0);
	int value = 1;
	EXPECT_EQ(VOV_Sync_Client_Proc(0, VOV_SYNC_MSG_ISP_SETRUNNINGMODE, &value, 4, 2000), -1);
	EXPECT_TRUE(logged_line("VOV_Sync_Client_Proc:chnType=0 hasn't be created\n"));
	EXPECT_EQ(service_->journal().size(), 0u);
	VOV_Sync_Client_Destory();
	EXPECT_EQ(VOV_Sync_Client_Proc(0, VOV_SYNC_MSG_ISP_SETRUNNINGMODE, &value, 4, 2000), -1);
	EXPECT_EQ(service_->journal().size(), 0u);
}

// Channels are made and removed by their own functions, so the entry refuses both codes even on a
// live channel, just as it refuses a code it does not know.
TEST_F(SyncRequestTest, CreationAndDestructionAreNotRequests)
{
	start();
	size_t journalled = service_->journal().size();
	EXPECT_EQ(VOV_Sync_Client_Proc(1, VOV_SYNC_MSG_SYS_CREATECHN, nullptr, 0, 2000), -1);
	EXPECT_EQ(VOV_Sync_Client_Proc(1, VOV_SYNC_MSG_SYS_DESTROYCHN, nullptr, 0, 2000), -1);
	EXPECT_EQ(VOV_Sync_Client_Proc(1, 0x20009, nullptr, 0, 2000), -1);
	EXPECT_TRUE(logged_line("VOV_Sync_Client_Proc:chnType=1, invalid msgType=1\n"));
	EXPECT_TRUE(logged_line("VOV_Sync_Client_Proc:chnType=1, invalid msgType=2\n"));
	EXPECT_TRUE(logged_line("VOV_Sync_Client_Proc:chnType=1, invalid msgType=20009\n"));
	EXPECT_EQ(VOV_Sync_Client_ChannelIsCreated(1), 1);
	EXPECT_EQ(service_->journal().size(), journalled);
}

TEST_F(SyncRequestTest, CallerArgumentsAreCheckedNotAsserted)
{
	start();
	// Larger than the 512-byte limit, so the 513-byte row has real memory behind it and can only
	// fail on its size.
	std::array<unsigned char, 600> big{};
	FrameInfo frame{};
	// clang-format off
	struct Case {
		const char *what;
		int index;
		uint32_t code;
		void *buf;
		int size;
	} cases[] = {
	        {"index below range", -1, VOV_SYNC_MSG_FS_STARTFRAME, nullptr, 0},
	        {"index above range", 7, VOV_SYNC_MSG_FS_STARTFRAME, nullptr, 0},
	        {"negative size", kFrames, VOV_SYNC_MSG_FS_FLUSHFRAME, big.data(), -4},
	        {"size above 512", kFrames, VOV_SYNC_MSG_FS_FLUSHFRAME, big.data(), 513},
	        {"no buffer for a size", kFrames, VOV_SYNC_MSG_FS_FLUSHFRAME, nullptr, 4},
	        {"frame fetch of the wrong size", kFrames, VOV_SYNC_MSG_FS_GETFRAME, &frame, static_cast<int>(sizeof frame) - 1},
	        {"frame release of the wrong size", kFrames, VOV_SYNC_MSG_FS_RELEASEFRAME, &frame, 4},
	        {"stream fetch of a frame's size", kMainStream, VOV_SYNC_MSG_ENC_GETSTREAM, &frame, static_cast<int>(sizeof frame)},
	};
	// clang-format on
	size_t journalled = service_->journal().size();
	for (const auto &c : cases)
		EXPECT_EQ(VOV_Sync_Client_Proc(c.index, c.code, c.buf, c.size, 2000), -1) << c.what;
	EXPECT_EQ(VOV_Sync_Client_ENC_SetBitRate(9, VOV_SYNC_MSG_ENC_SETBITRATE, nullptr, 0), -1);
	EXPECT_EQ(VOV_Sync_Client_FS_GetFrame(-2, VOV_SYNC_MSG_FS_GETFRAME, &frame, sizeof frame),
	          -1);
	EXPECT_EQ(service_->journal().size(), journalled);
}

// A reply that differs from the size asked for is taken off the queue, logged with both sizes, and
// not copied to the caller. One row is shorter than the 4 bytes wanted, the other longer.
TEST_F(SyncRequestTest, AWrongSizeReplyIsConsumedAndReported)
{
	start();
	// clang-format off
	struct Case {
		size_t reply;
		const char *line;
	} cases[] = {
	        {2, "VOV_Sync_Client_ENC_GetBitRate:chnType=1, recv returned msgType=50004, ret=2, " "msgSize=4 failed\n"},
	        {8, "VOV_Sync_Client_ENC_GetBitRate:chnType=1, recv returned msgType=50004, ret=8, " "msgSize=4 failed\n"},
	};
	// clang-format on
	int32_t rate = 2048;
	ASSERT_EQ(
	        VOV_Sync_Client_ENC_SetBitRate(kMainStream, VOV_SYNC_MSG_ENC_SETBITRATE, &rate, 4),
	        0);
	for (const auto &c : cases) {
		// The -7 goes at the start of the reply, so copying any of it before checking the size
		// would show as a change of 1234.
		service_->faults().add(VOV_SYNC_MSG_ENC_GETBITRATE, kMainStream,
		                       ReplyFault::sized(c.reply).patch(0, int32_t{-7}));
		int32_t value = 1234;
		EXPECT_EQ(VOV_Sync_Client_Proc(kMainStream, VOV_SYNC_MSG_ENC_GETBITRATE, &value, 4,
		                               2000),
		          -1);
		EXPECT_TRUE(logged_line(c.line));
		EXPECT_EQ(value, 1234);
		// Nothing was left on the queue to block the code.
		EXPECT_EQ(VOV_Sync_Client_Proc(kMainStream, VOV_SYNC_MSG_ENC_GETBITRATE, &value, 4,
		                               2000),
		          0);
		// A leftover reply would have been read here instead, with the wrong size or -7 in it.
		EXPECT_EQ(value, 2048);
	}
	EXPECT_TRUE(logged_line("VOV_Sync_Client_Proc:VOV_Sync_Client_ENC_GetBitRate(chnType=1, "
	                        "msgType=50004) failed\n"));
}

// Covers frames whose bytes can be checked and then records the client must refuse. A refused
// frame is still out from the service's side, and the caller gets no record to release, so the
// request function has to give it back itself.
TEST_F(SyncRequestTest, FramesReadTheServicesPatternAndRefusedOnesGoBack)
{
	start();
	std::array<FrameInfo, 3> frames{};
	for (auto &frame : frames) {
		ASSERT_EQ(VOV_Sync_Client_Proc(kFrames, VOV_SYNC_MSG_FS_GETFRAME, &frame,
		                               sizeof frame, 2000),
		          0);
		EXPECT_TRUE(frame_matches(frame));
	}
	EXPECT_EQ(handlers_->outstanding(kFrames), 3u);
	// Three frames are the whole pool, so they go back before the refused fetches below, each of
	// which still takes a frame from it.
	for (auto &frame : frames)
		ASSERT_EQ(VOV_Sync_Client_Proc(kFrames, VOV_SYNC_MSG_FS_RELEASEFRAME, &frame,
		                               sizeof frame, 2000),
		          0);

	// clang-format off
	struct Case {
		const char *what;
		// Spoils one field of an otherwise good record, so each row meets a single check: an
		// invalid size, a phyAddr that names no segment, or a pool_idx of 1073741824, far past the
		// segment's end.
		ReplyFault fault;
	} refused[] = {
	        {"size 0",             ReplyFault::invalid_record(offsetof(FrameInfo, size))},
	        {"unknown segment",    ReplyFault{}.patch(offsetof(FrameInfo, phyAddr), uint32_t{12345})},
	        {"beyond its segment", ReplyFault{}.patch(offsetof(FrameInfo, pool_idx), int32_t{1 << 30})},
	};
	// clang-format on
	for (const auto &c : refused) {
		service_->faults().add(VOV_SYNC_MSG_FS_GETFRAME, kFrames, c.fault);
		FrameInfo frame{};
		// A marker: a refused record must not be copied over the caller's, so 77 has to survive.
		frame.index = 77;
		EXPECT_EQ(VOV_Sync_Client_FS_GetFrame(kFrames, VOV_SYNC_MSG_FS_GETFRAME, &frame,
		                                      sizeof frame),
		          -1)
		        << c.what;
		EXPECT_EQ(frame.index, 77) << c.what;
	}
	barrier();
	FrameInfo next{};
	ASSERT_EQ(
	        VOV_Sync_Client_FS_GetFrame(kFrames, VOV_SYNC_MSG_FS_GETFRAME, &next, sizeof next),
	        0);
	ASSERT_EQ(VOV_Sync_Client_FS_ReleaseFrame(kFrames, VOV_SYNC_MSG_FS_RELEASEFRAME, &next,
	                                          sizeof next),
	          0);
	barrier();
	EXPECT_EQ(handlers_->outstanding(kFrames), 0u);
	EXPECT_EQ(handlers_->bogus_releases(), 0u);
}

TEST_F(SyncRequestTest, DispatcherLogsFailedFrameFetchesOncePerHundred)
{
	start();
	// Any 200 in a row hold two multiples of 100, wherever the counter stood.
	for (int i = 0; i < 200; i++)
		service_->faults().add(VOV_SYNC_MSG_FS_GETFRAME, kFrames,
		                       ReplyFault::invalid_record(offsetof(FrameInfo, size)));
	FrameInfo frame{};
	// Each refused frame goes back at once; with a pool of three, the fourth fetch would otherwise
	// find none.
	for (int i = 0; i < 200; i++)
		ASSERT_EQ(VOV_Sync_Client_Proc(kFrames, VOV_SYNC_MSG_FS_GETFRAME, &frame,
		                               sizeof frame, 2000),
		          -1);
	// If the counter stood at 37, these failures are numbers 38 to 237 and the lines come at 100
	// and 200.
	EXPECT_EQ(count_lines("VOV_Sync_Client_Proc:VOV_Sync_Client_FS_GetFrame(chnType=4, "
	                      "msgType=20001) failed\n"),
	          2u);
}

TEST_F(SyncRequestTest, StreamsWrappingTheRingComeBackAsTheirUnits)
{
	start();
	auto units = stream_units();
	size_t next_unit = 0;
	bool wrapped = false;
	for (int record = 0; record < 12; record++) {
		SyncEncStream stream{};
		ASSERT_EQ(VOV_Sync_Client_Proc(kMainStream, VOV_SYNC_MSG_ENC_GETSTREAM, &stream,
		                               sizeof stream, 2000),
		          0);
		ASSERT_LE(stream.packCount, 5u);
		for (uint32_t pack = 0; pack < stream.packCount; pack++) {
			// Example: in a 4096-byte ring, a 900-byte pack at offset 3533 would end at 4433, so
			// its last 337 bytes lie at the ring's start.
			wrapped |= stream.pack[pack].offset + stream.pack[pack].length >
			           stream.ringSize;
			// The unit number runs on across records and starts over after the eighth, so a lost,
			// repeated or swapped pack breaks the comparison.
			EXPECT_EQ(pack_bytes(stream, pack), units[next_unit % units.size()])
			        << record << "/" << pack;
			next_unit++;
		}
		ASSERT_EQ(VOV_Sync_Client_Proc(kMainStream, VOV_SYNC_MSG_ENC_RELEASESTREAM, &stream,
		                               sizeof stream, 2000),
		          0);
	}
	EXPECT_TRUE(wrapped);
	barrier();
	EXPECT_EQ(handlers_->outstanding(kMainStream), 0u);
}

// A pack may wrap, so offset plus length above the ring size is no fault in itself; the offset and
// the length are each held against the ring. Valid offsets in a 4096-byte ring are 0 to 4095, so
// 4096 is the first bad one, and 4097 is the first bad length.
TEST_F(SyncRequestTest, StreamsWithPacksOutsideTheirRingAreRefusedAndReturned)
{
	start();
	// clang-format off
	struct Case {
		const char *what;
		ReplyFault fault;
	} cases[] = {
	        {"six packs", ReplyFault{}.patch(offsetof(SyncEncStream, packCount), uint32_t{6})},
	        {"pack beyond the ring", ReplyFault{}.patch(offsetof(SyncEncStream, pack) + offsetof(SyncEncPack, offset), uint32_t{4096})},
	        {"pack longer than the ring", ReplyFault{}.patch(offsetof(SyncEncStream, pack) + offsetof(SyncEncPack, length), uint32_t{4097})},
	        {"ring larger than its segment", ReplyFault{}.patch(offsetof(SyncEncStream, ringSize), uint32_t{64u << 20})},
	};
	// clang-format on
	for (const auto &c : cases) {
		service_->faults().add(VOV_SYNC_MSG_ENC_GETSTREAM, kMainStream, c.fault);
		SyncEncStream stream{};
		EXPECT_EQ(VOV_Sync_Client_ENC_GetStream(kMainStream, VOV_SYNC_MSG_ENC_GETSTREAM,
		                                        &stream, sizeof stream),
		          -1)
		        << c.what;
	}
	barrier();
	EXPECT_EQ(handlers_->outstanding(kMainStream), 0u);
	EXPECT_EQ(handlers_->bogus_releases(), 0u);
}

// A frame whose phyAddr names no segment fails the fetch, and the client releases it. The next
// fetch gets a good frame.
TEST_F(SyncRequestTest, AudioInputRefusedByTheWallFailsAndGoesBack)
{
	start();
	service_->faults().add(
	        VOV_SYNC_MSG_AI_GETFRAME, kAudioIn,
	        ReplyFault{}.patch(offsetof(VOVAudioPcmFrame, phyAddr), uint32_t{999}));
	VOVAudioPcmFrame frame{};
	EXPECT_EQ(VOV_Sync_Client_AI_GetFrame(kAudioIn, VOV_SYNC_MSG_AI_GETFRAME, &frame,
	                                      sizeof frame),
	          -1);
	ASSERT_EQ(VOV_Sync_Client_AI_GetFrame(kAudioIn, VOV_SYNC_MSG_AI_GETFRAME, &frame,
	                                      sizeof frame),
	          0);
	EXPECT_TRUE(audio_matches(frame));
	ASSERT_EQ(VOV_Sync_Client_AI_ReleaseFrame(kAudioIn, VOV_SYNC_MSG_AI_RELEASEFRAME, &frame,
	                                          sizeof frame),
	          0);
	barrier();
	EXPECT_EQ(handlers_->outstanding(kAudioIn), 0u);
}

// Sending takes two messages: the client asks for an empty frame, then sends it back filled. Once
// it holds that frame it must return it even when the caller's data does not fit, and it then
// returns it with no bytes.
TEST_F(SyncRequestTest, SendFrameFillsTheServicesFrameOrGivesItBackEmpty)
{
	start();
	// Room for a 641-byte frame, one byte more than the service's empty frame holds.
	auto pcm = zercam::test::pcm_bytes(zercam::test::pcm_frame(321));
	VOVAudioPcmFrame frame{};
	frame.virAddr = pcm.data();

	frame.len = 640;
	ASSERT_EQ(VOV_Sync_Client_AO_SendFrame(kPlayback, VOV_SYNC_MSG_AO_SENDFRAME, &frame,
	                                       sizeof frame, 2000),
	          0);
	frame.len = 641;
	EXPECT_EQ(VOV_Sync_Client_AO_SendFrame(kPlayback, VOV_SYNC_MSG_AO_SENDFRAME, &frame,
	                                       sizeof frame, 2000),
	          -1);
	EXPECT_TRUE(logged_line(
	        "VOV_Sync_Client_AO_SendFrame:chnType=5, frame len(641) > empty frame len(640)\n"));
	frame.len = 320;
	ASSERT_EQ(VOV_Sync_Client_Proc(kPlayback, VOV_SYNC_MSG_AO_SENDFRAME, &frame, sizeof frame,
	                               2000),
	          0);
	barrier();
	// The refused 641-byte send still shows up, as the empty second entry between the two good
	// ones.
	auto received = handlers_->playback().frames(kPlayback);
	ASSERT_EQ(received.size(), 3u);
	EXPECT_EQ(received[0], std::vector<unsigned char>(pcm.begin(), pcm.begin() + 640));
	EXPECT_TRUE(received[1].empty());
	EXPECT_EQ(received[2], std::vector<unsigned char>(pcm.begin(), pcm.begin() + 320));
	EXPECT_EQ(handlers_->playback().violations(), 0u);

	// These arguments are refused before an empty frame is asked for, so the journal does not grow
	// and there is nothing to give back.
	size_t journalled = service_->journal().size();
	struct Case {
		const char *what;
		VOVAudioPcmFrame *frame;
		int32_t len;
		void *data;
	} refused[] = {
	        {"no frame", nullptr, 0, nullptr},
	        {"negative length", &frame, -1, pcm.data()},
	        {"length without bytes", &frame, 16, nullptr},
	};
	for (const auto &c : refused) {
		frame.len = c.len;
		frame.virAddr = c.data;
		EXPECT_EQ(VOV_Sync_Client_AO_SendFrame(kPlayback, VOV_SYNC_MSG_AO_SENDFRAME,
		                                       c.frame, sizeof frame, 2000),
		          -1)
		        << c.what;
	}
	EXPECT_EQ(service_->journal().size(), journalled);
	EXPECT_TRUE(logged_line(
	        "VOV_Sync_Client_AO_SendFrame:chnType=5, msgType=70001 invalid frame\n"));
}

// A 16-byte reply is not a whole frame record, so the client has no place to copy to and fails
// before it copies any samples.
TEST_F(SyncRequestTest, SendFrameNeedsAnEmptyFrameOfItsSize)
{
	start();
	service_->faults().add(VOV_SYNC_MSG_AO_SENDFRAME, kPlayback, ReplyFault::sized(16));
	std::array<unsigned char, 64> pcm{};
	VOVAudioPcmFrame frame{};
	frame.virAddr = pcm.data();
	frame.len = 64;
	EXPECT_EQ(VOV_Sync_Client_AO_SendFrame(kPlayback, VOV_SYNC_MSG_AO_SENDFRAME, &frame,
	                                       sizeof frame, 2000),
	          -1);
	EXPECT_TRUE(logged_line("VOV_Sync_Client_AO_SendFrame:chnType=5, Recv msgType=70001 to get "
	                        "empty frame failed\n"));
}

TEST_F(SyncRequestTest, AudioInputVolumeFailuresAlsoGoToStandardOutput)
{
	start();
	service_->faults().add(VOV_SYNC_MSG_AI_GETVOL, kAudioIn, ReplyFault::sized(2));
	int32_t volume = 0;
	EXPECT_EQ(printed_by([&] {
		          EXPECT_EQ(VOV_Sync_Client_AI_GetVol(kAudioIn, VOV_SYNC_MSG_AI_GETVOL,
		                                              &volume, 4),
		                    -1);
	          }),
	          "VOV_Sync_Client_AI_GetVol:chnType=6, recv returned msgType=80007, ret=2, "
	          "msgSize=4 failed\n");
}

// Entry and function log under different names: the entry calls pause IVS_Stop and resume
// IVS_ReStart, while the pause function writes IVS_Pause.
TEST_F(SyncRequestTest, PauseAndResumeFailuresNameTheirOldFunctions)
{
	start();
	ASSERT_EQ(VOV_Sync_Client_ChannelDestroy(kPlayback), 0);
	EXPECT_EQ(VOV_Sync_Client_Proc(kPlayback, VOV_SYNC_MSG_IVS_PAUSE, nullptr, 0, 2000), -1);
	EXPECT_EQ(VOV_Sync_Client_Proc(kPlayback, VOV_SYNC_MSG_IVS_RESUME, nullptr, 0, 2000), -1);
	EXPECT_TRUE(logged_line("VOV_Sync_Client_Proc:VOV_Sync_Client_IVS_Stop(chnType=5, "
	                        "msgType=40003) failed\n"));
	EXPECT_TRUE(logged_line("VOV_Sync_Client_Proc:VOV_Sync_Client_IVS_ReStart(chnType=5, "
	                        "msgType=40004) failed\n"));
	EXPECT_TRUE(
	        logged_line("VOV_Sync_Client_IVS_Pause:chnType=5, Send msgType=40003 failed\n"));
}

} // namespace

namespace {

using namespace sync_test;

// With all three frames of the pool out, a fourth fetch stays open until one comes back, and the
// service must not block on it.
TEST_F(SyncRequestTest, AFetchWithEveryFrameOutWaitsForARelease)
{
	start();
	std::array<FrameInfo, 3> held{};
	for (auto &frame : held)
		ASSERT_EQ(VOV_Sync_Client_FS_GetFrame(kFrames, VOV_SYNC_MSG_FS_GETFRAME, &frame,
		                                      sizeof frame),
		          0);
	std::atomic<bool> fetched{false};
	std::thread waiter([&] {
		FrameInfo frame{};
		fetched = VOV_Sync_Client_FS_GetFrame(kFrames, VOV_SYNC_MSG_FS_GETFRAME, &frame,
		                                      sizeof frame) == 0 &&
		          frame_matches(frame);
		VOV_Sync_Client_FS_ReleaseFrame(kFrames, VOV_SYNC_MSG_FS_RELEASEFRAME, &frame,
		                                sizeof frame);
	});
	// The service keeps answering others meanwhile.
	barrier();
	// Holds whether or not the waiter's request has arrived yet, because no frame is free before
	// held[1] goes back.
	EXPECT_FALSE(fetched);
	// Must come before the join: the waiter cannot finish its fetch until a frame is free.
	ASSERT_EQ(VOV_Sync_Client_FS_ReleaseFrame(kFrames, VOV_SYNC_MSG_FS_RELEASEFRAME, &held[1],
	                                          sizeof held[1]),
	          0);
	waiter.join();
	EXPECT_TRUE(fetched);
	for (int i : {0, 2})
		ASSERT_EQ(VOV_Sync_Client_FS_ReleaseFrame(kFrames, VOV_SYNC_MSG_FS_RELEASEFRAME,
		                                          &held[i], sizeof held[i]),
		          0);
	barrier();
	EXPECT_EQ(handlers_->outstanding(kFrames), 0u);
}

// The reply has the right size but a phyAddr that names no segment, so the failure comes after the
// client has taken the empty frame, and it must send that frame back without samples.
TEST_F(SyncRequestTest, SendFrameIntoAFrameItCannotReachGivesItBack)
{
	start();
	service_->faults().add(
	        VOV_SYNC_MSG_AO_SENDFRAME, kPlayback,
	        ReplyFault{}.patch(offsetof(VOVAudioPcmFrame, phyAddr), uint32_t{4242}));
	std::array<unsigned char, 64> pcm{};
	VOVAudioPcmFrame frame{};
	frame.virAddr = pcm.data();
	frame.len = 64;
	EXPECT_EQ(VOV_Sync_Client_AO_SendFrame(kPlayback, VOV_SYNC_MSG_AO_SENDFRAME, &frame,
	                                       sizeof frame, 2000),
	          -1);
	EXPECT_TRUE(logged_line(
	        "VOV_Sync_Client_AO_SendFrame() VOV_Sync_Client_WorkInWall_AudioFrame error\n"));
	ASSERT_EQ(VOV_Sync_Client_AO_SendFrame(kPlayback, VOV_SYNC_MSG_AO_SENDFRAME, &frame,
	                                       sizeof frame, 2000),
	          0);
	barrier();
	auto received = handlers_->playback().frames(kPlayback);
	ASSERT_EQ(received.size(), 2u);
	EXPECT_TRUE(received[0].empty());
	EXPECT_EQ(received[1].size(), 64u);
	EXPECT_EQ(handlers_->playback().violations(), 0u);
}

} // namespace
