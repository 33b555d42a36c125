// The codec API's own checks of rate-control and GOP parameters, with the exact lines they print
// on standard error.
#include <gtest/gtest.h>

#include <string>

#include "src/vov/video/alcodec/lib_codec/codec_param_checks.h"
#include "tests/support/capture.h"
#include "tests/vov/video/alcodec/support/settings_fixture.h"

namespace {

using zercam::test::hevc_1080p;
using zercam::test::settings_for;
using zercam::test::written_to_stderr_by;

// AL_FOURCC puts the first letter in the lowest byte: the row that passes X, Y, Z, W is reported
// as 0x575a5958, where 0x58 is X.
constexpr TFourCC kNv12 = AL_FOURCC('N', 'V', '1', '2');

// A plain function rather than a lambda in the table, because several AVC rows share it through
// the make pointer, as the HEVC rows share hevc_1080p.
TEncSettings avc_high_1080p()
{
	return settings_for(AL_PROFILE_AVC_HIGH, 1920, 1080);
}

// One call of ValidateRcParam: the settings it starts from, the change made to them, and what must
// come back. The members are plain function pointers, so a lambda in the table can't capture
// anything.
struct RcCase {
	const char *name;
	TEncSettings (*make)();
	// The second argument is the record inside the first one's channel 0, so a row can set picture
	// and slice offsets along with the rate control.
	void (*change)(TEncSettings &, TRCParam &);
	TFourCC fourcc;
	// The whole text written to standard error, compared for equality. An empty string therefore
	// requires silence, and an adjustment that starts to print would fail its row.
	const char *lines;
	int result;
	// Called for refused rows too, so it can't be null; a row with nothing to look at passes
	// rc_unchecked.
	void (*expect)(const TRCParam &);
};

// For refused rows, whose record isn't compared, and for accepted rows where passing without a
// message is the whole point.
void rc_unchecked(const TRCParam &) {}

// Two outcomes are covered: a refusal returns -1 with a line naming the bad value, while an
// adjustment returns 0 and rewrites the record, sometimes without a word. Rows don't depend on
// their order.
const RcCase kRcCases[] = {
        {"defaults", hevc_1080p, [](TEncSettings &, TRCParam &) {}, kNv12, "", 0,
         [](const TRCParam &rc) {
	         // Constant QP starts from QP 0 when the caller chooses none.
	         EXPECT_EQ(rc.iInitialQP, 0);
	         // Stays as it is, being inside the range that later rows reach the ends of: 100 is
	         // raised to 3000, and 6000 is cut to 5000 for JPEG.
	         EXPECT_EQ(rc.uMaxPSNR, 4200);
         }},
        {"low latency", hevc_1080p, [](TEncSettings &, TRCParam &rc) { rc.eRCMode = 3; }, kNv12,
         "invalid eRCMode(3) to encode\n", -1, rc_unchecked},
        {"mode 63", hevc_1080p, [](TEncSettings &, TRCParam &rc) { rc.eRCMode = 63; }, kNv12,
         "invalid eRCMode(63) to encode\n", -1, rc_unchecked},
        {"frame rate 0", hevc_1080p, [](TEncSettings &, TRCParam &rc) { rc.uFrameRate = 0; }, kNv12,
         "invalid uFrameRate(0) or uClkRatio(1000) to encode\n", -1, rc_unchecked},
        {"clock ratio 0", hevc_1080p, [](TEncSettings &, TRCParam &rc) { rc.uClkRatio = 0; }, kNv12,
         "invalid uFrameRate(30) or uClkRatio(0) to encode\n", -1, rc_unchecked},
        {"unknown source format", hevc_1080p, [](TEncSettings &, TRCParam &) {},
         AL_FOURCC('X', 'Y', 'Z', 'W'), "invalid uSrcFourCC(0x575a5958) to encode\n", -1,
         rc_unchecked},
        {"QP -5 at constant QP", hevc_1080p,
         [](TEncSettings &, TRCParam &rc) { rc.iInitialQP = -5; }, kNv12, "", 0,
         [](const TRCParam &rc) { EXPECT_EQ(rc.iInitialQP, 0); }},
        {"QP -5 at CBR", hevc_1080p,
         [](TEncSettings &, TRCParam &rc) {
	         // The lower bound depends on the mode: under CBR -5 is raised only to -1, while the
	         // row before ends at 0 for the same -5 at constant QP.
	         rc.eRCMode = 1;
	         rc.iInitialQP = -5;
         },
         kNv12, "", 0, [](const TRCParam &rc) { EXPECT_EQ(rc.iInitialQP, -1); }},
        {"QPs out of range", hevc_1080p,
         [](TEncSettings &, TRCParam &rc) {
	         // Nothing here is refused; the values are clamped silently. The initial QP goes from
	         // 60 to 51, and since the minimum of 40 is above the maximum of 30, it is the minimum
	         // that gives way.
	         rc.iInitialQP = 60;
	         rc.iMinQP = 40;
	         rc.iMaxQP = 30;
	         // The deltas are signed in spite of their prefix: -5 is raised to -1, which stays a
	         // legal value, and 60 is cut to 51.
	         rc.uIPDelta = -5;
	         rc.uPBDelta = 60;
	         rc.uMaxPSNR = 100;
         },
         kNv12, "", 0,
         [](const TRCParam &rc) {
	         EXPECT_EQ(rc.iInitialQP, 51);
	         EXPECT_EQ(rc.iMinQP, 30);
	         EXPECT_EQ(rc.iMaxQP, 30);
	         EXPECT_EQ(rc.uIPDelta, -1);
	         EXPECT_EQ(rc.uPBDelta, 51);
	         EXPECT_EQ(rc.uMaxPSNR, 3000);
         }},
        {"JPEG qualities", [] { return settings_for(AL_PROFILE_JPEG, 1920, 1080); },
         [](TEncSettings &, TRCParam &rc) {
	         // With the JPEG profile the same fields run from 0 to 100 instead of stopping at 51,
	         // so 120 becomes 100 and -3 becomes 0.
	         rc.iInitialQP = 120;
	         rc.iMinQP = -3;
	         rc.iMaxQP = 120;
	         rc.uMaxPSNR = 6000;
         },
         kNv12, "", 0,
         [](const TRCParam &rc) {
	         EXPECT_EQ(rc.iInitialQP, 100);
	         EXPECT_EQ(rc.iMinQP, 0);
	         EXPECT_EQ(rc.iMaxQP, 100);
	         EXPECT_EQ(rc.uMaxPSNR, 5000);
         }},
        {"VBR at 0 bit/s", hevc_1080p,
         [](TEncSettings &, TRCParam &rc) {
	         // A zero rate isn't refused in this mode: target and maximum are both raised to 10,
	         // with no message.
	         rc.eRCMode = 2;
	         rc.uTargetBitRate = rc.uMaxBitRate = 0;
         },
         kNv12, "", 0,
         [](const TRCParam &rc) {
	         EXPECT_EQ(rc.uTargetBitRate, 10u);
	         EXPECT_EQ(rc.uMaxBitRate, 10u);
         }},
        {"largest I picture", hevc_1080p,
         [](TEncSettings &, TRCParam &rc) { rc.pMaxPictureSize[0] = 1000; }, kNv12, "", 0,
         [](const TRCParam &rc) {
	         EXPECT_EQ(rc.pMaxPictureSize[0], 1000u);
	         EXPECT_EQ(rc.pMaxPictureSize[1], 714u);
	         EXPECT_EQ(rc.pMaxPictureSize[2], 549u);
         }},
        // The P and B limits always come from the I limit.
        {"largest B picture", hevc_1080p,
         [](TEncSettings &, TRCParam &rc) { rc.pMaxPictureSize[2] = 5000; }, kNv12, "", 0,
         [](const TRCParam &rc) {
	         for (uint32_t size : rc.pMaxPictureSize)
		         EXPECT_EQ(size, 0u);
         }},
        {"AVC slice QP 50 + 2", avc_high_1080p,
         [](TEncSettings &s, TRCParam &rc) {
	         // 50 is a legal QP by itself; the sum with the Cr slice offset, 52, is what fails.
	         // Unlike a lone QP of 60, which is clamped, a sum out of range is refused.
	         rc.iInitialQP = 50;
	         s.tChParam[0].iCrSliceQpOffset = 2;
         },
         kNv12,
         "pRCParam->iInitialQP(50) + pChParam->iCrSliceQpOffset(2) = 52 not int range [0,51]\n", -1,
         rc_unchecked},
        {"AVC slice QP 1 - 2", avc_high_1080p,
         [](TEncSettings &s, TRCParam &rc) {
	         // The other end of the range through the other chroma offset: 1 - 2 = -1 is below 0.
	         rc.iInitialQP = 1;
	         s.tChParam[0].iCbSliceQpOffset = -2;
         },
         kNv12,
         "pRCParam->iInitialQP(1) + pChParam->iCbSliceQpOffset(-2) = -1 not int range [0,51]\n", -1,
         rc_unchecked},
        {"AVC slice QP chosen by the library", avc_high_1080p,
         [](TEncSettings &s, TRCParam &rc) {
	         // With rate control on and no QP set by the row, the negative slice offset isn't held
	         // against the 0 to 51 range, so the settings pass silently.
	         rc.eRCMode = 1;
	         s.tChParam[0].iCrSliceQpOffset = -2;
         },
         kNv12, "", 0, rc_unchecked},
        // The rate-controlled modes raise the maximum silently before.
        {"VBR maximum below the target", hevc_1080p,
         [](TEncSettings &, TRCParam &rc) {
	         // The maximum is lifted to the target of 4000000. The next row ends with the same
	         // number at constant QP, but there the warning is printed, so the two paths must stay
	         // distinct.
	         rc.eRCMode = 2;
	         rc.uMaxBitRate = 1000000;
         },
         kNv12, "", 0, [](const TRCParam &rc) { EXPECT_EQ(rc.uMaxBitRate, 4000000u); }},
        {"maximum below the target at constant QP", hevc_1080p,
         [](TEncSettings &, TRCParam &rc) { rc.uMaxBitRate = 1000000; }, kNv12,
         "!! Warning specified MaxBitRate has to be greater than or equal to [Target]BitRate and "
         "will be adjusted!!\n",
         0, [](const TRCParam &rc) { EXPECT_EQ(rc.uMaxBitRate, 4000000u); }},
        {"CBR above what 64x64 pictures carry",
         [] { return settings_for(AL_PROFILE_HEVC_MAIN, 64, 64); },
         [](TEncSettings &, TRCParam &rc) { rc.eRCMode = 1; }, kNv12,
         "Warning:specified TargetBitRate(4000000) is too high for this use case and will be "
         "adjusted to 430080!!\n",
         0,
         [](const TRCParam &rc) {
	         // 430080 bit/s comes to 14336 bits for each of 30 pictures a second, or 3.5 bits for
	         // each of the 64 x 64 pixels. The maximum is brought down with the target.
	         EXPECT_EQ(rc.uTargetBitRate, 430080u);
	         EXPECT_EQ(rc.uMaxBitRate, 430080u);
         }},
        {"HEVC Cr QP 49 under QP control", hevc_1080p,
         [](TEncSettings &s, TRCParam &rc) {
	         // QP control narrows the limit to 48, and for HEVC the picture and slice offsets both
	         // count: 40 + 5 + 4 = 49 is one too many, though no single value is out of range.
	         s.eQpCtrlMode = 1;
	         rc.iInitialQP = 40;
	         s.tChParam[0].iCrPicQpOffset = 5;
	         s.tChParam[0].iCrSliceQpOffset = 4;
         },
         kNv12,
         "pRCParam->iInitialQP(40)+pChParam->iCrPicQpOffset(5)+pChParam->iCrSliceQpOffset(4)=49 "
         "not in range [-3, 48]\n",
         -1, rc_unchecked},
        {"HEVC QP 40 under QP control", hevc_1080p,
         [](TEncSettings &s, TRCParam &rc) {
	         // Same mode and QP as the row before with the offsets left alone: this passes, so
	         // that row fails because of its offsets.
	         s.eQpCtrlMode = 1;
	         rc.iInitialQP = 40;
         },
         kNv12, "", 0, rc_unchecked},
        {"HEVC Cb QP -4 under QP control", hevc_1080p,
         [](TEncSettings &s, TRCParam &rc) {
	         // Mode 2 is held to the same range as mode 1. Here Cb goes one below the lower end: 0
	         // - 2 - 2 = -4.
	         s.eQpCtrlMode = 2;
	         rc.iInitialQP = 0;
	         s.tChParam[0].iCbPicQpOffset = -2;
	         s.tChParam[0].iCbSliceQpOffset = -2;
         },
         kNv12,
         "pRCParam->iInitialQP(0)+pChParam->iCbPicQpOffset(-2)+pChParam->iCbSliceQpOffset(-2)=-4 "
         "not in range [-3, 48]\n",
         -1, rc_unchecked},
        {"AVC Cr QP 49 under QP control", avc_high_1080p,
         [](TEncSettings &s, TRCParam &rc) {
	         // The AVC line adds only the picture offset, 40 + 9 = 49, and prints the range
	         // without a space after the comma, which the exact comparison depends on.
	         s.eQpCtrlMode = 1;
	         rc.iInitialQP = 40;
	         s.tChParam[0].iCrPicQpOffset = 9;
         },
         kNv12, "pRCParam->iInitialQP(40)+pChParam->iCrPicQpOffset(9)=49 not in range [-3,48]\n",
         -1, rc_unchecked},
        {"AVC Cb QP -4 under QP control", avc_high_1080p,
         [](TEncSettings &s, TRCParam &rc) {
	         // The lower end for AVC, through Cb: 1 - 5 = -4, one below -3.
	         s.eQpCtrlMode = 1;
	         rc.iInitialQP = 1;
	         s.tChParam[0].iCbPicQpOffset = -5;
         },
         kNv12, "pRCParam->iInitialQP(1)+pChParam->iCbPicQpOffset(-5)=-4 not in range [-3,48]\n",
         -1, rc_unchecked},
        {"CPB of 4 s at level 4", hevc_1080p,
         [](TEncSettings &s, TRCParam &rc) {
	         // The size is a duration in units of 1/90000 s, so 360000 is 4 s. The level cuts it
	         // to 270000, or 3 s, which at 4000000 bit/s is 12 million bits.
	         s.tChParam[0].uLevel = 40;
	         rc.eRCMode = 1;
	         rc.uCPBSize = 360000;
         },
         kNv12,
         "!! Warning specified CPBSize is higher than the Max CPBSize allowed for this level and "
         "will be adjusted !!\n",
         0, [](const TRCParam &rc) { EXPECT_EQ(rc.uCPBSize, 270000u); }},
        {"initial delay above the CPB", hevc_1080p,
         [](TEncSettings &, TRCParam &rc) { rc.uInitialRemDelay = 300000; }, kNv12,
         "!! Warning specified InitialDelay is bigger than CPBSize and will be adjusted !!\n", 0,
         [](const TRCParam &rc) { EXPECT_EQ(rc.uInitialRemDelay, 270000u); }},
};

// Builds fresh settings for each row, so an adjustment made in one can't leak into the next, then
// compares the printed text, the result and the rewritten record.
TEST(ValidateRcParam, RefusesOrAdjustsWithItsLines)
{
	for (const RcCase &c : kRcCases) {
		SCOPED_TRACE(c.name);
		TEncSettings settings = c.make();
		// A reference, not a copy: the row's change, the check and the final expectations must
		// work on the same record inside the settings.
		TRCParam &rc = settings.tChParam[0].tRCParam;
		c.change(settings, rc);
		int result = 0;
		// The call runs inside the capture, so its lines are collected and the result is already
		// set when it is compared below.
		EXPECT_EQ(written_to_stderr_by(
		                  [&] { result = ValidateRcParam(&settings, &rc, c.fourcc); }),
		          c.lines);
		EXPECT_EQ(result, c.result);
		c.expect(rc);
	}
}

// The counterpart of RcCase for ValidateGopParam. Its expectation also receives the channel,
// because the GOP check writes to the channel's rate control and tool flags as well as to the GOP
// record.
struct GopCase {
	const char *name;
	TEncSettings (*make)();
	void (*change)(TEncSettings &, TGopParam &);
	const char *lines;
	int result;
	void (*expect)(const TEncChanParam &, const TGopParam &);
};

// Used by the refused rows, where only the line and the result count.
void gop_unchecked(const TEncChanParam &, const TGopParam &) {}

// Shared by the rows that print this warning alone. Rows that print more spell it out again, since
// a named array can't be joined to neighbouring string literals.
constexpr const char kPyramidLength[] =
        "!! The specified Gop.Length value in pyramidal gop mode is "
        "not reachable, value will be adjusted !!\n";

// Sets the inputs that the GOP adjustments depend on together. The frame rate goes into the
// channel's rate control, where the check reads it, so the settings are needed as well as the GOP
// record.
void set_gop(TEncSettings &s, TGopParam &gop, uint16_t uFrameRate, uint32_t eMode, uint8_t uNumB,
             uint16_t uGopLength, uint32_t uFreqIDR)
{
	s.tChParam[0].tRCParam.uFrameRate = uFrameRate;
	gop.eMode = eMode;
	gop.uNumB = uNumB;
	gop.uGopLength = uGopLength;
	gop.uFreqIDR = uFreqIDR;
}

const GopCase kGopCases[] = {
        {"mode 8", hevc_1080p, [](TEncSettings &, TGopParam &gop) { gop.eMode = 8; },
         "invalid tGopParam.eMode(0x8) to encode\n", -1, gop_unchecked},
        {"pyramid of 4 B", hevc_1080p,
         [](TEncSettings &s, TGopParam &gop) { set_gop(s, gop, 30, 4, 4, 30, 0x7FFFFFFF); },
         "Warning: force uNumB(4) to 3 to encode, we only support 3, 5, 7, 15 when tGopParam.eMode "
         "is PYRAMIDAL\n"
         "!! The specified Gop.Length value in pyramidal gop mode is not reachable, value will be "
         "adjusted !!\n",
         0,
         [](const TEncChanParam &, const TGopParam &gop) {
	         // 990 is 33 x 30, the largest multiple of the frame rate below 1000; the huge IDR
	         // period comes down to it and the GOP length follows. Four B pictures aren't a
	         // supported pyramid, so 3 are used.
	         EXPECT_EQ(gop.uNumB, 3);
	         EXPECT_EQ(gop.uFreqIDR, 990u);
	         EXPECT_EQ(gop.uGopLength, 990);
         }},
        // The rounded length (33, then 53) gives way to the IDR period.
        {"pyramid at 1 frame per second", hevc_1080p,
         [](TEncSettings &s, TGopParam &gop) { set_gop(s, gop, 1, 4, 3, 30, 100); }, kPyramidLength,
         0,
         [](const TEncChanParam &, const TGopParam &gop) {
	         // An IDR period of 100 is short enough to be kept, and the length is set to it rather
	         // than to a rounded form of the requested 30.
	         EXPECT_EQ(gop.uFreqIDR, 100u);
	         EXPECT_EQ(gop.uGopLength, 100);
         }},
        {"pyramid at 25 frames per second", hevc_1080p,
         [](TEncSettings &s, TGopParam &gop) { set_gop(s, gop, 25, 4, 3, 30, 100); },
         kPyramidLength, 0,
         [](const TEncChanParam &, const TGopParam &gop) {
	         EXPECT_EQ(gop.uFreqIDR, 100u);
	         EXPECT_EQ(gop.uGopLength, 100);
         }},
        {"one-second GOP at 25 frames per second", hevc_1080p,
         [](TEncSettings &s, TGopParam &gop) { set_gop(s, gop, 25, 2, 0, 25, 0x7FFFFFFF); }, "", 0,
         [](const TEncChanParam &ch, const TGopParam &gop) {
	         // 975 is 39 x 25, again the largest multiple of the frame rate below 1000. No line is
	         // printed for this change outside the pyramid mode.
	         EXPECT_EQ(gop.uFreqIDR, 975u);
	         EXPECT_EQ(gop.uGopLength, 975);
	         EXPECT_EQ(ch.tRCParam.bUseGoldenRef, 1);
	         EXPECT_EQ(ch.tRCParam.uPGoldenDelta, 3);
	         // Follows the 25 that was requested, not the 975 that the GOP length ends up with.
	         EXPECT_EQ(ch.tRCParam.uGoldenRefFrequency, 25);
         }},
        {"frame rate 0", hevc_1080p,
         [](TEncSettings &s, TGopParam &) { s.tChParam[0].tRCParam.uFrameRate = 0; },
         "invalid uFrameRate(0) or uClkRatio(1000) to encode\n", -1, gop_unchecked},
        {"clock ratio 0", hevc_1080p,
         [](TEncSettings &s, TGopParam &) { s.tChParam[0].tRCParam.uClkRatio = 0; },
         "invalid uFrameRate(30) or uClkRatio(0) to encode\n", -1, gop_unchecked},
        {"frame rate 1001", hevc_1080p,
         [](TEncSettings &s, TGopParam &) { s.tChParam[0].tRCParam.uFrameRate = 1001; },
         "invalid uFrameRate(1001) or uClkRatio(1000) to encode\n", -1, gop_unchecked},
        {"30000/1001 from the front end", hevc_1080p,
         [](TEncSettings &s, TGopParam &) {
	         // The ratio is only 29.97 pictures a second, but uFrameRate is judged by its own
	         // value, and the neighbouring rows put its limit between 1000 and 1001.
	         s.tChParam[0].tRCParam.uFrameRate = 30000;
	         s.tChParam[0].tRCParam.uClkRatio = 1001;
         },
         "invalid uFrameRate(30000) or uClkRatio(1001) to encode\n", -1, gop_unchecked},
        {"frame rate 1000", hevc_1080p,
         [](TEncSettings &s, TGopParam &) { s.tChParam[0].tRCParam.uFrameRate = 1000; }, "", 0,
         [](const TEncChanParam &ch, const TGopParam &gop) {
	         // The highest accepted rate. No multiple of 1000 except 0 lies below 1000, so the
	         // rounding that gave 990 and 975 gives 0 here, and the golden reference stays off.
	         EXPECT_EQ(gop.uFreqIDR, 0u);
	         EXPECT_EQ(gop.uGopLength, 0);
	         EXPECT_EQ(ch.tRCParam.bUseGoldenRef, 0);
         }},
        {"pyramid on Baseline", [] { return settings_for(AL_PROFILE_AVC_BASELINE, 1920, 1080); },
         [](TEncSettings &s, TGopParam &gop) { set_gop(s, gop, 30, 4, 3, 32, 0x7FFFFFFF); },
         "!! PYRAMIDAL GOP pattern doesn't allows baseline profile !!\n", -1, gop_unchecked},
        {"B on Constrained Baseline",
         [] { return settings_for(AL_PROFILE_AVC_C_BASELINE, 1920, 1080); },
         [](TEncSettings &s, TGopParam &gop) { set_gop(s, gop, 30, 2, 2, 30, 0x7FFFFFFF); }, "", 0,
         [](const TEncChanParam &, const TGopParam &gop) { EXPECT_EQ(gop.uNumB, 0); }},
        {"B at low latency", hevc_1080p,
         [](TEncSettings &s, TGopParam &gop) {
	         // ValidateRcParam refuses mode 3, but this check accepts it and drops the B pictures
	         // without a message. The two functions judge the mode independently.
	         set_gop(s, gop, 30, 2, 2, 30, 0x7FFFFFFF);
	         s.tChParam[0].tRCParam.eRCMode = 3;
         },
         "", 0, [](const TEncChanParam &, const TGopParam &gop) { EXPECT_EQ(gop.uNumB, 0); }},
        {"B at sub-frame latency", hevc_1080p,
         [](TEncSettings &s, TGopParam &gop) {
	         // The sub-frame flag alone has the same effect as the low-latency mode: B pictures go
	         // to 0 silently.
	         set_gop(s, gop, 30, 2, 2, 30, 0x7FFFFFFF);
	         s.tChParam[0].bSubframeLatency = 1;
         },
         "", 0, [](const TEncChanParam &, const TGopParam &gop) { EXPECT_EQ(gop.uNumB, 0); }},
        {"5 B in a GOP of 5", hevc_1080p,
         [](TEncSettings &s, TGopParam &gop) { set_gop(s, gop, 5, 2, 5, 5, 0x7FFFFFFF); },
         "!! Warning : number of B frames per GOP is too high\n", 0,
         [](const TEncChanParam &ch, const TGopParam &gop) {
	         // Too many B pictures for the GOP are reduced, from 5 to 3, and not refused. The
	         // golden reference is off here, unlike in the one-second GOP without B pictures.
	         EXPECT_EQ(gop.uNumB, 3);
	         EXPECT_EQ(ch.tRCParam.bUseGoldenRef, 0);
         }},
        {"GOP of an intra profile",
         [] { return settings_for(AL_PROFILE_AVC_HIGH10_INTRA, 1920, 1080); },
         [](TEncSettings &s, TGopParam &gop) { set_gop(s, gop, 30, 2, 0, 30, 0x7FFFFFFF); },
         "!! Gop.Length shall be set to 0 or 1 for Intra only profile; it will be adjusted!!\n"
         "!! Gop.uFreqIDR shall be set to 0 or 1 for Intra only profile; it will be adjusted!!\n",
         0,
         [](const TEncChanParam &, const TGopParam &gop) {
	         // Both fields are out of place for an intra profile, so both lines are printed,
	         // length first, and both fields are cleared.
	         EXPECT_EQ(gop.uFreqIDR, 0u);
	         EXPECT_EQ(gop.uGopLength, 0);
         }},
        {"long terms in a pyramid", hevc_1080p,
         [](TEncSettings &s, TGopParam &gop) {
	         // The frequency first turns long terms on, then the pyramid mode turns them off
	         // again. The expected lines fix that order, and the frequency is cleared along with
	         // the flag.
	         set_gop(s, gop, 30, 4, 3, 30, 0x7FFFFFFF);
	         gop.uFreqLT = 5;
         },
         "!! The specified Gop.Length value in pyramidal gop mode is not reachable, value will be "
         "adjusted !!\n"
         "!! Enabling long term references as a long term frequency is provided !!\n"
         "!! Long Term reference are not allowed with PYRAMIDAL GOP, it will be adjusted !!\n",
         0,
         [](const TEncChanParam &, const TGopParam &gop) {
	         EXPECT_EQ(gop.bEnableLT, 0);
	         EXPECT_EQ(gop.uFreqLT, 0u);
         }},
        {"gradual refresh and rate-controlled long terms", hevc_1080p,
         [](TEncSettings &s, TGopParam &gop) {
	         set_gop(s, gop, 30, 16, 0, 30, 0x7FFFFFFF);
	         gop.eGdrMode = 2;
	         gop.bLTRC = 1;
         },
         "", 0,
         [](const TEncChanParam &ch, const TGopParam &gop) {
	         // The tool flags are compared as a whole word, so one extra or missing bit fails the
	         // row. The bLTRC request, by contrast, is dropped without a message.
	         EXPECT_EQ(ch.eEncTools, 0x5Cu);
	         EXPECT_EQ(gop.bLTRC, 0);
         }},
};

// Follows the same steps as the rate-control test, with fresh settings for each row.
TEST(ValidateGopParam, RefusesOrAdjustsWithItsLines)
{
	for (const GopCase &c : kGopCases) {
		SCOPED_TRACE(c.name);
		TEncSettings settings = c.make();
		// Points into the settings, so the check sees one GOP record through both of its
		// arguments, and its corrections show up in the expectations below.
		TGopParam &gop = settings.tChParam[0].tGopParam;
		c.change(settings, gop);
		int result = 0;
		EXPECT_EQ(written_to_stderr_by([&] { result = ValidateGopParam(&settings, &gop); }),
		          c.lines);
		EXPECT_EQ(result, c.result);
		// Must come after the call, since the adjusted values are written in place; the channel is
		// passed too, for the golden-reference and tool fields.
		c.expect(settings.tChParam[0], gop);
	}
}

} // namespace
