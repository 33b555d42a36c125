#include "src/vov/audio/audio_common.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "vov_log.h"

namespace {

constexpr const char *kTag = "audio_common";

int16_t scale_sample(int16_t sample, double gain)
{
	// Limiting before the conversion gives the same result as truncating first, since the
	// limits are whole numbers; the conversion itself truncates toward zero. -32768 is never
	// written, so that a scaled signal stays symmetric.
	return static_cast<int16_t>(std::clamp(sample * gain, -32767.0, 32767.0));
}

} // namespace

void _audio_set_volume(const void *src, void *dst, int len, int bits, double gain)
{
	auto *in = static_cast<const unsigned char *>(src);
	auto *out = static_cast<unsigned char *>(dst);
	if (bits == 16) {
		int samples = len / 2;
		for (int i = 0; i < samples; i++) {
			int16_t sample;
			std::memcpy(&sample, in + 2 * i, sizeof sample);
			sample = scale_sample(sample, gain);
			std::memcpy(out + 2 * i, &sample, sizeof sample);
		}
	} else if (bits == 8) {
		for (int i = 0; i < len; i++) {
			double scaled = std::trunc(in[i] * gain);
			out[i] = static_cast<unsigned char>(static_cast<int64_t>(scaled) & 0xff);
		}
	} else {
		VOV_LOG(VOV_LOG_ERROR, kTag, "error pcmbit \n");
	}
}
