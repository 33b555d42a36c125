// Local playback of live PCM frames and of raw PCM files on audio output device 0, channel 0.
#include "qv_audio.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stop_token>
#include <string>

#include "app/playback_threads.h"
#include "app/qv_audio_internal.h"
#include "platform/process_long.h"
#include "vov_audio.h"

namespace qv {

namespace {

constexpr int kFileOutDevice = 0;
constexpr int kFileOutChannel = 0;
// 20 ms of 16-bit mono at 16000 Hz.
constexpr size_t kChunkBytes = 640;
// A new file waits at most this long for the one playing to end, then plays alongside it.
constexpr auto kWaitForEarlierFile = std::chrono::seconds(5);

// Files playing now: raised before a playback thread starts, lowered as it ends.
struct Playback {
	std::atomic<int> playing{0};
	std::mutex mutex;
	std::condition_variable ended;

	void finish()
	{
		{
			std::lock_guard lock(mutex);
			playing.fetch_sub(1);
		}
		ended.notify_all();
	}
};

Playback &playback()
{
	static plat::NeverDestroyed<Playback> state;
	return *state;
}

int send_frame(void *pcm, int32_t length)
{
	VOVAudioPcmFrame frame{};
	frame.virAddr = pcm;
	frame.len = length;
	std::lock_guard lock(audio_output_lock());
	return VOV_AO_SendFrame(kFileOutDevice, kFileOutChannel, &frame, 0);
}

// Drops what audio output has queued. Needs no output lock: the sender's period buffer stays as
// it is.
void clear_output()
{
	if (VOV_AO_ClearChnBuf(kFileOutDevice, kFileOutChannel) != 0)
		std::puts("VOV_AO_ClearChnBuf error");
}

using File = std::unique_ptr<FILE, int (*)(FILE *)>;

void play_file(plat::StoppableThread &self, const std::string &path)
{
	File file(std::fopen(path.c_str(), "rb"), std::fclose);
	if (!file) {
		std::printf("[ERROR] %s: fopen %s failed\n", "auido_play_proc", path.c_str());
		return;
	}
	{
		std::lock_guard lock(audio_output_lock());
		clear_output();
	}
	// A send or flush waits for room that only playing makes, and a device that takes no data
	// makes none: a stop drops the file's queued periods, which gives the wait its room, so the
	// file ends after the chunk in progress whatever the device does.
	const std::stop_callback drop_queued(self.stop_token(), clear_output);
	std::array<unsigned char, kChunkBytes> chunk;
	// A final partial chunk is not played.
	while (!self.stop_requested() &&
	       std::fread(chunk.data(), 1, chunk.size(), file.get()) == chunk.size()) {
		if (send_frame(chunk.data(), static_cast<int32_t>(chunk.size())) != 0) {
			std::puts("send Frame Data error");
			break;
		}
	}
	// What sits in the pre-buffer is played now rather than cleared by the next file; a
	// stopped file is not played on.
	if (self.stop_requested())
		return;
	std::lock_guard lock(audio_output_lock());
	if (VOV_AO_FlushChnBuf(kFileOutDevice, kFileOutChannel) != 0)
		std::puts("VOV_AO_FlushChnBuf error");
}

void auido_play_proc(plat::StoppableThread &self, const std::string &path)
{
	play_file(self, path);
	playback().finish();
}

} // namespace

std::mutex &audio_output_lock()
{
	static plat::NeverDestroyed<std::mutex> lock;
	return *lock;
}

void qv_playback_wait_idle()
{
	Playback &state = playback();
	std::unique_lock lock(state.mutex);
	state.ended.wait(lock, [&] { return state.playing.load() == 0; });
}

} // namespace qv

using namespace qv;

extern "C" {

void Qv_AudioPlayFrame(void *pcm, int32_t length)
{
	if (playback().playing.load() > 0) {
		std::puts("is playing audio file, discard current frame");
		return;
	}
	if (send_frame(pcm, length) != 0)
		std::puts("send Frame Data error");
}

int Qv_AudioPlayFile(const char *path)
{
	if (!path)
		return EINVAL;
	Playback &state = playback();
	std::string own_path(path);
	{
		std::unique_lock lock(state.mutex);
		state.ended.wait_for(lock, kWaitForEarlierFile,
		                     [&] { return state.playing.load() == 0; });
		state.playing.fetch_add(1);
	}
	const int error =
	        playback_thread_start([path = std::move(own_path)](plat::StoppableThread &self) {
		        auido_play_proc(self, path);
	        });
	if (error) {
		state.finish();
		std::printf("pthread_create clientGetAudioOut failed:%s\n", std::strerror(error));
	}
	return error;
}

int Qv_AudioPlaySetVolume(int volume)
{
	if (VOV_AO_SetVol(kFileOutDevice, kFileOutChannel, volume) != 0) {
		std::puts("Audio Play set volume failed");
		return -1;
	}
	int got = 0;
	if (VOV_AO_GetVol(kFileOutDevice, kFileOutChannel, &got) != 0) {
		std::puts("Audio Play get volume failed");
		return -1;
	}
	std::printf("Audio Out GetVol vol:%d\n", got);
	return 0;
}

} // extern "C"
