/*
 * Turns volume, mute and fade requests into the single gain factor the sender reads from the
 * output channel. Plain volume and mute calls store that factor at once, while the soft ones hand
 * a stepping function to the module's ramp, whose thread changes it gradually. The gain of the
 * last set volume is remembered separately, so that a plain unmute can return to it. Hardware gain
 * takes another path, as a request to the driver.
 */
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/sound_requests.h"
#include "src/vov/audio/ao_log.h"
#include "src/vov/audio/ao_ops.h"
#include "src/vov/audio/ao_state.h"
#include "src/vov/audio/gain_ramp.h"
#include "src/vov/audio/volume_law.h"

namespace vov::audio {

namespace {

using namespace std::chrono_literals;

constexpr int kRampStep = 3;
constexpr auto kRampInterval = 150ms;

// The gain a set volume stands for: -30 and below is silence.
double set_volume_gain(int volume)
{
	return volume <= kSilentVolume ? 0.0 : volume_gain(volume);
}

// Steps the gain down from the current volume, 1.5 dB every 150 ms, then silences it.
void ramp_down(GainRamp::Steps &steps)
{
	AoChannel &chn = ao().dev.chn;
	// From volume 10 the steps are 10, 7 and so on to -29: 14 steps, about 2.1 s. A stop in
	// between leaves the gain at the step reached.
	for (int v = chn.volume; v >= kSilentVolume + 1; v -= kRampStep) {
		chn.gain = volume_gain(v);
		if (!steps.sleep(kRampInterval))
			return;
	}
	chn.gain = 0.0;
}

// Steps the gain up from silence to the current volume, 1.5 dB every 150 ms.
void ramp_up(GainRamp::Steps &steps)
{
	AoChannel &chn = ao().dev.chn;
	if (chn.volume > kSilentVolume) {
		for (int v = kSilentVolume; v < chn.volume; v += kRampStep) {
			chn.gain = volume_gain(v);
			if (!steps.sleep(kRampInterval))
				return;
		}
	}
	// The last step can fall short of the volume (9 for a volume of 10), so the exact gain is set
	// at the end.
	chn.gain = set_volume_gain(chn.volume);
}

} // namespace

int set_volume(int volume)
{
	AO_LOG(VOV_LOG_INFO, "AO Set Vol: %d\n", volume);
	volume = std::clamp(volume, kSilentVolume, kMaxVolume);
	double gain = set_volume_gain(volume);
	AoChannel &chn = ao().dev.chn;
	// Held over all three stores, so that two concurrent calls can't leave one's volume with the
	// other's gain.
	std::lock_guard lock(chn.volume_lock);
	chn.gain = gain;
	chn.volume = volume;
	chn.saved_gain = gain;
	return 0;
}

int get_volume(int &volume)
{
	AoChannel &chn = ao().dev.chn;
	{
		std::lock_guard lock(chn.volume_lock);
		volume = chn.volume;
	}
	AO_LOG(VOV_LOG_INFO, "AO Get Vol: %d\n", volume);
	return 0;
}

int set_mute(int mute)
{
	AoChannel &chn = ao().dev.chn;
	if (mute != 0 && mute != 1) {
		AO_LOG(VOV_LOG_ERROR, "Invalid AO Mute Value.\n");
		return -1;
	}
	chn.gain = mute ? 0.0 : chn.saved_gain.load();
	chn.muted = mute;
	return 0;
}

int start_soft_mute(bool mute)
{
	const char *name = mute ? "ao-_ao_play_mute_thread" : "ao-_ao_play_unmute_thread";
	// The error number comes back as the result, and errno is set from it only after logging,
	// which could overwrite it.
	if (int error = ao().ramp.start(name, mute ? ramp_down : ramp_up)) {
		AO_LOG(VOV_LOG_ERROR, "[ERROR] %s: pthread_create Ao Play failed\n",
		       mute ? "VOV_AO_Soft_Mute" : "VOV_AO_Soft_UNMute");
		// Not reported by the call; errno keeps the system's reason.
		errno = error;
	}
	return 0;
}

void stop_soft_mute()
{
	ao().ramp.stop();
}

int set_hardware_gain(int gain)
{
	auto &m = ao();
	int value = std::clamp(gain, 0, 31);
	if (m.dev.stream.request(plat::sound::SNDCTL_EXT_SET_PLAY_GAIN, &value) < 0) {
		std::printf("err: %s\n", std::strerror(errno));
		AO_LOG(VOV_LOG_ERROR, "Set ao Play Gain Error.\n");
	}
	// Clamped again from the argument because the driver may have rewritten value; 40 is kept as
	// 31.
	m.dev.chn.hardware_gain = std::clamp(gain, 0, 31);
	return 0;
}

int get_hardware_gain(int &gain)
{
	gain = ao().dev.chn.hardware_gain;
	AO_LOG(VOV_LOG_INFO, "AO Get Gain: %d\n", gain);
	return 0;
}

} // namespace vov::audio
