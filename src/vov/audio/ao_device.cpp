#include <cerrno>
#include <mutex>

#include "platform/process_long.h"
#include "platform/sound_requests.h"
#include "src/vov/audio/ao_log.h"
#include "src/vov/audio/ao_ops.h"
#include "src/vov/audio/ao_play_thread.h"
#include "src/vov/audio/ao_processing.h"
#include "src/vov/audio/ao_state.h"

namespace vov::audio {

namespace {

using namespace plat::sound;

// Sends the stream's set-up requests; false after a refusal that fails the device start.
bool configure_stream(AoDevice &dev)
{
	if (dev.attr.samplerate != 0) {
		int rate = static_cast<int>(dev.attr.samplerate);
		if (dev.stream.request(SNDCTL_DSP_SPEED, &rate) < 0) {
			AO_LOG(VOV_LOG_ERROR, "ao set play samplerate error!!\n");
			return false;
		}
	}
	int channels = static_cast<int>(dev.attr.soundmode);
	if (dev.stream.request(SNDCTL_DSP_CHANNELS, &channels) < 0)
		AO_LOG(VOV_LOG_ERROR, "Ao Device set channel count error.\n");
	else
		dev.attr.soundmode = static_cast<uint32_t>(channels);
	int format = kFormatS16Le;
	if (dev.stream.request(SNDCTL_DSP_SETFMT, &format) < 0) {
		AO_LOG(VOV_LOG_ERROR, "Ao Device set SNDCTL_DSP_SETFMT error.\n");
		return false;
	}
	if (dev.stream.request_value(SNDCTL_EXT_ENABLE_STREAM, 1) < 0) {
		AO_LOG(VOV_LOG_ERROR, "Ao Device set SNDCTL_EXT_ENABLE_STREAM error.\n");
		return false;
	}
	return true;
}

// Opens and configures the stream and starts the play thread. On failure nothing is left behind:
// the stream is disabled again if it was enabled, the descriptor is closed and no thread runs.
int start_device(AoModule &m, int id)
{
	AoDevice &dev = m.dev;
	dev.id = id;
	if (!dev.stream.open()) {
		AO_LOG(VOV_LOG_ERROR, "open %s error\n", "/dev/dsp");
		return -1;
	}
	if (!configure_stream(dev)) {
		dev.stream.close();
		return -1;
	}
	{
		std::lock_guard lock(m.global);
		dev.player_running = true;
	}
	if (int error = dev.play_thread.start(
	            "ao-_ao_play_thread", [](plat::StoppableThread &) { play_thread_main(); })) {
		AO_LOG(VOV_LOG_ERROR, "start audio device thread error\n");
		{
			std::lock_guard lock(m.global);
			dev.player_running = false;
		}
		dev.stream.request_value(SNDCTL_EXT_DISABLE_STREAM, 1);
		dev.stream.close();
		// The caller of VOV_AO_Enable finds the system's reason in errno.
		errno = error;
		return -1;
	}
	return 0;
}

// Stops the channel, the play thread and the stream, so that a later start begins afresh. The
// flag is cleared under the global lock so that the play thread cannot miss the wake-up. Called
// with the lifecycle lock held.
void stop_device(AoModule &m)
{
	AoDevice &dev = m.dev;
	if (channel_enabled()) {
		AO_LOG(VOV_LOG_INFO, AO_CHN_DISABLE, dev.id, 0);
		stop_channel_locked();
		AO_LOG(VOV_LOG_INFO, AO_CHN_DISABLE_EXIT, dev.id, 0);
	}
	{
		std::lock_guard lock(m.global);
		dev.enabled = 0;
		m.play_cond.notify_all();
		m.send_cond.notify_all();
	}
	dev.play_thread.stop();
	if (dev.stream.request_value(SNDCTL_EXT_DISABLE_STREAM, 1) < 0)
		AO_LOG(VOV_LOG_ERROR, "Ao Device set SNDCTL_EXT_DISABLE_STREAM error.\n");
	dev.stream.close();
}

// A program that ends without disabling the device still stops its threads, while the platform
// layer they write through still exists.
void stop_at_exit()
{
	auto &m = ao();
	m.ramp.stop();
	std::lock_guard lifecycle(m.lifecycle);
	if (device_enabled())
		stop_device(m);
}

} // namespace

AoModule &ao()
{
	static plat::NeverDestroyed<AoModule> module;
	static const bool stop_registered =
	        (plat::at_process_exit(plat::ExitStage::audio_output, stop_at_exit), true);
	(void)stop_registered;
	return *module;
}

bool device_enabled()
{
	auto &m = ao();
	std::lock_guard lock(m.global);
	return m.dev.enabled != 0;
}

int device_enable(int id)
{
	auto &m = ao();
	std::lock_guard lifecycle(m.lifecycle);
	{
		std::lock_guard lock(m.global);
		if (m.dev.enabled) {
			AO_LOG(VOV_LOG_ERROR, "Audio Device is already enabled.\n");
			return 0;
		}
		m.dev.enabled = 1;
	}
	if (start_device(m, id) != 0) {
		{
			std::lock_guard lock(m.global);
			m.dev.enabled = 0;
		}
		AO_LOG(VOV_LOG_ERROR, "__ao_dev_init failed.\n");
		return -1;
	}
	return 0;
}

int device_disable()
{
	auto &m = ao();
	std::lock_guard lifecycle(m.lifecycle);
	if (!device_enabled()) {
		AO_LOG(VOV_LOG_ERROR, "ao Device is already Disabled.\n");
		return 0;
	}
	stop_device(m);
	unload_processing_libraries();
	return 0;
}

} // namespace vov::audio
