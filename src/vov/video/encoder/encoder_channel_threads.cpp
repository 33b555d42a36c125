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

// Wakes once per post of releaseSem; a stop is a request and one more post.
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
	if (chn->releaseThread.start(
	            thread_name("release_frame_thread", chn),
	            [chn](plat::StoppableThread &self) { release_frame_thread(chn, self); }) != 0) {
		ENC_LOG(VOV_LOG_ERROR, "pthread_create release_frame_thread failed\n");
		return -1;
	}
	if (chn->updateThread.start(
	            thread_name("update_frmstrm", chn),
	            [chn](plat::StoppableThread &self) { update_frmstrm(chn, self); }) != 0) {
		ENC_LOG(VOV_LOG_ERROR, "pthread_create update_frmstrm failed\n");
		enc_stop_channel_threads(chn);
		return -1;
	}
	return 0;
}

void enc_stop_channel_threads(EncChannel *chn)
{
	// The update thread's wake-up is the end of the library's queues, which the caller asked.
	chn->updateThread.stop();
	if (chn->releaseThread.started()) {
		chn->releaseThread.request_stop();
		chn->releaseSem.release();
		chn->releaseThread.stop();
	}
	// A post that raced the stop would wake the next creation's thread for nothing.
	while (chn->releaseSem.try_acquire()) {
	}
}

} // namespace vov::encoder
