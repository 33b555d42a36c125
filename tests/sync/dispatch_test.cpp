// The request entry routes each of the 45 codes to its own request function: a request on a
// channel type that is down fails at its first send, and the line it logs names the function that
// ran. Two functions of one pattern send the same bytes, so only that name tells them apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/sync/request_fixture.h"
#include "vov_sync.h"

namespace {

using namespace sync_test;
using mediasim::ReplyFault;
using zercam::test::printed_by;

struct Route {
	uint32_t code;
	const char *function;
	// The record the function takes (0: any buffer); only its size matters here.
	size_t record;
	// The name the entry's failure line gives, where it is not the function's own.
	const char *proc_name = nullptr;
	// The entry logs the function's failures once per 100 only.
	bool counted = false;
};

#define ROUTE(code, name, ...)                                                                     \
	Route                                                                                      \
	{                                                                                          \
		VOV_SYNC_MSG_##code, "VOV_Sync_Client_" #name, __VA_ARGS__                         \
	}

const Route kRoutes[] = {
        ROUTE(ISP_GETRUNNINGMODE, ISP_Get_Running_Mode, 4),
        ROUTE(ISP_SETRUNNINGMODE, ISP_Set_Running_Mode, 4),
        ROUTE(FS_GETFRAME, FS_GetFrame, sizeof(FrameInfo), nullptr, true),
        ROUTE(FS_RELEASEFRAME, FS_ReleaseFrame, sizeof(FrameInfo)),
        ROUTE(FS_STARTFRAME, FS_StartFrame, 0),
        ROUTE(FS_STOPFRAME, FS_StopFrame, 0),
        ROUTE(FS_FLUSHFRAME, FS_FlushFrame, 4),
        ROUTE(FS_GETFLIP, FS_GetFlip, 4),
        ROUTE(FS_SETFLIP, FS_SetFlip, 4),
        ROUTE(FS_SETRESOLUTION, FS_SetResolution, sizeof(SyncFsResolution)),
        ROUTE(IVS_GETRESULT, IVS_GetResult, 64),
        ROUTE(IVS_RELEASERESULT, IVS_ReleaseResult, 64),
        ROUTE(IVS_PAUSE, IVS_Pause, 0, "VOV_Sync_Client_IVS_Stop"),
        ROUTE(IVS_RESUME, IVS_Resume, 0, "VOV_Sync_Client_IVS_ReStart"),
        ROUTE(IVS_SETPARAMETER, IVS_SetParameter, 16),
        ROUTE(ENC_GETSTREAM, ENC_GetStream, sizeof(SyncEncStream), nullptr, true),
        ROUTE(ENC_RELEASESTREAM, ENC_ReleaseStream, sizeof(SyncEncStream)),
        ROUTE(ENC_SETBITRATE, ENC_SetBitRate, 4),
        ROUTE(ENC_GETBITRATE, ENC_GetBitRate, 4),
        ROUTE(ENC_STARTSTREAM, ENC_StartStream, 0),
        ROUTE(ENC_STOPSTREAM, ENC_StopStream, 0),
        ROUTE(ENC_FLUSHSTREAM, ENC_FlushStream, 0),
        ROUTE(ENC_REQUESTIDR, ENC_RequestIDR, 0),
        ROUTE(ENC_SETENCTYPE, ENC_SetEncType, 4),
        ROUTE(AO_SENDFRAME, AO_SendFrame, sizeof(VOVAudioPcmFrame)),
        ROUTE(AO_STARTFRAME, AO_StartFrame, 4),
        ROUTE(AO_STOPFRAME, AO_StopFrame, 4),
        ROUTE(AO_FLUSHFRAME, AO_FlushFrame, 4),
        ROUTE(AO_SETVOL, AO_SetVol, 4),
        ROUTE(AO_GETVOL, AO_GetVol, 4),
        ROUTE(AO_SETGAIN, AO_SetGain, 4),
        ROUTE(AO_GETGAIN, AO_GetGain, 4),
        ROUTE(AO_SETVOLMUTE, AO_SetVolMute, 4),
        ROUTE(AI_GETFRAME, AI_GetFrame, sizeof(VOVAudioPcmFrame), nullptr, true),
        ROUTE(AI_RELEASEFRAME, AI_ReleaseFrame, sizeof(VOVAudioPcmFrame)),
        ROUTE(AI_STARTFRAME, AI_StartFrame, 0),
        ROUTE(AI_STOPFRAME, AI_StopFrame, 4),
        ROUTE(AI_FLUSHFRAME, AI_FlushFrame, 0),
        ROUTE(AI_SETVOL, AI_SetVol, 4),
        ROUTE(AI_GETVOL, AI_GetVol, 4),
        ROUTE(AI_SETGAIN, AI_SetGain, 4),
        ROUTE(AI_GETGAIN, AI_GetGain, 4),
        ROUTE(AI_ENABLEAEC, AI_EnableAec, 0),
        ROUTE(AI_DISABLEAEC, AI_DisableAec, 4),
        ROUTE(AI_SETVOLMUTE, AI_SetVolMute, 4),
};

std::string hex(uint32_t code)
{
	char text[16];
	std::snprintf(text, sizeof text, "%x", code);
	return text;
}

// The lines of LINES that mention CODE's failed send, from whichever function.
std::vector<std::string> send_failures(const std::vector<std::string> &lines, uint32_t code)
{
	std::vector<std::string> found;
	for (const auto &line : lines)
		if (line.find(", Send msgType=" + hex(code) + " ") != std::string::npos)
			found.push_back(line);
	return found;
}

TEST_F(SyncRequestTest, EveryCodeReachesItsOwnRequestFunction)
{
	ASSERT_EQ(std::size(kRoutes), 45u);
	start();
	// Index 3 stays bound to type 3 once its channel is down: every request through it fails
	// at its first send.
	constexpr int kDown = 3;
	ASSERT_EQ(VOV_Sync_Client_ChannelCreate(kDown, kDown, nullptr, nullptr), 0);
	ASSERT_EQ(VOV_Sync_Client_ChannelDestroy(kDown), 0);
	barrier();
	size_t journalled = service_->journal().size();
	for (const auto &route : kRoutes) {
		SCOPED_TRACE(route.function);
		size_t before = logged().size();
		std::vector<unsigned char> record(route.record == 0 ? 4 : route.record);
		printed_by([&] {
			EXPECT_EQ(VOV_Sync_Client_Proc(kDown, route.code, record.data(),
			                               static_cast<int>(route.record), 2000),
			          -1);
		});
		auto lines = logged();
		lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
		std::string expected =
		        std::string(route.function) +
		        ":chnType=3, Send msgType=" + hex(route.code) +
		        (route.code == VOV_SYNC_MSG_AO_SENDFRAME ? " to get empty frame failed\n"
		                                                 : " failed\n");
		EXPECT_EQ(send_failures(lines, route.code), std::vector<std::string>{expected});
		if (!route.counted) {
			std::string proc = std::string("VOV_Sync_Client_Proc:") +
			                   (route.proc_name ? route.proc_name : route.function) +
			                   "(chnType=3, msgType=" + hex(route.code) + ") failed\n";
			EXPECT_TRUE(logged_line(proc)) << proc;
		}
	}
	EXPECT_EQ(service_->journal().size(), journalled);
}

// Each fetcher counts its own mismatched replies and the entry its own failures of the three
// fetchers, each logged once per 100: any 200 in a row log exactly two lines, wherever the
// counters stood.
TEST_F(SyncRequestTest, FetchFailuresAreLoggedOncePerHundredPerFetcher)
{
	start();
	// clang-format off
	struct Case {
		uint32_t code;
		int type;
		const char *function;
		size_t record;
		size_t validity;
	} cases[] = {
	        {VOV_SYNC_MSG_FS_GETFRAME, kFrames, "VOV_Sync_Client_FS_GetFrame", sizeof(FrameInfo), offsetof(FrameInfo, size)},
	        {VOV_SYNC_MSG_ENC_GETSTREAM, kMainStream, "VOV_Sync_Client_ENC_GetStream", sizeof(SyncEncStream), offsetof(SyncEncStream, ringSize)},
	        {VOV_SYNC_MSG_AI_GETFRAME, kAudioIn, "VOV_Sync_Client_AI_GetFrame", sizeof(VOVAudioPcmFrame), offsetof(VOVAudioPcmFrame, len)},
	};
	// clang-format on
	for (const auto &c : cases) {
		SCOPED_TRACE(c.function);
		std::string mismatch = std::string(c.function) +
		                       ":chnType=" + std::to_string(c.type) +
		                       ", recv returned msgType=" + hex(c.code) +
		                       ", ret=2, msgSize=" + std::to_string(c.record) + " failed\n";
		std::string proc = std::string("VOV_Sync_Client_Proc:") + c.function +
		                   "(chnType=" + std::to_string(c.type) +
		                   ", msgType=" + hex(c.code) + ") failed\n";
		std::vector<unsigned char> record(c.record);
		for (int i = 0; i < 200; i++) {
			auto fault = ReplyFault::invalid_record(c.validity);
			fault.size = 2;
			service_->faults().add(c.code, c.type, fault);
			ASSERT_EQ(VOV_Sync_Client_Proc(c.type, c.code, record.data(),
			                               static_cast<int>(record.size()), 2000),
			          -1);
		}
		EXPECT_EQ(count_lines(mismatch), 2u);
		EXPECT_EQ(count_lines(proc), 2u);
	}
	// The result fetch logs every mismatch.
	for (int i = 0; i < 3; i++) {
		service_->faults().add(VOV_SYNC_MSG_IVS_GETRESULT, kPlayback, ReplyFault::sized(2));
		std::vector<unsigned char> result(64);
		EXPECT_EQ(VOV_Sync_Client_Proc(kPlayback, VOV_SYNC_MSG_IVS_GETRESULT, result.data(),
		                               64, 2000),
		          -1);
	}
	EXPECT_EQ(count_lines("VOV_Sync_Client_IVS_GetResult:chnType=5, recv returned "
	                      "msgType=40001, ret=2, msgSize=64 failed\n"),
	          3u);
	barrier();
	for (unsigned type : {1u, 4u, 6u})
		EXPECT_EQ(handlers_->outstanding(type), 0u) << type;
}

} // namespace
