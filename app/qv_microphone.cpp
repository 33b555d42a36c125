// The microphone: audio-input frames of the media service's channel 6 handed to a callback.
#include "qv_audio.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/time.h>

#include "app/callback_scope.h"
#include "app/client_channels.h"
#include "app/client_thread.h"
#include "app/fetch_backoff.h"
#include "app/qv_audio_internal.h"
#include "app/qv_system_internal.h"
#include "app/qv_thread_arg.h"
#include "platform/process_long.h"
#include "vov_sync.h"

namespace qv {

namespace {

constexpr int kAudioInChannel = 6;
constexpr int kAudioInTimeout = 2000;
constexpr int32_t kMicrophoneGain = 26;

using AudioInArg = QvThreadArg<QvAudioInCallback>;

// Serialises the microphone's starts and the bookkeeping of its stops; its callback may take it
// through the API, so no join waits under it.
std::mutex &microphone_lock()
{
	static plat::NeverDestroyed<std::mutex> lock;
	return *lock;
}

// Wall-clock milliseconds, kept in 32 bits as the callback takes them.
int32_t arrival_time_ms()
{
	// The sum is made in 64 bits because today's seconds times 1000 overflow 32. Only the low 32
	// bits are kept, so the time wraps about every 49.7 days and can be negative: 1700000000 s
	// gives -807049216. Callers can compare times only by their wrapped difference.
	timeval now{};
	gettimeofday(&now, nullptr);
	const auto ms = static_cast<uint64_t>(now.tv_sec) * 1000 +
	                static_cast<uint64_t>(now.tv_usec) / 1000;
	return static_cast<int32_t>(static_cast<uint32_t>(ms));
}

// Sends a request that carries either one 32-bit value or, for a null pointer, no data with length
// 0. True only when the service answers 0.
bool send_plain(const AudioInArg &arg, uint32_t code, int32_t *value)
{
	return VOV_Sync_Client_Proc(arg.index, code, value, value ? sizeof *value : 0,
	                            kAudioInTimeout) == 0;
}

void clientGetAudioIn(plat::StoppableThread &self, AudioInArg arg)
{
	std::printf("%s chnId = %d, %d\r\n", "clientGetAudioIn", arg.index, arg.index);
	// Flush and start must both succeed, or the thread ends before it fetches anything. A refused
	// gain or AEC request below is only printed, and frames are fetched all the same.
	if (!send_plain(arg, VOV_SYNC_MSG_AI_FLUSHFRAME, nullptr)) {
		std::printf("%s(%d):VOV_SYNC_MSG_AI_FLUSHFRAME failed\n", __func__, __LINE__);
		return;
	}
	if (!send_plain(arg, VOV_SYNC_MSG_AI_STARTFRAME, nullptr)) {
		std::printf("%s(%d):VOV_SYNC_MSG_AI_STARTFRAME failed\n", __func__, __LINE__);
		return;
	}
	int32_t gain = kMicrophoneGain;
	if (!send_plain(arg, VOV_SYNC_MSG_AI_SETGAIN, &gain))
		std::printf("%s(%d):VOV_SYNC_MSG_AI_SETGAIN failed\n", __func__, __LINE__);
	if (!send_plain(arg, VOV_SYNC_MSG_AI_ENABLEAEC, nullptr))
		std::printf("%s(%d):VOV_SYNC_MSG_AI_ENABLEAEC, failed\n", __func__, __LINE__);

	// A stop takes effect only between passes, so a fetched frame is always released. A
	// refused fetch holds nothing: the fetcher gave back what it refused.
	FetchBackoff backoff("clientGetAudioIn", arg.index);
	while (!self.stop_requested()) {
		VOVAudioPcmFrame frame{};
		if (VOV_Sync_Client_Proc(arg.index, VOV_SYNC_MSG_AI_GETFRAME, &frame, sizeof frame,
		                         kAudioInTimeout) != 0) {
			// Going back to the loop test after the pause lets a stop end the thread even while
			// every fetch is refused.
			self.sleep_for(backoff.failed());
			continue;
		}
		backoff.succeeded();
		// The callback gets the frame's own buffer, which is released right after it returns, so
		// it must copy whatever it wants to keep. The scope closes before that release.
		if (arg.callback) {
			CallbackScope scope;
			arg.callback(arg.userArg, frame.virAddr, frame.len, arrival_time_ms());
		}
		VOV_Sync_Client_Proc(arg.index, VOV_SYNC_MSG_AI_RELEASEFRAME, &frame, sizeof frame,
		                     kAudioInTimeout);
		// Without a callback the thread fetches and releases a single frame, then ends.
		if (!arg.callback)
			return;
	}
}

} // namespace

// Hands the mutex over unlocked: holding it here while the thread is joined could deadlock with a
// callback that wants it.
void qv_microphone_shutdown()
{
	client_channel_stop(kAudioInChannel, microphone_lock());
}

} // namespace qv

using namespace qv;

extern "C" {

void Qv_AudioStreamStartMicrophone(int32_t userArg, QvAudioInCallback callback)
{
	// Runs before the lock is taken, as it is handed the same mutex, which a thread cannot lock
	// twice.
	client_channel_finish_own_stop(kAudioInChannel, microphone_lock());
	std::lock_guard lock(microphone_lock());
	// While a stop is under way the channel is not created at all; the message printed is the same
	// as for a refused creation.
	if (client_channel_stopping(kAudioInChannel) ||
	    VOV_Sync_Client_ChannelCreate(kAudioInChannel, kAudioInChannel, nullptr, nullptr) !=
	            0) {
		std::printf("VOV_Sync_Client_ChannelCreate(%d) failed\n", kAudioInChannel);
		return;
	}
	client_channel_set_created(kAudioInChannel, true);
	// The thread outlives this call, so the lambda captures its own copy of the argument.
	const AudioInArg arg{userArg, kAudioInChannel, callback};
	std::printf("%s chnId = %d, %d\r\n", __func__, kAudioInChannel, kAudioInChannel);
	const int error =
	        client_thread(kAudioInChannel)
	                .start("clientGetAudioIn", [arg](plat::StoppableThread &self) {
		                clientGetAudioIn(self, arg);
		                // Both closing calls also run when clientGetAudioIn returns early, so a
		                // thread that failed to start its frames is still accounted for.
		                client_channel_thread_ends(kAudioInChannel, microphone_lock());
		                qv_system_thread_ends();
	                });
	if (error) {
		std::printf("pthread_create clientGetAudioIn failed:%s\n", std::strerror(error));
		// No thread exists to end the channel, so the creation above is undone here.
		client_channel_destroy(kAudioInChannel);
		return;
	}
	std::puts("Create AudioIn success");
}

int Qv_AudioSetMicrophoneMute(int32_t mute)
{
	// Addresses the channel through its current route and does not take microphone_lock.
	if (VOV_Sync_Client_Proc(client_channel_route(kAudioInChannel), VOV_SYNC_MSG_AI_SETVOLMUTE,
	                         &mute, sizeof mute, kAudioInTimeout) != 0) {
		std::printf("%s(%d):VOV_SYNC_MSG_AI_SETVOLMUTE failed\n", __func__, __LINE__);
		return -1;
	}
	std::printf("AI SetMute:%d\n", mute);
	return 0;
}

} // extern "C"
