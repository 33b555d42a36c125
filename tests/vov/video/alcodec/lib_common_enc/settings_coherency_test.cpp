// Each row changes the 1080p HEVC defaults, names every line the repairs print and the fields they
// leave behind; the same rows without a stream give the same result and the same record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "src/vov/video/alcodec/lib_common_enc/settings_checks.h"
#include "tests/vov/video/alcodec/lib_common_enc/memory_stream.h"
#include "tests/vov/video/alcodec/support/settings_fixture.h"

namespace {

using zercam::test::hevc_1080p;
using zercam::test::MemoryStream;
using zercam::test::settings_for;

// AL_FOURCC puts the first character in the lowest byte: the row with the unknown format XYZW
// expects 0x575a5958 in the message.
constexpr TFourCC kSettingsCoherencyNv12 = AL_FOURCC('N', 'V', '1', '2');
constexpr TFourCC kNv16 = AL_FOURCC('N', 'V', '1', '6');
constexpr TFourCC kP010 = AL_FOURCC('P', '0', '1', '0');

// One row of the table. The function pointers take lambdas without captures, so a row can depend
// only on the records passed to it.
struct CoherencyCase {
	const char *name;
	// Builds a new record on each call, so no row sees the repairs of another.
	TEncSettings (*make)();
	// Runs before the check and makes the settings that need repair; the second argument is
	// channel 0 inside the first.
	void (*change)(TEncSettings &, TEncChanParam &);
	TFourCC fourcc;
	// The complete output in order, line ends included; an empty string demands that nothing is
	// printed.
	const char *lines;
	// -1 means that the settings cannot be repaired. Otherwise it is a count, but not of the
	// printed lines: too many B pictures prints a line and counts 0, while an 8-bit source for
	// 10-bit settings prints nothing and counts 1.
	int result;
	void (*expect)(const TEncSettings &, const TEncChanParam &);
};

// For rows where the printed lines and the result are all there is to check.
void nothing_more(const TEncSettings &, const TEncChanParam &) {}

TEncSettings avc_high_1080p()
{
	return settings_for(AL_PROFILE_AVC_HIGH, 1920, 1080);
}

TEncSettings avc_baseline_qcif()
{
	TEncSettings settings = settings_for(AL_PROFILE_AVC_BASELINE, 176, 144);
	// With the entropy mode the fixture gives, a Baseline record draws the CABAC line, as the row
	// "Baseline with CABAC and 2 B" shows. Setting 0 here keeps that line out of the level rows.
	settings.tChParam[0].eEntropyMode = 0;
	return settings;
}

// Printed when the level is raised to one that fits the picture size, the rates and the profile.
constexpr const char kTooLow[] = "!! The specified Level is too low and will be adjusted !!\r\n";
// Goes with a result of -1. At 30000 pictures per second 1080p has 1920 x 1080 x 30000 =
// 62,208,000,000 samples per second; a product cut to 32 bits could pass for a rate that some
// level allows.
constexpr const char kTooHigh[] =
        "!! The specified configuration requires a level too high for the IP encoder!!\r\n";
constexpr const char kRange[] = "The Specified Range is too high !!\r\n";

const CoherencyCase kCases[] = {
        {"defaults", hevc_1080p, [](TEncSettings &, TEncChanParam &) {}, kSettingsCoherencyNv12, "",
         0,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         EXPECT_EQ(ch.uLevel, 51);
	         // Constant QP chooses its own QP when the caller does not.
	         EXPECT_EQ(ch.tRCParam.iInitialQP, 30);
         }},
        {"8-bit source for 10-bit settings", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.eProfile = AL_PROFILE_HEVC_MAIN10;
	         // The rows below show how the format is put together: the upper hex digit is the
	         // chroma mode and the two lower ones are bit depths, so 0x1AA is mode 1 at 10 bits
	         // and 0x288 is mode 2 at 8 bits.
	         ch.ePicFormat = 0x1AA;
         },
         kSettingsCoherencyNv12, "", 1, nothing_more},
        {"29 B in a GOP of 30", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) { ch.tGopParam.uNumB = 29; }, kSettingsCoherencyNv12,
         "!! Warning : number of B frames per GOP is too high\r\n", 0,
         [](const TEncSettings &, const TEncChanParam &ch) { EXPECT_EQ(ch.tGopParam.uNumB, 28); }},
        {"B in a GOP of 1", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         // The limit is the GOP length less 2, as 30 gives 28 in the row above. For a length
	         // of 1 that would be -1, so the limit stops at 0.
	         ch.tGopParam.uGopLength = 1;
	         ch.tGopParam.uNumB = 2;
         },
         kSettingsCoherencyNv12, "!! Warning : number of B frames per GOP is too high\r\n", 0,
         [](const TEncSettings &, const TEncChanParam &ch) { EXPECT_EQ(ch.tGopParam.uNumB, 0); }},
        {"10 bits on Main", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) { ch.ePicFormat = 0x1AA; }, kP010,
         "!! Warning : Adapting profile to support bitdepth and chroma mode\r\n", 1,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         // The profile gives way to the picture format: the 10-bit format stays valid because
	         // the profile is raised to one that carries it.
	         EXPECT_EQ(ch.eProfile, AL_PROFILE_HEVC_MAIN10);
         }},
        {"4:2:2 on AVC High", avc_high_1080p,
         [](TEncSettings &, TEncChanParam &ch) { ch.ePicFormat = 0x288; }, kNv16,
         "!! Warning : Adapting profile to support bitdepth and chroma mode\r\n", 1,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         // The move stays within H.264, from High to the High profile for 4:2:2.
	         EXPECT_EQ(ch.eProfile, AL_PROFILE_AVC_HIGH_422);
         }},
        {"4:4:4", hevc_1080p, [](TEncSettings &, TEncChanParam &ch) { ch.ePicFormat = 0x388; },
         kSettingsCoherencyNv12, "!! No profile supports this bit depth and chroma mode !!\r\n", -1,
         nothing_more},
        {"chroma mode 7", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) { ch.ePicFormat = 0x788; }, kSettingsCoherencyNv12,
         "!! No profile supports this bit depth and chroma mode !!\r\n", -1, nothing_more},
        {"10-bit JPEG", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         // Unlike Main above, the JPEG profile is not exchanged for one with more bits; the
	         // check gives up with -1.
	         ch.eProfile = AL_PROFILE_JPEG;
	         ch.ePicFormat = 0x1AA;
         },
         kP010, "!! No profile supports this bit depth and chroma mode !!\r\n", -1, nothing_more},
        {"unknown source format", hevc_1080p, [](TEncSettings &, TEncChanParam &) {},
         AL_FOURCC('X', 'Y', 'Z', 'W'), "!! Unknown source FourCC 0x575a5958 !!\r\n", -1,
         nothing_more},
        {"QP delta depth without QP control", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) { ch.uCuQPDeltaDepth = 3; }, kSettingsCoherencyNv12,
         "", 0,
         [](const TEncSettings &, const TEncChanParam &ch) { EXPECT_EQ(ch.uCuQPDeltaDepth, 0); }},
        {"QP delta depth 3 under QP control", hevc_1080p,
         [](TEncSettings &s, TEncChanParam &ch) {
	         // QP control has to be on to reach the warning. In the row before, without it, the
	         // depth goes to 0 with no line and no count.
	         s.eQpCtrlMode = 1;
	         ch.uCuQPDeltaDepth = 3;
         },
         kSettingsCoherencyNv12, "!! Warning : CuQpDeltaDepth doesn't match MinCUSize !!\r\n", 1,
         [](const TEncSettings &, const TEncChanParam &ch) { EXPECT_EQ(ch.uCuQPDeltaDepth, 2); }},
        {"QP delta depth 4 with CTB 64 under QP tables", hevc_1080p,
         [](TEncSettings &s, TEncChanParam &ch) {
	         // A QP table mode alone also keeps the depth in use, with no control mode set by this
	         // row.
	         s.eQpTableMode = 2;
	         ch.uMaxCuSize = 6;
	         // Two limits apply in turn. The first lowers 4 to a value still above 2, otherwise
	         // the second line would not appear, and the second brings it to 2. Each adds one to
	         // the result.
	         ch.uCuQPDeltaDepth = 4;
         },
         kSettingsCoherencyNv12,
         "!! Warning : CuQpDeltaDepth doesn't match MinCUSize !!\r\n"
         "!! Warning : CuQpDeltaDepth shall be less then or equal to 2 !\r\n",
         2,
         [](const TEncSettings &, const TEncChanParam &ch) { EXPECT_EQ(ch.uCuQPDeltaDepth, 2); }},
        {"CBR takes the target as maximum", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.tRCParam.eRCMode = 1;
	         // The maximum is above the target, so nothing is out of range; constant bit rate
	         // still overwrites it with the target of 4000000 and reports nothing.
	         ch.tRCParam.uMaxBitRate = 9000000;
         },
         kSettingsCoherencyNv12, "", 0,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         EXPECT_EQ(ch.tRCParam.uMaxBitRate, 4000000u);
         }},
        {"capped quality takes the maximum as target", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.tRCParam.eRCMode = 8;
	         // Here the copy goes the other way from the CBR row: the maximum is what the caller
	         // sets, and the target follows it down from 4000000 without a message.
	         ch.tRCParam.uMaxBitRate = 3000000;
         },
         kSettingsCoherencyNv12, "", 0,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         EXPECT_EQ(ch.tRCParam.uTargetBitRate, 3000000u);
         }},
        {"VBR maximum below the target", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.tRCParam.eRCMode = 2;
	         // In this mode the two rates are separate settings, so a maximum below the target is
	         // a contradiction. The target wins, and the change is printed and counted.
	         ch.tRCParam.uMaxBitRate = 1000000;
         },
         kSettingsCoherencyNv12,
         "!! Warning specified MaxBitRate has to be greater than or equal to [Target]BitRate and "
         "will be adjusted!!\r\n",
         1,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         EXPECT_EQ(ch.tRCParam.uMaxBitRate, 4000000u);
         }},
        // One 64x64 block of at most 1792 bytes at 30 pictures per second.
        {"CBR above what 64x64 pictures carry",
         [] { return settings_for(AL_PROFILE_HEVC_MAIN, 64, 64); },
         [](TEncSettings &, TEncChanParam &ch) { ch.tRCParam.eRCMode = 1; }, kSettingsCoherencyNv12,
         "!! Warning specified TargetBitRate is too high for this use case and will be "
         "adjusted!!\r\n",
         1,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         // 1792 bytes x 8 bits x 30 pictures = 430080 bits per second. The maximum must
	         // follow, since constant bit rate keeps the two equal.
	         EXPECT_EQ(ch.tRCParam.uTargetBitRate, 430080u);
	         EXPECT_EQ(ch.tRCParam.uMaxBitRate, 430080u);
         }},
        {"HEVC search ranges", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         // The limit is 16 for the first pair and 32 for the second. Each pair has one value
	         // that passes and one that is a single step too high, so exactly two lines appear,
	         // and neither is counted.
	         ch.pMeRange[0][0] = 16;
	         ch.pMeRange[0][1] = 17;
	         ch.pMeRange[1][0] = -1;
	         ch.pMeRange[1][1] = 33;
         },
         kSettingsCoherencyNv12,
         "The Specified Range is too high !!\r\nThe Specified Range is too high !!\r\n", 0,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         EXPECT_EQ(ch.pMeRange[0][0], 16);
	         EXPECT_EQ(ch.pMeRange[0][1], 16);
	         // A negative range is left alone: only values above the limit are cut.
	         EXPECT_EQ(ch.pMeRange[1][0], -1);
	         EXPECT_EQ(ch.pMeRange[1][1], 32);
         }},
        {"AVC search ranges", avc_high_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         // H.264 has half the HEVC limits, 8 for the first pair and 16 for the second.
	         ch.pMeRange[0][0] = 9;
	         ch.pMeRange[0][1] = 8;
	         ch.pMeRange[1][0] = 17;
	         // The lowest 16-bit value has no positive counterpart in 16 bits, so a check that
	         // took its magnitude in that width would go wrong here. It must come through
	         // unchanged.
	         ch.pMeRange[1][1] = INT16_MIN;
         },
         kSettingsCoherencyNv12,
         "The Specified Range is too high !!\r\nThe Specified Range is too high !!\r\n", 0,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         EXPECT_EQ(ch.pMeRange[0][0], 8);
	         EXPECT_EQ(ch.pMeRange[0][1], 8);
	         EXPECT_EQ(ch.pMeRange[1][0], 16);
	         EXPECT_EQ(ch.pMeRange[1][1], INT16_MIN);
         }},
        {"wavefronts with a slice size", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.uSliceSize = 1500;
	         // Bit 0 is the wavefront flag. Only that bit is taken away: 0x1C remains, the same
	         // tools to which the gradual refresh row adds 0x40 to reach 0x5C.
	         ch.eEncTools |= 1;
         },
         kSettingsCoherencyNv12,
         "!! Wavefront Parallel Processing is not allowed with SliceSize; it will be "
         "adjusted!!\r\n",
         1, [](const TEncSettings &, const TEncChanParam &ch) { EXPECT_EQ(ch.eEncTools, 0x1Cu); }},
        {"GOP of an intra profile", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) { ch.eProfile = 0x1DA0004; }, kSettingsCoherencyNv12,
         "!! Gop.Length shall be set to 0 or 1 for Intra only profile; it will be adjusted!!\r\n"
         "!! Gop.uFreqIDR shall be set to 0 or 1 for Intra only profile; it will be "
         "adjusted!!\r\n",
         2,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         // The messages allow 0 or 1 for both fields, and the repair settles on 0. Length and
	         // IDR frequency are checked apart, which makes the result 2.
	         EXPECT_EQ(ch.tGopParam.uGopLength, 0);
	         EXPECT_EQ(ch.tGopParam.uFreqIDR, 0u);
         }},
        {"Baseline with CABAC and 2 B",
         [] { return settings_for(AL_PROFILE_AVC_BASELINE, 1920, 1080); },
         [](TEncSettings &, TEncChanParam &ch) {
	         // Only the entropy mode and the B pictures print and count. The slice QP offset, the
	         // wavefront bit and the transform size are repaired in silence, so the expectations
	         // below are the one place where those changes show.
	         ch.tGopParam.uNumB = 2;
	         ch.iCbSliceQpOffset = 3;
	         ch.eEncTools |= 1;
         },
         kSettingsCoherencyNv12,
         "!! CABAC encoding is not allowed in baseline profile; CAVLC will be used instead !!\r\n"
         "!! The specified NumB is not allowed in this profile; it will be adjusted!!\r\n",
         2,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         EXPECT_EQ(ch.eEntropyMode, 0u);
	         EXPECT_EQ(ch.tGopParam.uNumB, 0);
	         // H.264 has its 8x8 transform in the High profiles and not in Baseline; the row for
	         // High expects 3 where this one expects 2.
	         EXPECT_EQ(ch.uMaxTuSize, 2);
	         EXPECT_EQ(ch.iCbSliceQpOffset, 0);
	         EXPECT_EQ(ch.eEncTools & 1, 0u);
         }},
        {"Main with its own Cr offset and scaling lists",
         [] { return settings_for(AL_PROFILE_AVC_MAIN, 1920, 1080); },
         [](TEncSettings &s, TEncChanParam &ch) {
	         // The Main profile carries a single chroma QP offset for both planes. The Cr value
	         // gives way to the Cb value, so -2 becomes 2 rather than 0.
	         ch.iCbPicQpOffset = 2;
	         ch.iCrPicQpOffset = -2;
	         s.eScalingList = 1;
         },
         kSettingsCoherencyNv12,
         "!! The Specified CrQpOffset is not allowed; it will be adjusted!!\r\n"
         "!! The specified ScalingList is not allowed; it will be adjusted!!\r\n",
         2,
         [](const TEncSettings &s, const TEncChanParam &ch) {
	         EXPECT_EQ(ch.iCrPicQpOffset, 2);
	         EXPECT_EQ(s.eScalingList, 0u);
         }},
        {"High keeps its Cr offset and B", avc_high_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         // The counterpart of the Main and Baseline rows: in H.264 the High profile has a
	         // separate Cr offset and allows B pictures, so nothing may be changed or printed.
	         ch.iCrPicQpOffset = -2;
	         ch.tGopParam.uNumB = 2;
         },
         kSettingsCoherencyNv12, "", 0,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         EXPECT_EQ(ch.iCrPicQpOffset, -2);
	         EXPECT_EQ(ch.uMaxTuSize, 3);
	         EXPECT_EQ(ch.tGopParam.uNumB, 2);
         }},
        {"Constrained High without B",
         [] { return settings_for(AL_PROFILE_AVC_C_HIGH, 1920, 1080); },
         [](TEncSettings &, TEncChanParam &ch) { ch.tGopParam.uNumB = 1; }, kSettingsCoherencyNv12,
         "!! The specified NumB is not allowed in this profile; it will be adjusted!!\r\n", 1,
         nothing_more},
        {"AVC QP delta depth", avc_high_1080p,
         [](TEncSettings &s, TEncChanParam &ch) {
	         // QP control is on, the case where HEVC keeps a depth of up to 2; H.264 brings even a
	         // depth of 1 down to 0 and says so.
	         s.eQpCtrlMode = 1;
	         ch.uCuQPDeltaDepth = 1;
         },
         kSettingsCoherencyNv12,
         "!! In AVC CuQPDeltaDepth is not allowed; it will be adjusted !!\r\n", 1,
         [](const TEncSettings &, const TEncChanParam &ch) { EXPECT_EQ(ch.uCuQPDeltaDepth, 0); }},
        {"AVC light-level SEI", avc_high_1080p,
         [](TEncSettings &s, TEncChanParam &) { s.uEnableSEI = 0x18; }, kSettingsCoherencyNv12,
         "!! AVC does not contain Content Light Level SEIs; disabling it !!\r\n", 1,
         [](const TEncSettings &s, const TEncChanParam &) { EXPECT_EQ(s.uEnableSEI, 0x8u); }},
        {"AVC with every SEI", avc_high_1080p,
         [](TEncSettings &s, TEncChanParam &) { s.uEnableSEI = 0xFFFFFFFF; },
         kSettingsCoherencyNv12, "", 0,
         [](const TEncSettings &s, const TEncChanParam &) {
	         // All bits set is taken as a request for whatever is available: bit 4 is removed
	         // without a line or a count. The mask 0x18 in the row above loses the same bit, 0x18
	         // to 0x8, but there it is reported.
	         EXPECT_EQ(s.uEnableSEI, 0xFFFFFFEFu);
         }},
        {"low-delay B GOP of 0", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         // Mode 9 is the low-delay B mode. A length of 0 is below what it accepts and goes up
	         // to 1.
	         ch.tGopParam.eMode = 9;
	         ch.tGopParam.uGopLength = 0;
         },
         kSettingsCoherencyNv12,
         "!! The specified Gop.Length value in low delay B mode is not allowed, value will be "
         "adjusted !!\r\n",
         1,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         EXPECT_EQ(ch.tGopParam.uGopLength, 1);
         }},
        {"low-delay B GOP of 30", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) { ch.tGopParam.eMode = 9; }, kSettingsCoherencyNv12,
         "!! The specified Gop.Length value in low delay B mode is not allowed, value will be "
         "adjusted !!\r\n",
         1,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         // The fixture's length of 30 is above what the mode accepts and comes down to 4. This
	         // row and the one before pin the repair from both sides.
	         EXPECT_EQ(ch.tGopParam.uGopLength, 4);
         }},
        {"pyramid of 3 B in 30", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.tGopParam.eMode = 4;
	         // Three B pictures and the picture they lead to make a group of 4, and the length has
	         // to be a multiple of that: 30 goes up to 32.
	         ch.tGopParam.uNumB = 3;
         },
         kSettingsCoherencyNv12,
         "!! The specified Gop.Length value in pyramidal gop mode is not reachable, value will be "
         "adjusted !!\r\n",
         1,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         EXPECT_EQ(ch.tGopParam.uGopLength, 32);
         }},
        // Rounding up would leave the 16-bit length: it rounds down instead of wrapping to 0.
        {"pyramid of 3 B in 65535", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.tGopParam.eMode = 4;
	         ch.tGopParam.uNumB = 3;
	         ch.tGopParam.uGopLength = 65535;
         },
         kSettingsCoherencyNv12,
         "!! The specified Gop.Length value in pyramidal gop mode is not reachable, value will be "
         "adjusted !!\r\n",
         1,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         // 65532 is 16383 x 4, the largest multiple of 4 that 16 bits hold; the next one is
	         // 65536.
	         EXPECT_EQ(ch.tGopParam.uGopLength, 65532);
         }},
        {"HEVC Cr QP 49 under QP control", hevc_1080p,
         [](TEncSettings &s, TEncChanParam &ch) {
	         s.eQpCtrlMode = 1;
	         // The slice QP and both Cr offsets add up: 40 + 5 + 4 = 49 is refused. The picture
	         // offset of Cb gives 40 + 8 = 48 and stays, so the limit lies between the two.
	         ch.tRCParam.iInitialQP = 40;
	         ch.iCrPicQpOffset = 5;
	         ch.iCrSliceQpOffset = 4;
	         ch.iCbPicQpOffset = 8;
         },
         kSettingsCoherencyNv12,
         "!!With this QPControlMode, this CrQPOffset cannot be set for this SliceQP!!\r\n", 1,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         // The repair clears the picture and the slice offset together, not only the excess of
	         // 1, and leaves the other plane alone.
	         EXPECT_EQ(ch.iCrPicQpOffset, 0);
	         EXPECT_EQ(ch.iCrSliceQpOffset, 0);
	         EXPECT_EQ(ch.iCbPicQpOffset, 8);
         }},
        {"AVC Cb QP 2 under QP control", avc_high_1080p,
         [](TEncSettings &s, TEncChanParam &ch) {
	         s.eQpCtrlMode = 2;
	         ch.tRCParam.iInitialQP = 10;
	         // The sum fails at the low end this time: 10 - 8 = 2. Again the offset goes to 0
	         // instead of being trimmed to fit.
	         ch.iCbPicQpOffset = -8;
         },
         kSettingsCoherencyNv12,
         "!!With this QPControlMode, this CbQPOffset cannot be set for this SliceQP!!\r\n", 1,
         [](const TEncSettings &, const TEncChanParam &ch) { EXPECT_EQ(ch.iCbPicQpOffset, 0); }},
        {"long-term frequency without long terms", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) { ch.tGopParam.uFreqLT = 5; },
         kSettingsCoherencyNv12,
         "!! Enabling long term references as a long term frequency is provided !!\r\n", 1,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         // The frequency is taken as the caller's intent, so the flag is switched on to match
	         // it rather than the frequency being dropped.
	         EXPECT_EQ(ch.tGopParam.bEnableLT, 1);
         }},
        {"long terms in a pyramid", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.tGopParam.eMode = 4;
	         ch.tGopParam.uNumB = 3;
	         // 32 is already a multiple of 4, which keeps the GOP length line out of the expected
	         // output.
	         ch.tGopParam.uGopLength = 32;
	         ch.tGopParam.bEnableLT = 1;
	         ch.tGopParam.uFreqLT = 5;
         },
         kSettingsCoherencyNv12,
         "!! Long Term reference are not allowed with PYRAMIDAL GOP, it will be adjusted !!\r\n", 1,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         EXPECT_EQ(ch.tGopParam.bEnableLT, 0);
	         // The frequency is cleared along with the flag. If it stayed at 5, a second check
	         // would meet a frequency without long terms, the case that the row above reports.
	         EXPECT_EQ(ch.tGopParam.uFreqLT, 0u);
         }},
        {"HEVC level 3 at 1080p", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.uLevel = 30;
	         // The tier has to survive here: the level rises to 4, the first at which H.265 has a
	         // High tier.
	         ch.uTier = 1;
         },
         kSettingsCoherencyNv12, kTooLow, 1,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         EXPECT_EQ(ch.uLevel, 40);
	         EXPECT_EQ(ch.uTier, 1);
         }},
        {"HEVC level 1 at 320x240", [] { return settings_for(AL_PROFILE_HEVC_MAIN, 320, 240); },
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.uLevel = 10;
	         // Set to 1 so that its reset shows: the repaired level is still below 4, and the tier
	         // must fall to 0.
	         ch.uTier = 1;
         },
         kSettingsCoherencyNv12, kTooLow, 1,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         // 4000 kbit/s needs level 3, where the tier has no meaning.
	         EXPECT_EQ(ch.uLevel, 30);
	         EXPECT_EQ(ch.uTier, 0);
         }},
        // 120 kbit/s needs level 1b: higher than level 1, though its number is lower.
        {"Baseline QCIF at 120 kbit/s", avc_baseline_qcif,
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.uLevel = 10;
	         // QCIF has 11 x 9 = 99 macroblocks, so 15 pictures give 1485 per second, which level
	         // 1 still carries. That leaves the bit rate as the only reason to move the level.
	         ch.tRCParam.uFrameRate = 15;
	         ch.tRCParam.uTargetBitRate = ch.tRCParam.uMaxBitRate = 120000;
         },
         kSettingsCoherencyNv12, kTooLow, 1,
         [](const TEncSettings &, const TEncChanParam &ch) { EXPECT_EQ(ch.uLevel, 9); }},
        {"Baseline QCIF at 60 kbit/s", avc_baseline_qcif,
         [](TEncSettings &, TEncChanParam &ch) {
	         // Level 9 stands for 1b. The lower rate would fit level 1 as well, but a level that
	         // is high enough is kept, never lowered.
	         ch.uLevel = 9;
	         ch.tRCParam.uFrameRate = 15;
	         ch.tRCParam.uTargetBitRate = ch.tRCParam.uMaxBitRate = 60000;
         },
         kSettingsCoherencyNv12, "", 0,
         [](const TEncSettings &, const TEncChanParam &ch) { EXPECT_EQ(ch.uLevel, 9); }},
        {"Baseline QCIF at 160 kbit/s from level 1b", avc_baseline_qcif,
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.uLevel = 9;
	         ch.tRCParam.uFrameRate = 15;
	         // 160 kbit/s is too much for 1b and for level 1. The repair must go on to 11 and not
	         // stop at 10, which is larger as a number but a lower level.
	         ch.tRCParam.uTargetBitRate = ch.tRCParam.uMaxBitRate = 160000;
         },
         kSettingsCoherencyNv12, kTooLow, 1,
         [](const TEncSettings &, const TEncChanParam &ch) { EXPECT_EQ(ch.uLevel, 11); }},
        // The sample rate passes 32 bits: no level takes it.
        {"HEVC 1080p at 30000 pictures per second", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) { ch.tRCParam.uFrameRate = 30000; },
         kSettingsCoherencyNv12, kTooHigh, -1, nothing_more},
        {"AVC 1080p at 30000 pictures per second", avc_high_1080p,
         [](TEncSettings &, TEncChanParam &ch) { ch.tRCParam.uFrameRate = 30000; },
         kSettingsCoherencyNv12, kTooHigh, -1, nothing_more},
        {"CPB of 4 s at level 4", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.uLevel = 40;
	         ch.tRCParam.eRCMode = 1;
	         // The size counts in units of 1/90000 s, so 360000 is 4 s.
	         ch.tRCParam.uCPBSize = 360000;
         },
         kSettingsCoherencyNv12,
         "!! Warning specified CPBSize is higher than the Max CPBSize allowed for this level and "
         "will be adjusted !!\r\n",
         1,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         // Level 4 allows a buffer of 12 Mbit in the Main tier, which at 4 Mbit/s lasts 3 s: 3
	         // x 90000 = 270000.
	         EXPECT_EQ(ch.tRCParam.uCPBSize, 270000u);
         }},
        {"initial delay above the CPB", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) { ch.tRCParam.uInitialRemDelay = 300000; },
         kSettingsCoherencyNv12,
         "!! Warning specified InitialDelay is bigger than CPBSize and will be adjusted !!\r\n", 1,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         // The delay is cut to the buffer size, which the fixture has at 270000, since a
	         // buffer cannot hold back more than it stores.
	         EXPECT_EQ(ch.tRCParam.uInitialRemDelay, 270000u);
         }},
        {"10 slices on 2 cores at level 4", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.uLevel = 40;
	         // The core count is what makes 10 slices too many: the next row asks for 10 on one
	         // core and keeps them.
	         ch.uNumCore = 2;
	         ch.uNumSlices = 10;
         },
         kSettingsCoherencyNv12, "!!With this Configuration, this NumSlices cannot be set!!\r\n", 1,
         [](const TEncSettings &, const TEncChanParam &ch) { EXPECT_EQ(ch.uNumSlices, 5); }},
        {"10 slices on 1 core", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.uNumCore = 1;
	         ch.uNumSlices = 10;
         },
         kSettingsCoherencyNv12, "", 0,
         [](const TEncSettings &, const TEncChanParam &ch) { EXPECT_EQ(ch.uNumSlices, 10); }},
        // 2160p60 needs three cores of the budget.
        {"12 slices at 2160p60", [] { return settings_for(AL_PROFILE_HEVC_MAIN, 3840, 2160); },
         [](TEncSettings &, TEncChanParam &ch) {
	         // The row leaves uNumCore as the fixture has it, so the limit comes from the number
	         // of cores that the picture size and rate call for.
	         ch.tRCParam.uFrameRate = 60;
	         ch.uNumSlices = 12;
         },
         kSettingsCoherencyNv12, "!!With this Configuration, this NumSlices cannot be set!!\r\n", 1,
         [](const TEncSettings &, const TEncChanParam &ch) { EXPECT_EQ(ch.uNumSlices, 11); }},
        {"slices on 2 cores at no level", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         // 55 is not a level of the standard, but it is high enough not to be adjusted. The
	         // slice check then finds no limit for it, prints the number with a bare newline, and
	         // falls back to one slice.
	         ch.uLevel = 55;
	         ch.uNumCore = 2;
	         ch.uNumSlices = 2;
         },
         kSettingsCoherencyNv12,
         "level:55\n!!With this Configuration, this NumSlices cannot be set!!\r\n", 1,
         [](const TEncSettings &, const TEncChanParam &ch) { EXPECT_EQ(ch.uNumSlices, 1); }},
        {"gradual refresh", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) { ch.tGopParam.eGdrMode = 2; },
         kSettingsCoherencyNv12, "", 0,
         [](const TEncSettings &, const TEncChanParam &ch) { EXPECT_EQ(ch.eEncTools, 0x5Cu); }},
        {"rate-controlled long terms in a pyramid", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.tGopParam.eMode = 4;
	         ch.tGopParam.uNumB = 3;
	         // The length fits the pyramid, so the only line is the one about LTRC. It is printed
	         // but not counted, unlike the long-term repair above.
	         ch.tGopParam.uGopLength = 32;
	         ch.tGopParam.bLTRC = 1;
         },
         kSettingsCoherencyNv12,
         "!! LTRC is not allowed in this configuration, it is disabled !!\r\n", 0,
         [](const TEncSettings &, const TEncChanParam &ch) { EXPECT_EQ(ch.tGopParam.bLTRC, 0); }},
        {"SRD threshold 0", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.eEncOptions |= 1u << 15;
	         // One below the range, and the row after it one above: 0 goes to 1 and 255 to 254.
	         // Both print, and neither counts.
	         ch.uSRDThreshold = 0;
         },
         kSettingsCoherencyNv12, "!! SRD threshold range is [1:254], value will be adjusted !!\r\n",
         0, [](const TEncSettings &, const TEncChanParam &ch) { EXPECT_EQ(ch.uSRDThreshold, 1); }},
        {"SRD threshold 255", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.eEncOptions |= 1u << 15;
	         ch.uSRDThreshold = 255;
         },
         kSettingsCoherencyNv12, "!! SRD threshold range is [1:254], value will be adjusted !!\r\n",
         0,
         [](const TEncSettings &, const TEncChanParam &ch) { EXPECT_EQ(ch.uSRDThreshold, 254); }},
        {"largest B picture only", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) { ch.tRCParam.pMaxPictureSize[2] = 5000; },
         kSettingsCoherencyNv12, "", 0,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         // Only the entry for B pictures was given, and it spreads to the whole array without
	         // a message.
	         for (uint32_t size : ch.tRCParam.pMaxPictureSize)
		         EXPECT_EQ(size, 5000u);
         }},
        {"largest I picture only", hevc_1080p,
         [](TEncSettings &, TEncChanParam &ch) { ch.tRCParam.pMaxPictureSize[0] = 7000; },
         kSettingsCoherencyNv12, "", 0,
         [](const TEncSettings &, const TEncChanParam &ch) {
	         // The same from the other end: the first entry fills the ones after it, so the copy
	         // does not depend on which one the caller set.
	         for (uint32_t size : ch.tRCParam.pMaxPictureSize)
		         EXPECT_EQ(size, 7000u);
         }},
};

// Expectations do not stop the loop, so one run reports every row that fails, and the trace adds
// the row's name to each failure.
TEST(SettingsCoherency, RepairsPrintTheirLinesAndCount)
{
	for (const CoherencyCase &c : kCases) {
		SCOPED_TRACE(c.name);
		TEncSettings settings = c.make();
		c.change(settings, settings.tChParam[0]);
		// A stream for each row, so the text of one cannot run into the next.
		MemoryStream out;
		EXPECT_EQ(AL_Settings_CheckCoherency(&settings, &settings.tChParam[0], c.fourcc,
		                                     out.file()),
		          c.result);
		// Read only after the check has returned; text() flushes the stream first, without which
		// the buffer and its size need not be up to date.
		EXPECT_EQ(out.text(), c.lines);
		c.expect(settings, settings.tChParam[0]);
	}
}

TEST(SettingsCoherency, WithoutAStreamTheRepairsStay)
{
	for (const CoherencyCase &c : kCases) {
		SCOPED_TRACE(c.name);
		TEncSettings loud = c.make();
		c.change(loud, loud.tChParam[0]);
		// The copy is taken after the change and before either check, so both calls start from the
		// same settings.
		TEncSettings quiet = loud;
		MemoryStream out;
		int result =
		        AL_Settings_CheckCoherency(&loud, &loud.tChParam[0], c.fourcc, out.file());
		// The result with a stream is the reference here; the test above ties it to the value in
		// the table.
		EXPECT_EQ(AL_Settings_CheckCoherency(&quiet, &quiet.tChParam[0], c.fourcc, nullptr),
		          result);
		// Compares the full record, channel included, so a repair that is skipped when there is no
		// stream shows up even in a field that no row names.
		EXPECT_EQ(std::memcmp(&loud, &quiet, sizeof(loud)), 0);
	}
}

TEST(SettingsCoherencyDeath, NeedsASettingsRecord)
{
	TEncSettings settings = hevc_1080p();
	// The channel is valid and only the settings pointer is null, so the stop must come from the
	// check on pSettings.
	EXPECT_DEATH(AL_Settings_CheckCoherency(nullptr, &settings.tChParam[0],
	                                        kSettingsCoherencyNv12, nullptr),
	             "pSettings");
}

} // namespace
