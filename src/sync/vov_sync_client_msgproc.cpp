// The request entry and the request functions, one per message code, each carrying out its
// code's exchange pattern on one channel type, each holding the client until it returns.
#include <atomic>
#include <iterator>

#include "src/sync/sync_client_chn.h"
#include "src/sync/sync_log.h"
#include "src/sync/sync_request.h"
#include "vov_sync.h"

// Routes a message code to the request function that serves it and reports that function's
// failures. VOV_Sync_Client_Proc checks its arguments, turns the channel index into a channel
// type, finds the code's row in kEntries and calls the function there, which passes the call on to
// a sync_request pattern. The request functions have C linkage and can be called directly, but
// then neither the checks nor the failure line of VOV_Sync_Client_Proc apply. The state shared
// between calls is three failure counters, which thin out the log of the frame, stream and audio
// fetches.
#define PROC_LOG(...)                                                                              \
	SYNC_LOG(VOV_LOG_ERROR, "CLIMSGPROC", "src/sync/vov_sync_client_msgproc", __VA_ARGS__)

// __func__ is expanded inside the generated function, so the pattern receives that function's full
// name. The ## drops the comma when there are no extra arguments: REQUEST(FS_SetFlip, set) ends
// its call with size, REQUEST(FS_GetFlip, get, false) with size, false. The hold is a local, so it
// is released only after the pattern has returned.
#define REQUEST(name, pattern, ...)                                                                \
	int VOV_Sync_Client_##name(int chnType, uint32_t code, void *buf, int size)                \
	{                                                                                          \
		SyncClientHold hold;                                                               \
		return sync_request::pattern(__func__, chnType, code, buf, size, ##__VA_ARGS__);   \
	}

extern "C" {

// The functions pass on whatever code they are given, and only kEntries ties a code to its
// function, so a direct caller must supply the matching one. AI_GetVol is the one get request that
// passes true.
REQUEST(ISP_Get_Running_Mode, get, false)
REQUEST(ISP_Set_Running_Mode, set)
REQUEST(FS_GetFrame, fetch_frame)
REQUEST(FS_ReleaseFrame, release_frame)
REQUEST(FS_StartFrame, set)
REQUEST(FS_StopFrame, set)
REQUEST(FS_FlushFrame, set)
REQUEST(FS_GetFlip, get, false)
REQUEST(FS_SetFlip, set)
REQUEST(FS_SetResolution, set)
REQUEST(IVS_GetResult, fetch_raw)
REQUEST(IVS_ReleaseResult, set)
REQUEST(IVS_Pause, set)
REQUEST(IVS_Resume, set)
REQUEST(IVS_SetParameter, set)
REQUEST(ENC_GetStream, fetch_stream)
REQUEST(ENC_ReleaseStream, release_stream)
REQUEST(ENC_SetBitRate, set)
REQUEST(ENC_GetBitRate, get, false)
REQUEST(ENC_StartStream, set)
REQUEST(ENC_StopStream, set)
REQUEST(ENC_FlushStream, set)
REQUEST(ENC_RequestIDR, set)
REQUEST(ENC_SetEncType, set)
REQUEST(AO_StartFrame, set)
REQUEST(AO_StopFrame, set)
REQUEST(AO_FlushFrame, set)
REQUEST(AO_SetVol, set)
REQUEST(AO_GetVol, get, false)
REQUEST(AO_SetGain, set)
REQUEST(AO_GetGain, get, false)
REQUEST(AO_SetVolMute, set)
REQUEST(AI_GetFrame, fetch_audio)
REQUEST(AI_ReleaseFrame, release_audio)
REQUEST(AI_StartFrame, set)
REQUEST(AI_StopFrame, set)
REQUEST(AI_FlushFrame, set)
REQUEST(AI_SetVol, set)
REQUEST(AI_GetVol, get, true)
REQUEST(AI_SetGain, set)
REQUEST(AI_GetGain, get, false)
REQUEST(AI_EnableAec, set)
REQUEST(AI_DisableAec, set)
REQUEST(AI_SetVolMute, set)

int VOV_Sync_Client_AO_SendFrame(int chnType, uint32_t code, void *buf, int size, int)
{
	// Written out because REQUEST makes four-parameter functions and this one has a fifth, which
	// it ignores.
	SyncClientHold hold;
	return sync_request::send_frame(__func__, chnType, code, buf, size);
}

} // extern "C"

namespace {

using RequestFunction = int (*)(int chnType, uint32_t code, void *buf, int size);

// The name is kept apart from the function because the two can differ: the IVS_Pause row logs as
// VOV_Sync_Client_IVS_Stop.
struct ProcEntry {
	uint32_t code;
	RequestFunction function;
	// The name its failure line gives.
	const char *name;
	// Failures counted and logged once per 100; null: every failure is logged.
	std::atomic<int> *failures;
};

// Each counter is shared by all channel types and threads, so the line that gets logged names only
// the channel whose failure hit the count.
std::atomic<int> g_frame_failures{0};
std::atomic<int> g_stream_failures{0};
std::atomic<int> g_audio_failures{0};

// Gives the five-parameter function the RequestFunction signature the table needs; the 0 is
// ignored by the callee.
int send_frame_request(int chnType, uint32_t code, void *buf, int size)
{
	return VOV_Sync_Client_AO_SendFrame(chnType, code, buf, size, 0);
}

// Builds code, function and logged name from two tokens, with every failure logged. Rows that need
// a counter, another logged name or the adapter are spelled out in full.
#define ENTRY(code, name)                                                                          \
	{                                                                                          \
		VOV_SYNC_MSG_##code, VOV_Sync_Client_##name, "VOV_Sync_Client_" #name, nullptr     \
	}

// A new request needs a row here besides its REQUEST line, or VOV_Sync_Client_Proc refuses its
// code as invalid. Row order matters only if a code appears twice: the first row wins.
const ProcEntry kEntries[] = {
        ENTRY(ISP_GETRUNNINGMODE, ISP_Get_Running_Mode),
        ENTRY(ISP_SETRUNNINGMODE, ISP_Set_Running_Mode),
        {VOV_SYNC_MSG_FS_GETFRAME, VOV_Sync_Client_FS_GetFrame, "VOV_Sync_Client_FS_GetFrame",
         &g_frame_failures},
        ENTRY(FS_RELEASEFRAME, FS_ReleaseFrame),
        ENTRY(FS_STARTFRAME, FS_StartFrame),
        ENTRY(FS_STOPFRAME, FS_StopFrame),
        ENTRY(FS_FLUSHFRAME, FS_FlushFrame),
        ENTRY(FS_GETFLIP, FS_GetFlip),
        ENTRY(FS_SETFLIP, FS_SetFlip),
        ENTRY(FS_SETRESOLUTION, FS_SetResolution),
        ENTRY(IVS_GETRESULT, IVS_GetResult),
        ENTRY(IVS_RELEASERESULT, IVS_ReleaseResult),
        {VOV_SYNC_MSG_IVS_PAUSE, VOV_Sync_Client_IVS_Pause, "VOV_Sync_Client_IVS_Stop", nullptr},
        {VOV_SYNC_MSG_IVS_RESUME, VOV_Sync_Client_IVS_Resume, "VOV_Sync_Client_IVS_ReStart",
         nullptr},
        ENTRY(IVS_SETPARAMETER, IVS_SetParameter),
        {VOV_SYNC_MSG_ENC_GETSTREAM, VOV_Sync_Client_ENC_GetStream, "VOV_Sync_Client_ENC_GetStream",
         &g_stream_failures},
        ENTRY(ENC_RELEASESTREAM, ENC_ReleaseStream),
        ENTRY(ENC_SETBITRATE, ENC_SetBitRate),
        ENTRY(ENC_GETBITRATE, ENC_GetBitRate),
        ENTRY(ENC_STARTSTREAM, ENC_StartStream),
        ENTRY(ENC_STOPSTREAM, ENC_StopStream),
        ENTRY(ENC_FLUSHSTREAM, ENC_FlushStream),
        ENTRY(ENC_REQUESTIDR, ENC_RequestIDR),
        ENTRY(ENC_SETENCTYPE, ENC_SetEncType),
        {VOV_SYNC_MSG_AO_SENDFRAME, send_frame_request, "VOV_Sync_Client_AO_SendFrame", nullptr},
        ENTRY(AO_STARTFRAME, AO_StartFrame),
        ENTRY(AO_STOPFRAME, AO_StopFrame),
        ENTRY(AO_FLUSHFRAME, AO_FlushFrame),
        ENTRY(AO_SETVOL, AO_SetVol),
        ENTRY(AO_GETVOL, AO_GetVol),
        ENTRY(AO_SETGAIN, AO_SetGain),
        ENTRY(AO_GETGAIN, AO_GetGain),
        ENTRY(AO_SETVOLMUTE, AO_SetVolMute),
        {VOV_SYNC_MSG_AI_GETFRAME, VOV_Sync_Client_AI_GetFrame, "VOV_Sync_Client_AI_GetFrame",
         &g_audio_failures},
        ENTRY(AI_RELEASEFRAME, AI_ReleaseFrame),
        ENTRY(AI_STARTFRAME, AI_StartFrame),
        ENTRY(AI_STOPFRAME, AI_StopFrame),
        ENTRY(AI_FLUSHFRAME, AI_FlushFrame),
        ENTRY(AI_SETVOL, AI_SetVol),
        ENTRY(AI_GETVOL, AI_GetVol),
        ENTRY(AI_SETGAIN, AI_SetGain),
        ENTRY(AI_GETGAIN, AI_GetGain),
        ENTRY(AI_ENABLEAEC, AI_EnableAec),
        ENTRY(AI_DISABLEAEC, AI_DisableAec),
        ENTRY(AI_SETVOLMUTE, AI_SetVolMute),
};

// Linear search; the result points into the constant table, so it stays valid after the call.
const ProcEntry *entry_of(uint32_t code)
{
	for (const auto &entry : kEntries)
		if (entry.code == code)
			return &entry;
	return nullptr;
}

} // namespace

// Returns the request function's own result, or -1 when the call is refused before reaching it.
// The last parameter is ignored. The request function takes a second hold while this one is alive,
// so SyncClientHold has to nest on one thread.
extern "C" int VOV_Sync_Client_Proc(int index, uint32_t code, void *buf, int size, int)
{
	// The channel records the request reads stay valid until it returns.
	SyncClientHold hold;
	// Channel 0 must exist whichever channel the index names.
	if (!VOV_Sync_Client_ChannelIsCreated(0)) {
		PROC_LOG("%s:chnType=%d hasn't be created\n", __func__, 0);
		return -1;
	}
	int chnType = sync_client_type_of_index(index);
	// An empty body may come with a null buffer, but size 16 with a null buffer is refused. These
	// refusals are not logged.
	if (chnType < 0 || size < 0 || size > VOV_SYNC_MSG_MAX_BODY || (size > 0 && !buf))
		return -1;
	const ProcEntry *entry = entry_of(code);
	if (!entry) {
		PROC_LOG("%s:chnType=%d, invalid msgType=%x\n", __func__, chnType, code);
		return -1;
	}
	int result = entry->function(chnType, code, buf, size);
	// fetch_add returns the count before the addition, so failures 1, 101, 201 and so on are
	// logged; a success does not reset the count. The null test comes first because rows without a
	// counter have nothing to increment. Relaxed order is enough since no other data depends on
	// the counter.
	if (result < 0 && (!entry->failures ||
	                   entry->failures->fetch_add(1, std::memory_order_relaxed) % 100 == 0))
		PROC_LOG("%s:%s(chnType=%d, msgType=%x) failed\n", __func__, entry->name, chnType,
		         code);
	return result;
}
