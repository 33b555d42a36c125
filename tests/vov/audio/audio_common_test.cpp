#include "src/vov/audio/audio_common.h"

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
	int16_t out = 0x5555;
	_audio_set_volume(&in, &out, 2, 16, GetParam().gain);
	EXPECT_EQ(out, GetParam().out);
}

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
	EXPECT_EQ(out[0], 400 & 0xff);
	EXPECT_EQ(out[1], 6);
	unsigned char untouched[2] = {9, 9};
	_audio_set_volume(in, untouched, 2, 24, 2.0);
	EXPECT_EQ(untouched[0], 9);
	EXPECT_EQ(untouched[1], 9);
}

} // namespace
