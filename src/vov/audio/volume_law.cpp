#include "src/vov/audio/volume_law.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace vov::audio {

namespace {

// The integer path multiplies by the gain in 40 fractional bits, rounded up: the product stays
// below 2^60 for every sample and the largest gain, and the rounding error (below 2^-25 of a
// step for any sample) never moves a result across a whole number for the gains of the table,
// which a test checks against the reference over every sample.
constexpr int kFractionBits = 40;
constexpr int kLimit = 32767;

struct IntegerGain {
	double gain;
	int64_t multiplier;
};

constexpr size_t kLawGains = kMaxVolume - kSilentVolume + 1;

const std::array<IntegerGain, kLawGains> &law_gains()
{
	static const auto table = [] {
		std::array<IntegerGain, kLawGains> gains{};
		for (int volume = kSilentVolume; volume <= kMaxVolume; volume++) {
			double gain = volume_gain(volume);
			gains[static_cast<size_t>(volume - kSilentVolume)] = {
			        gain,
			        static_cast<int64_t>(std::ceil(std::ldexp(gain, kFractionBits)))};
		}
		std::sort(
		        gains.begin(), gains.end(),
		        [](const IntegerGain &a, const IntegerGain &b) { return a.gain < b.gain; });
		return gains;
	}();
	return table;
}

int16_t load(const unsigned char *at)
{
	int16_t sample;
	std::memcpy(&sample, at, sizeof sample);
	return sample;
}

void store(unsigned char *at, int16_t sample)
{
	std::memcpy(at, &sample, sizeof sample);
}

} // namespace

double volume_gain(int volume)
{
	return std::pow(10.0, (volume * 0.5 - 30) / 20);
}

int16_t scale_sample_reference(int16_t sample, double gain)
{
	// Limiting before the conversion gives the same result as truncating first, since the
	// limits are whole numbers; the conversion itself truncates toward zero. -32768 is never
	// written, so that a scaled signal stays symmetric.
	return static_cast<int16_t>(std::clamp(sample * gain, -double{kLimit}, double{kLimit}));
}

std::optional<int64_t> integer_multiplier(double gain)
{
	const auto &gains = law_gains();
	auto found = std::lower_bound(
	        gains.begin(), gains.end(), gain,
	        [](const IntegerGain &entry, double value) { return entry.gain < value; });
	if (found == gains.end() || found->gain != gain)
		return std::nullopt;
	return found->multiplier;
}

int16_t scale_sample_integer(int16_t sample, int64_t multiplier)
{
	int64_t magnitude = sample < 0 ? -int64_t{sample} : int64_t{sample};
	magnitude = std::min<int64_t>((magnitude * multiplier) >> kFractionBits, kLimit);
	return static_cast<int16_t>(sample < 0 ? -magnitude : magnitude);
}

void scale_samples(const unsigned char *in, unsigned char *out, size_t count, double gain)
{
	if (gain == 1.0) {
		for (size_t i = 0; i < count; i++)
			store(out + 2 * i, std::max<int16_t>(load(in + 2 * i), -kLimit));
	} else if (gain == 0.0) {
		std::memset(out, 0, 2 * count);
	} else if (auto multiplier = integer_multiplier(gain)) {
		for (size_t i = 0; i < count; i++)
			store(out + 2 * i, scale_sample_integer(load(in + 2 * i), *multiplier));
	} else {
		for (size_t i = 0; i < count; i++)
			store(out + 2 * i, scale_sample_reference(load(in + 2 * i), gain));
	}
}

} // namespace vov::audio
