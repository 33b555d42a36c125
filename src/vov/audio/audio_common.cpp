/*
 * Multiplies PCM samples by a gain with arithmetic chosen by sample width; a width other than 8 or
 * 16 bits is logged and leaves the destination unwritten.
 */
#include "src/vov/audio/audio_common.h"

#include <cmath>
#include <cstdint>

#include "src/vov/audio/volume_law.h"
#include "vov_log.h"

namespace {

constexpr const char *kTag = "audio_common";

} // namespace

void _audio_set_volume(const void *src, void *dst, int len, int bits, double gain)
{
	auto *in = static_cast<const unsigned char *>(src);
	auto *out = static_cast<unsigned char *>(dst);
	if (bits == 16) {
		if (len > 1)
			vov::audio::scale_samples(in, out, static_cast<size_t>(len / 2), gain);
	} else if (bits == 8) {
		for (int i = 0; i < len; i++) {
			double scaled = std::trunc(in[i] * gain);
			// Wraps rather than limits: 200 at gain 1.5 gives 300, stored as 44.
			out[i] = static_cast<unsigned char>(static_cast<int64_t>(scaled) & 0xff);
		}
	} else {
		VOV_LOG(VOV_LOG_ERROR, kTag, "error pcmbit \n");
	}
}
