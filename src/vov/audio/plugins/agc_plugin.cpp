// libagc.so: an automatic gain control working in place on blocks of any length.
//
// For each block the control measures the peak magnitude and aims the gain at bringing that peak
// to the target level (targetLevelDbfs below full scale), never adding more than
// compressionGaindB:
//   - attack: a gain above the aim drops to it at once, so that a block's peak never exceeds the
//     target;
//   - release: a gain below the aim rises by at most 0.5 dB per block (50 dB/s with 10-ms
//     blocks), so that a quiet passage is brought up smoothly;
//   - blocks whose peak is below -60 dBFS keep the gain unchanged, so that silence and noise
//     are not pumped up;
//   - the limiter (limiterEnable) clamps any sample still beyond the target level; without it
//     samples are clamped at full scale. Either clamp sets the saturation warning.
// The level arguments pass through unchanged: this control has no analogue stage.
//
// Test controls: the counters below can be read through dlsym; ZERCAM_AGC_FAIL=create, config or
// process makes that call fail. Built with ZERCAM_AGC_WITHOUT_GET_CONFIG, the library lacks
// audio_process_agc_get_config.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "src/vov/audio/audio_plugin_api.h"
#include "src/vov/audio/plugins/plugin_faults.h"

extern "C" {
std::atomic<int> zercam_agc_process_calls{0};
std::atomic<int> zercam_agc_last_samples{0};
std::atomic<int> zercam_agc_live_instances{0};
}

namespace {

constexpr double kFullScale = 32767.0;
constexpr double kNoiseFloor = kFullScale / 1000.0; // -60 dBFS
constexpr double kReleaseStepDb = 0.5;

struct GainControl {
	bool configured = false;
	double target = kFullScale;
	double max_gain = 1.0;
	bool limiter = true;
	double gain = 1.0;
	AgcConfig config{};
};

double from_db(double db)
{
	return std::pow(10.0, db / 20.0);
}

bool supported_rate(int32_t samplerate)
{
	return samplerate == 8000 || samplerate == 16000 || samplerate == 32000 ||
	       samplerate == 48000;
}

// The gain for the next block, from the block's peak magnitude.
double next_gain(const GainControl &agc, double peak)
{
	if (peak < kNoiseFloor)
		return agc.gain;
	double aim = std::min(agc.max_gain, agc.target / peak);
	if (aim <= agc.gain)
		return aim;
	return std::min(aim, agc.gain * from_db(kReleaseStepDb));
}

} // namespace

extern "C" {

void *audio_process_agc_create(void)
{
	if (zercam::plugins::fails("ZERCAM_AGC_FAIL", "create"))
		return nullptr;
	zercam_agc_live_instances++;
	return std::make_unique<GainControl>().release();
}

int audio_process_agc_set_config(void *agc, int32_t min_level, int32_t max_level, int16_t mode,
                                 int32_t samplerate, AgcConfig config)
{
	if (zercam::plugins::fails("ZERCAM_AGC_FAIL", "config"))
		return -1;
	if (!agc || min_level < 0 || max_level <= min_level || mode < 0 || mode > 3 ||
	    !supported_rate(samplerate) || config.targetLevelDbfs < 0 ||
	    config.targetLevelDbfs > 31 || config.compressionGaindB < 0 ||
	    config.compressionGaindB > 90)
		return -1;
	auto *control = static_cast<GainControl *>(agc);
	control->config = config;
	control->target = kFullScale * from_db(-config.targetLevelDbfs);
	control->max_gain = from_db(config.compressionGaindB);
	control->limiter = config.limiterEnable != 0;
	control->gain = 1.0;
	control->configured = true;
	return 0;
}

#ifndef ZERCAM_AGC_WITHOUT_GET_CONFIG
int audio_process_agc_get_config(void *agc, AgcConfig *config)
{
	auto *control = static_cast<GainControl *>(agc);
	if (!control || !control->configured || !config)
		return -1;
	*config = control->config;
	return 0;
}
#endif

int audio_process_agc_process(void *agc, const int16_t *const *in, int16_t bands, int16_t samples,
                              int16_t *const *out, int32_t in_level, int32_t *out_level, int16_t,
                              uint8_t *saturation_warning)
{
	zercam_agc_process_calls++;
	zercam_agc_last_samples = samples;
	if (zercam::plugins::fails("ZERCAM_AGC_FAIL", "process"))
		return -1;
	auto *control = static_cast<GainControl *>(agc);
	if (!control || !control->configured || bands != 1 || samples <= 0 || !in || !in[0] ||
	    !out || !out[0])
		return -1;
	double peak = 0.0;
	for (int16_t i = 0; i < samples; i++)
		peak = std::max(peak, std::fabs(static_cast<double>(in[0][i])));
	control->gain = next_gain(*control, peak);

	double limit = control->limiter ? control->target : kFullScale;
	bool clamped = false;
	for (int16_t i = 0; i < samples; i++) {
		double value = in[0][i] * control->gain;
		if (std::fabs(value) > limit) {
			value = std::copysign(limit, value);
			clamped = true;
		}
		out[0][i] = static_cast<int16_t>(std::lround(value));
	}
	if (saturation_warning)
		*saturation_warning = clamped ? 1 : 0;
	if (out_level)
		*out_level = in_level;
	return 0;
}

void audio_process_agc_free(void *agc)
{
	if (!agc)
		return;
	std::unique_ptr<GainControl> release(static_cast<GainControl *>(agc));
	zercam_agc_live_instances--;
}

} // extern "C"
