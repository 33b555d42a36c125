// The request functions and the request entry against mediasim with every handler installed.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <thread>

#include "tests/support/pcm_frame.h"
#include "tests/sync/request_fixture.h"
#include "vov_sync.h"

namespace {

using namespace sync_test;

using Request = int (*)(int, uint32_t, void *, int);

// Calls the request functions of a table in order, on channels made by start(), and checks both
// the caller's side and the service's journal. The kind of a row decides which buffer it passes
// and what must come back; after the switch, a shared check compares the journalled word and body.
// Rows depend on earlier ones through the stored set values, the fetched records and the running
// journal count, so their order is part of the test.
enum class Kind {
	Set,
	Get,
	FetchFrame,
	ReleaseFrame,
	FetchStream,
	ReleaseStream,
	FetchAudio,
	ReleaseAudio,
	FetchIvs,
	SendFrame
};

struct RequestCase {
	const char *name;
	Request function;
	uint32_t code;
	int type;
	Kind kind;
	// For a Set these are the bytes sent and kept for the matching get; for a Get they are the
	// zeros in the buffer before the answer is written over them.
	std::vector<unsigned char> body;
};

// Adapts the send, which takes a timeout as a fifth argument, to the four arguments of Request.
int send_frame(int chnType, uint32_t code, void *buf, int size)
{
	return VOV_Sync_Client_AO_SendFrame(chnType, code, buf, size, 2000);
}

// CASE(FS_GetFlip, FS_GETFLIP, kFrames, Get, 0, 0, 0, 0) becomes the name "FS_GetFlip", the
// function VOV_Sync_Client_FS_GetFlip, the code VOV_SYNC_MSG_FS_GETFLIP, Kind::Get and a body of
// four zero bytes. Without trailing arguments the body is empty.
#define CASE(name, code, type, kind, ...)                                                          \
	RequestCase                                                                                \
	{                                                                                          \
#name, VOV_Sync_Client_##name, VOV_SYNC_MSG_##code, type, Kind::kind,              \
		{                                                                                  \
			__VA_ARGS__                                                                \
		}                                                                                  \
	}

// The order of the rows matters: a set comes before the get that reads it, and a fetch before the
// release of the same record. Numbers in the bodies are little-endian, so 0x80, 7, 0, 0 in the
// resolution row is 1920 and 0x00, 0x08, 0x00, 0x00 in the bit rate row is 2048.
std::vector<RequestCase> all_requests()
{
	return {
	        CASE(ISP_Set_Running_Mode, ISP_SETRUNNINGMODE, kSystem, Set, 1, 0, 0, 0),
	        CASE(ISP_Get_Running_Mode, ISP_GETRUNNINGMODE, kSystem, Get, 0, 0, 0, 0),
	        CASE(FS_StartFrame, FS_STARTFRAME, kFrames, Set),
	        CASE(FS_GetFrame, FS_GETFRAME, kFrames, FetchFrame),
	        CASE(FS_ReleaseFrame, FS_RELEASEFRAME, kFrames, ReleaseFrame),
	        CASE(FS_FlushFrame, FS_FLUSHFRAME, kFrames, Set, 7),
	        CASE(FS_SetFlip, FS_SETFLIP, kFrames, Set, 1, 1, 0, 0),
	        CASE(FS_GetFlip, FS_GETFLIP, kFrames, Get, 0, 0, 0, 0),
	        CASE(FS_SetResolution, FS_SETRESOLUTION, kMainStream, Set, 0, 0, 0, 0, 0x80, 7, 0,
	             0, 0x38, 4, 0, 0, 25, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0),
	        CASE(FS_StopFrame, FS_STOPFRAME, kFrames, Set),
	        CASE(IVS_SetParameter, IVS_SETPARAMETER, kPlayback, Set, 3, 3, 3),
	        CASE(IVS_GetResult, IVS_GETRESULT, kPlayback, FetchIvs),
	        CASE(IVS_ReleaseResult, IVS_RELEASERESULT, kPlayback, Set, 9, 9),
	        CASE(IVS_Pause, IVS_PAUSE, kPlayback, Set),
	        CASE(IVS_Resume, IVS_RESUME, kPlayback, Set),
	        CASE(ENC_SetBitRate, ENC_SETBITRATE, kMainStream, Set, 0x00, 0x08, 0x00, 0x00),
	        CASE(ENC_GetBitRate, ENC_GETBITRATE, kMainStream, Get, 0, 0, 0, 0),
	        CASE(ENC_SetEncType, ENC_SETENCTYPE, kMainStream, Set, 1, 0, 0, 0),
	        CASE(ENC_StartStream, ENC_STARTSTREAM, kMainStream, Set),
	        CASE(ENC_GetStream, ENC_GETSTREAM, kMainStream, FetchStream),
	        CASE(ENC_ReleaseStream, ENC_RELEASESTREAM, kMainStream, ReleaseStream),
	        CASE(ENC_RequestIDR, ENC_REQUESTIDR, kMainStream, Set),
	        CASE(ENC_FlushStream, ENC_FLUSHSTREAM, kMainStream, Set),
	        CASE(ENC_StopStream, ENC_STOPSTREAM, kMainStream, Set),
	        CASE(AO_StartFrame, AO_STARTFRAME, kPlayback, Set, 1),
	        CASE(AO_SetVol, AO_SETVOL, kPlayback, Set, 60, 0, 0, 0),
	        CASE(AO_GetVol, AO_GETVOL, kPlayback, Get, 0, 0, 0, 0),
	        CASE(AO_SetGain, AO_SETGAIN, kPlayback, Set, 28, 0, 0, 0),
	        CASE(AO_GetGain, AO_GETGAIN, kPlayback, Get, 0, 0, 0, 0),
	        CASE(AO_SetVolMute, AO_SETVOLMUTE, kPlayback, Set, 1, 0, 0, 0),
	        RequestCase{"AO_SendFrame",
	                    send_frame,
	                    VOV_SYNC_MSG_AO_SENDFRAME,
	                    kPlayback,
	                    Kind::SendFrame,
	                    {}},
	        CASE(AO_FlushFrame, AO_FLUSHFRAME, kPlayback, Set, 2),
	        CASE(AO_StopFrame, AO_STOPFRAME, kPlayback, Set, 3),
	        CASE(AI_FlushFrame, AI_FLUSHFRAME, kAudioIn, Set),
	        CASE(AI_StartFrame, AI_STARTFRAME, kAudioIn, Set),
	        CASE(AI_SetGain, AI_SETGAIN, kAudioIn, Set, 26, 0, 0, 0),
	        CASE(AI_GetGain, AI_GETGAIN, kAudioIn, Get, 0, 0, 0, 0),
	        CASE(AI_SetVol, AI_SETVOL, kAudioIn, Set, 70, 0, 0, 0),
	        CASE(AI_GetVol, AI_GETVOL, kAudioIn, Get, 0, 0, 0, 0),
	        CASE(AI_EnableAec, AI_ENABLEAEC, kAudioIn, Set),
	        CASE(AI_GetFrame, AI_GETFRAME, kAudioIn, FetchAudio),
	        CASE(AI_ReleaseFrame, AI_RELEASEFRAME, kAudioIn, ReleaseAudio),
	        CASE(AI_SetVolMute, AI_SETVOLMUTE, kAudioIn, Set, 0, 0, 0, 0),
	        CASE(AI_DisableAec, AI_DISABLEAEC, kAudioIn, Set, 5),
	        CASE(AI_StopFrame, AI_STOPFRAME, kAudioIn, Set, 4),
	};
}

TEST_F(SyncRequestTest, EveryRequestFunctionAgainstTheService)
{
	start();
	auto cases = all_requests();
	ASSERT_EQ(cases.size(), 45u);
	// Declared outside the loop because a record fetched by one row is released by a later one.
	FrameInfo frame{};
	SyncEncStream stream{};
	VOVAudioPcmFrame audio{};
	// Keyed by the set's code; a get finds its partner through set_code_of().
	std::map<uint32_t, std::vector<unsigned char>> set_values;
	size_t journalled = service_->journal().size();
	for (auto &c : cases) {
		SCOPED_TRACE(c.name);
		// The channel type sits in the top byte: type 4 with code 0x20001 gives 0x04020001.
		uint32_t word = word_of(c.type, c.code);
		std::vector<unsigned char> expected_body = c.body;
		switch (c.kind) {
		case Kind::Set:
			ASSERT_EQ(c.function(c.type, c.code, c.body.data(),
			                     static_cast<int>(c.body.size())),
			          0);
			break;
		case Kind::Get: {
			// A copy, so that c.body keeps the bytes the request was sent with for the journal
			// check.
			std::vector<unsigned char> value = c.body;
			ASSERT_EQ(c.function(c.type, c.code, value.data(),
			                     static_cast<int>(value.size())),
			          0);
			// The get returns what the set of its pair stored.
			EXPECT_EQ(value,
			          set_values.at(*mediasim::SettingsStore::set_code_of(c.code)));
			break;
		}
		case Kind::FetchFrame:
			ASSERT_EQ(c.function(c.type, c.code, &frame, sizeof frame), 0);
			EXPECT_EQ(frame.width, handlers_->options().frame_width);
			EXPECT_TRUE(frame_matches(frame));
			break;
		case Kind::ReleaseFrame:
			ASSERT_EQ(c.function(c.type, c.code, &frame, sizeof frame), 0);
			expected_body = bytes_of(frame);
			break;
		case Kind::FetchStream:
			ASSERT_EQ(c.function(c.type, c.code, &stream, sizeof stream), 0);
			EXPECT_EQ(stream.packCount, 3u);
			EXPECT_EQ(pack_bytes(stream, 0), stream_units()[0]);
			break;
		case Kind::ReleaseStream:
			ASSERT_EQ(c.function(c.type, c.code, &stream, sizeof stream), 0);
			expected_body = bytes_of(stream);
			break;
		case Kind::FetchAudio:
			ASSERT_EQ(c.function(c.type, c.code, &audio, sizeof audio), 0);
			EXPECT_EQ(audio.len, handlers_->options().audio_bytes);
			EXPECT_TRUE(audio_matches(audio));
			break;
		case Kind::ReleaseAudio:
			ASSERT_EQ(c.function(c.type, c.code, &audio, sizeof audio), 0);
			EXPECT_EQ(audio.virAddr, nullptr);
			// Taken after the call: the release clears virAddr, and the journalled record has it
			// cleared too.
			expected_body = bytes_of(audio);
			break;
		case Kind::FetchIvs: {
			std::vector<unsigned char> result(handlers_->options().ivs_result.size());
			ASSERT_EQ(c.function(c.type, c.code, result.data(),
			                     static_cast<int>(result.size())),
			          0);
			EXPECT_EQ(result, handlers_->options().ivs_result);
			break;
		}
		case Kind::SendFrame: {
			auto pcm = zercam::test::pcm_bytes(zercam::test::pcm_frame(320));
			VOVAudioPcmFrame out{};
			out.virAddr = pcm.data();
			out.len = 640;
			ASSERT_EQ(c.function(c.type, c.code, &out, sizeof out), 0);
			// One send leaves two entries, the request for an empty frame with no body and then
			// the filled frame record.
			settle(journalled + 2);
			auto entries = service_->journal().entries();
			EXPECT_EQ(entries[journalled].word, word);
			EXPECT_TRUE(entries[journalled].body.empty());
			EXPECT_EQ(entries[journalled + 1].body.size(), sizeof(VOVAudioPcmFrame));
			// The frame is kept by the service's loop after it journals the request.
			barrier();
			auto played = handlers_->playback().frames(kPlayback);
			ASSERT_FALSE(played.empty());
			EXPECT_EQ(played.back(), pcm);
			// Counts the two messages of the send and the get made by barrier(). The shared check
			// below expects one entry per request, so this row skips it.
			journalled += 3;
			continue;
		}
		}
		if (c.kind == Kind::Set)
			set_values[c.code] = c.body;
		// A set has no reply and may return before the service journals it, so wait first. With 10
		// entries before, this waits for 11 and reads index 10.
		settle(++journalled);
		auto entry = service_->journal().entries()[journalled - 1];
		EXPECT_EQ(entry.word, word);
		EXPECT_TRUE(entry.note.empty()) << entry.note;
		// Fetches send only their word, while a get sends the caller's buffer along, zeros and
		// all.
		if (c.kind == Kind::FetchFrame || c.kind == Kind::FetchStream ||
		    c.kind == Kind::FetchAudio || c.kind == Kind::FetchIvs)
			EXPECT_TRUE(entry.body.empty());
		else
			EXPECT_EQ(entry.body, expected_body);
	}
	for (int type = 0; type < VOV_SYNC_CHN_COUNT; type++)
		EXPECT_EQ(handlers_->outstanding(static_cast<unsigned>(type)), 0u) << type;
	EXPECT_EQ(handlers_->bogus_releases(), 0u);
}

} // namespace
