/*
 * Checks how _audio_set_volume scales samples by a gain. Hand-worked cases come first: rounding,
 * limiting, odd lengths and other sample widths. Exhaustive runs over all 16-bit values follow,
 * comparing the integer shortcut and then the whole call with scale_sample_reference, which serves
 * as the standard for both.
 */
#include "src/vov/audio/audio_common.h"
#include "src/vov/audio/volume_law.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

struct ScaleCase {
	int16_t in;
	double gain;
	int16_t out;
};

class ScaleSample : public testing::TestWithParam<ScaleCase> {};

TEST_P(ScaleSample, TruncatesTowardZeroAndLimitsSymmetrically)
{
	int16_t in = GetParam().in;
	// A filler that no case expects, so a sample left unwritten fails the test.
	int16_t out = 0x5555;
	_audio_set_volume(&in, &out, 2, 16, GetParam().gain);
	EXPECT_EQ(out, GetParam().out);
}

// 20000 x 2 = 40000 is limited to 32767, and the negative side stops at -32767, even for -32768 at
// unity gain. 1001 x 0.5 = 500.5 becomes 500 and its negative -500; 3 x 31.62 = 94.86 becomes 94.
INSTANTIATE_TEST_SUITE_P(Table, ScaleSample,
                         testing::Values(ScaleCase{20000, 2.0, 32767},
                                         ScaleCase{-20000, 2.0, -32767}, ScaleCase{1001, 0.5, 500},
                                         ScaleCase{-1001, 0.5, -500},
                                         ScaleCase{-32768, 1.0, -32767},
                                         ScaleCase{32767, 1.0, 32767}, ScaleCase{12345, 0.0, 0},
                                         ScaleCase{3, 31.62, 94}));

TEST(AudioSetVolume, OddLengthLeavesTheLastDestinationByteAlone)
{
	const unsigned char in[5] = {0x10, 0x00, 0x20, 0x00, 0x7f};
	unsigned char out[5] = {0, 0, 0, 0, 0xee};
	// The length is in bytes: 5 holds two whole samples and one stray byte, which must not be
	// written.
	_audio_set_volume(in, out, 5, 16, 2.0);
	EXPECT_EQ(out[0], 0x20);
	EXPECT_EQ(out[2], 0x40);
	EXPECT_EQ(out[4], 0xee);
}

TEST(AudioSetVolume, EightBitKeepsTheLowByteAndOtherWidthsWriteNothing)
{
	const unsigned char in[2] = {200, 3};
	unsigned char out[2] = {0, 0};
	_audio_set_volume(in, out, 2, 8, 2.0);
	// 8-bit samples wrap instead of being limited: 200 x 2 = 400 leaves 144.
	EXPECT_EQ(out[0], 400 & 0xff);
	EXPECT_EQ(out[1], 6);
	unsigned char untouched[2] = {9, 9};
	_audio_set_volume(in, untouched, 2, 24, 2.0);
	EXPECT_EQ(untouched[0], 9);
	EXPECT_EQ(untouched[1], 9);
}

} // namespace

namespace {

// Every 16-bit sample, in order.
std::vector<int16_t> every_sample()
{
	std::vector<int16_t> samples;
	// The counter is an int because a 16-bit one could never pass 32767 to end the loop.
	for (int s = -32768; s <= 32767; s++)
		samples.push_back(static_cast<int16_t>(s));
	return samples;
}

// The integer path stands in for the double-precision one only where it gives the same bits:
// every sample, at every gain the volume law and the ramps set.
TEST(VolumeScaling, IntegerPathEqualsTheReferenceForEveryLawGainAndSample)
{
	for (int volume = vov::audio::kSilentVolume; volume <= vov::audio::kMaxVolume; volume++) {
		double gain = vov::audio::volume_gain(volume);
		auto multiplier = vov::audio::integer_multiplier(gain);
		ASSERT_TRUE(multiplier) << volume;
		// Mismatches are counted and checked once per volume, so a fault gives one message and not
		// up to 65536.
		int mismatches = 0;
		for (int s = -32768; s <= 32767; s++) {
			auto sample = static_cast<int16_t>(s);
			mismatches += vov::audio::scale_sample_integer(sample, *multiplier) !=
			              vov::audio::scale_sample_reference(sample, gain);
		}
		EXPECT_EQ(mismatches, 0) << "volume " << volume;
	}
}

TEST(VolumeScaling, EveryPathOfTheCallMatchesTheReference)
{
	auto input = every_sample();
	// Silence, unity (a copy that still maps -32768 to -32767), a law gain, and gains of no
	// volume, which keep the double path.
	for (double gain : {0.0, 1.0, vov::audio::volume_gain(54), 0.7, 2.5, 1e-9}) {
		// First pins down which gains have an integer multiplier, so that the comparison below is
		// known to cover both paths.
		EXPECT_EQ(vov::audio::integer_multiplier(gain).has_value(),
		          gain == vov::audio::volume_gain(54) || gain == 1.0)
		        << gain;
		std::vector<int16_t> output(input.size());
		_audio_set_volume(input.data(), output.data(), static_cast<int>(input.size() * 2),
		                  16, gain);
		int mismatches = 0;
		for (size_t i = 0; i < input.size(); i++)
			mismatches +=
			        output[i] != vov::audio::scale_sample_reference(input[i], gain);
		EXPECT_EQ(mismatches, 0) << gain;
	}
}

} // namespace
