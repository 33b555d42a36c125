// A channel's stream thread and early-release thread, from its creation to its destruction.
#include <chrono>
#include <cstdio>
#include <string>

#include "src/vov/video/encoder/encoder_channel.h"

namespace vov::encoder {

namespace {

constexpr auto kUnregisteredPause = std::chrono::milliseconds(20);

// Takes each finished stream from the library into the ring until the library's queues end.
void update_frmstrm(EncChannel *chn, plat::StoppableThread &self)
{
	while (!self.stop_requested()) {
		if (!chn->registered.load()) {
			if (!self.sleep_for(kUnregisteredPause))
				return;
			continue;
		}
		if (update_one_frmstrm(chn) < 0)
			return;
	}
}

// Wakes once per submission handed to it; a stop is a request and one more post.
void release_frame_thread(EncChannel *chn, plat::StoppableThread &self)
{
	while (release_frame_step(chn, self)) {
	}
}

// The kernel keeps 15 characters of a thread's name.
std::string thread_name(const char *what, const EncChannel *chn)
{
	char name[16];
	std::snprintf(name, sizeof(name), "ENC(%d)-%s", chn->index.load(), what);
	return name;
}

} // namespace

int enc_start_channel_threads(EncChannel *chn)
{
	switch (chn->workers.start(
	        thread_name("release_frame_thread", chn),
	        [chn](plat::StoppableThread &self) { release_frame_thread(chn, self); },
	        thread_name("update_frmstrm", chn),
	        [chn](plat::StoppableThread &self) { update_frmstrm(chn, self); })) {
	case ChannelWorkers::StartResult::started:
		return 0;
	case ChannelWorkers::StartResult::no_release_thread:
		ENC_LOG(VOV_LOG_ERROR, "pthread_create release_frame_thread failed\n");
		return -1;
	case ChannelWorkers::StartResult::no_update_thread:
		ENC_LOG(VOV_LOG_ERROR, "pthread_create update_frmstrm failed\n");
		return -1;
	}
	return -1;
}

} // namespace vov::encoder
