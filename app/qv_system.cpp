// Start-up and shut-down of the client library.
#include "qv_system.h"

#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/callback_scope.h"
#include "app/client_thread.h"
#include "app/frame_channel.h"
#include "app/playback_threads.h"
#include "app/qv_audio_internal.h"
#include "app/qv_person_internal.h"
#include "app/qv_system_internal.h"
#include "app/qv_video_internal.h"
#include "app/shut_down_turn.h"
#include "app/wifi/wifi_receiver.h"
#include "app/wifi/wifi_reply_state.h"
#include "vov_sync.h"

namespace qv {

namespace {

// Channel 0 belongs to the system thread; the video streams use channels 1 and 2.
constexpr int kSystemThreadChannel = 0;

// The system thread has nothing to do but exist while the client library runs.
void clientSystem(plat::StoppableThread &self, int chnId)
{
	std::printf("%s:chnId=%d\n", "clientSystem", chnId);
	while (self.sleep_for(std::chrono::seconds(1))) {
	}
}

// Stops every thread of the library; from a callback only asks them.
void stop_library_threads()
{
	hichannel_stop();
	// Joining a thread from a callback running on it would never return, so this stop, too, only
	// asks in that case.
	stop_unless_in_callback(client_thread(kSystemThreadChannel));
	qv_person_detect_shutdown();
	qv_video_shutdown();
	qv_microphone_shutdown();
}

// What no thread of the library may outlive: audio output, the channels, the client.
void release_library()
{
	playback_threads_stop();
	Qv_AudioPlayDeinit();
	VOV_Sync_Client_ChannelDestroy(kSystemThreadChannel);
	VOV_Sync_Client_ChannelDestroy(kFrameChannel);
	VOV_Sync_Client_Destory();
}

} // namespace

// Completes a shut-down that a callback of this thread began. take_deferred answers true on that
// thread alone, and once, so other threads that end meanwhile leave at the first test.
void qv_system_thread_ends()
{
	if (!shut_down_turn().take_deferred())
		return;
	// The callback's own pass could only ask the threads to stop. With the body over, this second
	// pass can wait for them, which must happen before their channels are released.
	stop_library_threads();
	release_library();
	shut_down_turn().finish();
}

} // namespace qv

using namespace qv;

extern "C" {

int Qv_SystemInit(void)
{
	hichannel_reply_state_clear();
	hichannel_start();

	if (VOV_Sync_Client_Create() != 0)
		std::printf("VOV_Sync_Create(%d) client failed\n", 1);
	if (VOV_Sync_Client_ChannelCreate(kSystemThreadChannel, kSystemThreadChannel, nullptr,
	                                  nullptr) != 0) {
		std::printf("VOV_Sync_Client_ChannelCreate(%d) failed\n", kSystemThreadChannel);
		VOV_Sync_Client_Destory();
		return -1;
	}
	const int error = client_thread(kSystemThreadChannel)
	                          .start("clientSystem", [](plat::StoppableThread &self) {
		                          clientSystem(self, kSystemThreadChannel);
	                          });
	// Each failure up to here undoes the earlier steps in reverse: the channel goes before the
	// client that carries it.
	if (error) {
		std::printf("pthread_create clientGetSystem failed:%s\n", std::strerror(error));
		VOV_Sync_Client_ChannelDestroy(kSystemThreadChannel);
		VOV_Sync_Client_Destory();
		return -1;
	}
	std::puts("Create System success");

	Qv_AudioPlayInit();
	if (VOV_Sync_Client_ChannelCreate(kFrameChannel, kFrameChannel, nullptr, nullptr) != 0) {
		std::printf("VOV_Sync_Client_ChannelCreate(%d) failed\n", kFrameChannel);
		return -1;
	}
	return 0;
}

void Qv_SystemDeinit(void)
{
	// From outside, take blocks while another shut-down runs, so a role of none then means the
	// library is already down.
	const ShutDownTurn::Role role = shut_down_turn().take();
	if (role == ShutDownTurn::Role::none) {
		if (in_callback())
			stop_library_threads();
		return;
	}
	stop_library_threads();
	// The calling thread is still inside its body and may yet use its channel, so the release is
	// left to qv_system_thread_ends. The turn stays taken until then, and outside callers keep
	// waiting.
	if (role == ShutDownTurn::Role::run_at_thread_end)
		return;
	release_library();
	// Comes after the release because it wakes callers that will treat the library as gone.
	shut_down_turn().finish();
}

} // extern "C"
