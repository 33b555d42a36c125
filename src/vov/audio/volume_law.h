// The volume law of audio output and the scaling of 16-bit samples by a gain (defined in
// volume_law.cpp). Every gain the law and the soft-mute ramps produce is scaled in integer
// arithmetic, bit for bit as the double-precision reference does it; any other gain takes the
// reference itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vov::audio {

// Volumes in 0.5-dB units: 60 is 0 dB, 120 is +30 dB, -30 and below is silence.
constexpr int kSilentVolume = -30;
constexpr int kUnityVolume = 60;
constexpr int kMaxVolume = 120;

// 10 ^ ((volume x 0.5 - 30) / 20), in double precision.
double volume_gain(int volume);

// The reference scaling of one sample: truncated toward zero, limited to -32767..32767.
int16_t scale_sample_reference(int16_t sample, double gain);
// The integer path: the multiplier for GAIN when GAIN is one the volume law gives for a volume
// of -30..120 (the gains the volume calls and the ramps set); none for any other gain.
std::optional<int64_t> integer_multiplier(double gain);
int16_t scale_sample_integer(int16_t sample, int64_t multiplier);

// Scales COUNT little-endian 16-bit samples from IN to OUT (either may be unaligned).
void scale_samples(const unsigned char *in, unsigned char *out, size_t count, double gain);

} // namespace vov::audio
