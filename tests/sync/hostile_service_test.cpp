// A service that answers wrongly on purpose: replies longer than any body, records it marks
// invalid, records naming memory that is not theirs. The client fails the one request, takes
// nothing that was not handed out, releases everything that was, and the next request works.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "src/sync/sync_wall.h"
#include "tests/support/capture.h"
#include "tests/sync/request_fixture.h"
#include "vov_sync.h"

namespace {

using namespace sync_test;
using mediasim::ReplyFault;
using zercam::test::printed_by;

constexpr int kSpare = 2;

class SyncHostileServiceTest : public SyncRequestTest {
protected:
	// Compares the whole type word, channel type included, so the same code sent on another
	// channel is not counted. Each match adds 1 through the bool.
	size_t requests_of(uint32_t word) const
	{
		size_t count = 0;
		for (const auto &entry : service_->journal().entries())
			count += entry.word == word;
		return count;
	}

	// The value read is dropped. This helper and the two after it return just the client's result
	// code, which lets the cases below share one int() signature.
	int get_bitrate()
	{
		int32_t rate = 0;
		return VOV_Sync_Client_ENC_GetBitRate(kMainStream, VOV_SYNC_MSG_ENC_GETBITRATE,
		                                      &rate, sizeof rate);
	}

	// A channel that was created is destroyed at once, so the next call can create it again. The
	// create case calls this four times and expects two of them to succeed. After a failed create
	// there is nothing to destroy.
	int create_spare()
	{
		int result = VOV_Sync_Client_ChannelCreate(kSpare, kSpare, nullptr, nullptr);
		if (result == 0)
			VOV_Sync_Client_ChannelDestroy(kSpare);
		return result;
	}

	// The frame points into pcm rather than holding the samples, so the vector has to live until
	// the send returns. The length sent is 320 bytes.
	int send_frame()
	{
		std::vector<unsigned char> pcm(320, 0x33);
		VOVAudioPcmFrame frame{};
		frame.virAddr = pcm.data();
		frame.len = static_cast<int32_t>(pcm.size());
		return VOV_Sync_Client_AO_SendFrame(kPlayback, VOV_SYNC_MSG_AO_SENDFRAME, &frame,
		                                    sizeof frame, 2000);
	}
};

// Each kind of exchange is tried with a reply of 513 bytes and one of 600. The get case looks for
// the same line with both sizes, so the 600-byte reply too is expected to be reported as ret=513.
TEST_F(SyncHostileServiceTest, RepliesLongerThanAnyBodyFailOneRequestAndBlockNothing)
{
	start();
	struct Case {
		const char *what;
		uint32_t code;
		int type;
		std::function<int()> call;
		const char *line;
	} cases[] = {
	        {"get", VOV_SYNC_MSG_ENC_GETBITRATE, kMainStream, [this] { return get_bitrate(); },
	         "VOV_Sync_Client_ENC_GetBitRate:chnType=1, recv returned msgType=50004, ret=513, "
	         "msgSize=4 failed\n"},
	        {"create", VOV_SYNC_MSG_SYS_CREATECHN, kSpare, [this] { return create_spare(); },
	         "VOV_Sync_Client_ChannelCreate:chnType(2) server create channel failed\n"},
	        {"empty frame", VOV_SYNC_MSG_AO_SENDFRAME, kPlayback,
	         [this] { return send_frame(); },
	         "VOV_Sync_Client_AO_SendFrame:chnType=5, Recv msgType=70001 to get empty frame "
	         "failed\n"},
	};
	int32_t rate = 4096;
	ASSERT_EQ(VOV_Sync_Client_ENC_SetBitRate(kMainStream, VOV_SYNC_MSG_ENC_SETBITRATE, &rate,
	                                         sizeof rate),
	          0);
	for (const auto &c : cases) {
		for (size_t size : {513u, 600u}) {
			SCOPED_TRACE(std::string(c.what) + " " + std::to_string(size));
			// The fault is tied to one code and one channel type and has to be in place before the
			// call. It spoils a single reply: nothing removes it before the second call, which has
			// to succeed.
			service_->faults().add(c.code, c.type, ReplyFault::sized(size));
			EXPECT_EQ(c.call(), -1);
			EXPECT_TRUE(logged_line(c.line));
			// The same request again, on the same channel. It would fail if the overlong reply
			// were still queued and taken as its answer, or if the failed call had left a lock
			// held.
			EXPECT_EQ(c.call(), 0);
		}
	}
}

TEST_F(SyncHostileServiceTest, RecordsMarkedInvalidAreNeverReleased)
{
	start();
	// clang-format off
	struct Case {
		const char *what;
		uint32_t fetch;
		uint32_t release;
		int type;
		// Offset within the reply of the field that decides validity: the frame's size, the
		// stream's ring size or the audio length, where 0 marks the record invalid.
		size_t validity;
		size_t record;
	} cases[] = {
	        {"frame of size 0", VOV_SYNC_MSG_FS_GETFRAME, VOV_SYNC_MSG_FS_RELEASEFRAME, kFrames, offsetof(FrameInfo, size), sizeof(FrameInfo)},
	        {"stream with ring size 0", VOV_SYNC_MSG_ENC_GETSTREAM,
	         VOV_SYNC_MSG_ENC_RELEASESTREAM, kMainStream, offsetof(SyncEncStream, ringSize),
	         sizeof(SyncEncStream)},
	        {"audio of length 0", VOV_SYNC_MSG_AI_GETFRAME, VOV_SYNC_MSG_AI_RELEASEFRAME,
	         kAudioIn, offsetof(VOVAudioPcmFrame, len), sizeof(VOVAudioPcmFrame)},
	};
	// clang-format on
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		service_->faults().add(c.fetch, c.type, ReplyFault::invalid_record(c.validity));
		// A fill of 0x77 makes a write by the failing fetch visible. The comparison after the call
		// covers the whole record, so even a partly copied reply is caught.
		std::vector<unsigned char> record(c.record, 0x77);
		EXPECT_EQ(VOV_Sync_Client_Proc(c.type, c.fetch, record.data(),
		                               static_cast<int>(record.size()), 2000),
		          -1);
		EXPECT_EQ(record, std::vector<unsigned char>(c.record, 0x77));
		// A release would be a request of its own, so the journal is read after the barrier. Read
		// earlier, it could miss a release still on its way.
		barrier();
		EXPECT_EQ(requests_of(word_of(c.type, c.release)), 0u);
		// Together with the zero releases above, this shows that the service never counted the
		// invalid record as handed out, so none was owed.
		EXPECT_EQ(handlers_->outstanding(static_cast<unsigned>(c.type)), 0u);
	}
	EXPECT_EQ(handlers_->bogus_releases(), 0u);
}

// On wall 3 the length word of an audio frame also carries its offset: a word with an offset and
// no bytes was handed out, so it fails and goes back.
TEST_F(SyncHostileServiceTest, AudioWithAnOffsetAndNoBytesFailsAndGoesBack)
{
	start();
	// The low 12 bits hold the length and the bits above them the offset. 1 << 12 is 4096: offset
	// 1, length 0. The word as a whole is not 0, which sets this case apart from the invalid audio
	// record in the test above.
	service_->faults().add(
	        VOV_SYNC_MSG_AI_GETFRAME, kAudioIn,
	        ReplyFault{}.patch(offsetof(VOVAudioPcmFrame, len), int32_t{1 << 12}));
	VOVAudioPcmFrame frame{};
	EXPECT_EQ(VOV_Sync_Client_AI_GetFrame(kAudioIn, VOV_SYNC_MSG_AI_GETFRAME, &frame,
	                                      sizeof frame),
	          -1);
	barrier();
	// Exactly one: none would leave the frame outstanding at the service, and a second would give
	// back something no longer held.
	EXPECT_EQ(requests_of(word_of(kAudioIn, VOV_SYNC_MSG_AI_RELEASEFRAME)), 1u);
	EXPECT_EQ(handlers_->outstanding(kAudioIn), 0u);
	EXPECT_EQ(handlers_->bogus_releases(), 0u);
}

// A record naming a segment it does not fit is refused before anything is attached: the segment
// is neither attached nor marked for removal, then or at the channel's exit.
TEST_F(SyncHostileServiceTest, ARefusedRecordLeavesTheSegmentItNamesAlone)
{
	start();
	// The test never attaches this segment itself, so an attach count above 0 can only come from
	// the client.
	int other = shmget(IPC_PRIVATE, 4096, 0600 | IPC_CREAT);
	ASSERT_GE(other, 0);
	// A removed segment makes IPC_STAT fail, so the first condition catches removal that has
	// already happened. SHM_DEST catches a segment marked for removal while something is still
	// attached.
	auto untouched = [other] {
		struct shmid_ds info {};
		return shmctl(other, IPC_STAT, &info) == 0 && info.shm_nattch == 0 &&
		       !(info.shm_perm.mode & SHM_DEST);
	};
	// Each fault names the 4096-byte segment but asks for more than it holds. The ring of 8192 is
	// twice its size; the audio word packs offset 4000 and length 640, which end at 4640.
	struct Case {
		const char *what;
		uint32_t code;
		int type;
		ReplyFault fault;
	} cases[] = {
	        {"frame beyond it", VOV_SYNC_MSG_FS_GETFRAME, kFrames,
	         ReplyFault{}
	                 .patch(offsetof(FrameInfo, phyAddr), other)
	                 .patch(offsetof(FrameInfo, pool_idx), int32_t{4000})},
	        {"stream ring larger than it", VOV_SYNC_MSG_ENC_GETSTREAM, kMainStream,
	         ReplyFault{}
	                 .patch(offsetof(SyncEncStream, phyAddr), other)
	                 .patch(offsetof(SyncEncStream, ringSize), uint32_t{8192})},
	        {"audio beyond it", VOV_SYNC_MSG_AI_GETFRAME, kAudioIn,
	         ReplyFault{}
	                 .patch(offsetof(VOVAudioPcmFrame, phyAddr), other)
	                 .patch(offsetof(VOVAudioPcmFrame, len), int32_t{4000 << 12 | 640})},
	};
	int cached = sync_shm::cached_segments();
	for (const auto &c : cases) {
		SCOPED_TRACE(c.what);
		service_->faults().add(c.code, c.type, c.fault);
		// The 512-byte buffer serves all three cases, while the size passed to the call is that of
		// the record type the code fetches.
		std::vector<unsigned char> record(512);
		int size = c.code == VOV_SYNC_MSG_FS_GETFRAME   ? sizeof(FrameInfo)
		           : c.code == VOV_SYNC_MSG_AI_GETFRAME ? sizeof(VOVAudioPcmFrame)
		                                                : sizeof(SyncEncStream);
		printed_by([&] {
			EXPECT_EQ(VOV_Sync_Client_Proc(c.type, c.code, record.data(), size, 2000),
			          -1);
		});
		EXPECT_TRUE(untouched());
		EXPECT_EQ(sync_shm::cached_segments(), cached);
	}
	// Destroying the channels is the client's last chance to detach or remove a segment it had
	// taken note of, so the check is repeated afterwards.
	for (int type : {kFrames, kMainStream, kAudioIn})
		ASSERT_EQ(VOV_Sync_Client_ChannelDestroy(type), 0);
	EXPECT_TRUE(untouched());
	// The test owns this segment. System V memory outlives the process that made it, so it is
	// removed here, after the last check that needs it.
	shmctl(other, IPC_RMID, nullptr);
	barrier();
	EXPECT_EQ(handlers_->bogus_releases(), 0u);
}

} // namespace
