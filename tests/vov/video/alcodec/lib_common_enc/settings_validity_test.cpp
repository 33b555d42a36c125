// Each row breaks the 1080p HEVC defaults in one way and names every line the check prints.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "src/vov/video/alcodec/lib_common_enc/settings_checks.h"
#include "tests/vov/video/alcodec/lib_common_enc/memory_stream.h"
#include "tests/vov/video/alcodec/support/settings_fixture.h"

namespace {

using zercam::test::hevc_1080p;
using zercam::test::MemoryStream;

// One broken setting and the exact report expected for it. The change is a plain function pointer,
// so the lambdas in the table cannot capture anything and get all they alter through their two
// arguments. The count matches the number of messages in the text, and a row with empty text and 0
// marks a value that is still accepted, often one step inside a limit.
struct ValidityCase {
	const char *name;
	void (*change)(TEncSettings &, TEncChanParam &);
	const char *lines;
	int count;
};

// Moves the HEVC defaults to another codec, and JPEG rows use it too. The size has to change with
// the profile: the HEVC value 5 would add a MaxCuSize line to each of these rows.
void make_avc(TEncChanParam &ch, AL_EProfile eProfile)
{
	ch.eProfile = eProfile;
	ch.uMaxCuSize = 4;
}

constexpr const char kNumSlices[] = "Invalid parameter: NumSlices\r\n";
// For rows that expect the line once. AVC prints it once for an offset of 13, where HEVC prints it
// twice. HEVC with 8 + 5 also prints it once: each offset lies within 12, and only the sum of 13
// is out of range.
constexpr const char kCr[] = "Invalid parameter: CrQpOffset\r\n";
// The same on the negative side: -6 and -7 are fine alone, but they add up to -13.
constexpr const char kCb[] = "Invalid parameter: CbQpOffset\r\n";

// clang-format off
const ValidityCase kSettingsValidityCases[] = {
        {"defaults", [](TEncSettings &, TEncChanParam &) {}, "", 0},
        {"profile of no encoder", [](TEncSettings &, TEncChanParam &ch) { ch.eProfile = 0x1E08004; }, "Invalid parameter: Profile\r\n", 1},
        {"codec byte 2", [](TEncSettings &, TEncChanParam &ch) { ch.eProfile = 0x2000001; }, "Invalid parameter: Profile\r\nInvalid parameter: Level\r\n", 2},
        {"codec byte 255", [](TEncSettings &, TEncChanParam &ch) { ch.eProfile = 0xFF000001; },
         "Invalid parameter: Profile\r\nInvalid parameter: Level\r\n", 2},
        {"10 bits on Main 10",
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.eProfile = AL_PROFILE_HEVC_MAIN10;
	         // The hex digits of the format are, from the left, chroma mode, chroma bits and luma
	         // bits. 0x1AA is thus 4:2:0 with 10 bits in both, and 0x188 is the 8-bit default.
	         ch.ePicFormat = 0x1AA;
         },
         "The hardware IP doesn't support 10-bit encoding\r\n", 1},
        {"10 chroma bits on High 10",
         [](TEncSettings &, TEncChanParam &ch) {
	         make_avc(ch, AL_PROFILE_AVC_HIGH10);
	         // Luma stays at 8 bits and chroma alone has 10, which is enough for the refusal.
	         ch.ePicFormat = 0x1A8;
         },
         "The hardware IP doesn't support 10-bit encoding\r\n", 1},
        // An 8-bit profile is adapted by the coherency check instead.
        {"10 bits on Main", [](TEncSettings &, TEncChanParam &ch) { ch.ePicFormat = 0x1AA; }, "", 0},
        {"4:4:4", [](TEncSettings &, TEncChanParam &ch) { ch.ePicFormat = 0x388; }, "The specified ChromaMode is not supported by the IP\r\n", 1},
        // No chroma mode at all: the coherency check refuses it.
        {"chroma mode 7", [](TEncSettings &, TEncChanParam &ch) { ch.ePicFormat = 0x788; }, "", 0},
        {"scaled source", [](TEncSettings &, TEncChanParam &ch) { ch.uSrcHeight = 720; },
         "Different input and output resolutions are not supported by the IP\r\n", 1},
        {"level 5.5", [](TEncSettings &, TEncChanParam &ch) { ch.uLevel = 55; }, "Invalid parameter: Level\r\n", 1},
        {"level 1b on HEVC", [](TEncSettings &, TEncChanParam &ch) { ch.uLevel = 9; }, "Invalid parameter: Level\r\n", 1},
        {"level 1b on AVC", [](TEncSettings &, TEncChanParam &ch) { make_avc(ch, AL_PROFILE_AVC_HIGH); ch.uLevel = 9; }, "", 0},
        {"JPEG takes any level", [](TEncSettings &, TEncChanParam &ch) { make_avc(ch, AL_PROFILE_JPEG); ch.uLevel = 0; }, "", 0},
        {"pyramid on an intra profile",
         [](TEncSettings &, TEncChanParam &ch) {
	         make_avc(ch, AL_PROFILE_AVC_HIGH10_INTRA);
	         ch.tGopParam.eMode = 4;
	         // 3 is a count the pyramid accepts, so the intra profile is the only thing left to
	         // refuse.
	         ch.tGopParam.uNumB = 3;
         },
         "Pyramidal and IntraProfile is not supported\r\n", 1},
        {"MinCuSize 4", [](TEncSettings &, TEncChanParam &ch) { ch.uMinCuSize = 4; }, "Invalid parameter: MinCuSize\r\n", 1},
        {"MaxCuSize 4 on HEVC", [](TEncSettings &, TEncChanParam &ch) { ch.uMaxCuSize = 4; }, "Invalid parameter: MaxCuSize\r\n", 1},
        {"MaxCuSize 5 on AVC",
         [](TEncSettings &, TEncChanParam &ch) {
	         make_avc(ch, AL_PROFILE_AVC_HIGH);
	         // Must follow make_avc, which sets the size to 4.
	         ch.uMaxCuSize = 5;
         },
         "Invalid parameter: MaxCuSize\r\n", 1},
        {"MaxCuSize 5 on JPEG", [](TEncSettings &, TEncChanParam &ch) { ch.eProfile = AL_PROFILE_JPEG; }, "Invalid parameter: MaxCuSize\r\n", 1},
        // No CTB of that size: the core split is not judged and no slice count fits.
        {"MaxCuSize 31 on 2 cores",
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.uMaxCuSize = 31;
	         // 1920 pixels are wide enough for two cores, as a row further down shows, so both
	         // expected lines come from the size alone.
	         ch.uNumCore = 2;
         },
         "Invalid parameter: MaxCuSize\r\nInvalid parameter: NumSlices\r\n", 2},
        {"MaxCuSize 255 on 4 cores",
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.uMaxCuSize = 255;
	         ch.uNumCore = 4;
         },
         "Invalid parameter: MaxCuSize\r\nInvalid parameter: NumSlices\r\n", 2},
        {"2 cores at 1920", [](TEncSettings &, TEncChanParam &ch) { ch.uNumCore = 2; }, "", 0},
        {"2 cores at 320",
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.uNumCore = 2;
	         // Source and encoded width change together, or the line about different resolutions
	         // would be printed as well. Each core gets 320 / 2 = 160 pixels. That is 5 CTBs of
	         // 32, enough for the rule of 4, but less than the 256 pixels HEVC needs.
	         ch.uEncWidth = ch.uSrcWidth = 320;
         },
         "Invalid parameter: NumCore. The width should at least be 256 pixels per core for HEVC "
         "conformance.\r\n",
         1},
        {"4 cores at 320",
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.uNumCore = 4;
	         // Now each core gets 320 / 4 = 80 pixels, which is 2.5 CTBs and is reported as 3.
	         // Both width rules fail, and the CTB line must come first.
	         ch.uEncWidth = ch.uSrcWidth = 320;
         },
         "Invalid parameter: NumCore. The width should at least be 4 CTB per core. With the "
         "specified number of core, it is 3 CTB per core. (Multi core alignement constraint might "
         "be the reason of this error if the CTB are equal)\r\n"
         "Invalid parameter: NumCore. The width should at least be 256 pixels per core for HEVC "
         "conformance.\r\n",
         2},
        {"2 AVC cores at 320",
         [](TEncSettings &, TEncChanParam &ch) {
	         make_avc(ch, AL_PROFILE_AVC_HIGH);
	         ch.uNumCore = 2;
	         // The same 160 pixels per core make 10 macroblocks of 16, and the 256-pixel rule
	         // holds for HEVC only, so nothing is printed.
	         ch.uEncWidth = ch.uSrcWidth = 320;
         },
         "", 0},
        {"SliceQP 52", [](TEncSettings &, TEncChanParam &ch) { ch.tRCParam.iInitialQP = 52; }, "Invalid parameter: SliceQP\r\n", 1},
        {"JPEG quality 100", [](TEncSettings &, TEncChanParam &ch) { make_avc(ch, AL_PROFILE_JPEG); ch.tRCParam.iInitialQP = 100; }, "", 0},
        {"JPEG quality 101",
         [](TEncSettings &, TEncChanParam &ch) {
	         make_avc(ch, AL_PROFILE_JPEG);
	         // One past the top of the JPEG scale. The row above accepts 100, although other
	         // codecs already refuse 52.
	         ch.tRCParam.iInitialQP = 101;
         },
         "Invalid parameter: SliceQP\r\n", 1},
        {"Cr offset 12", [](TEncSettings &, TEncChanParam &ch) { ch.iCrPicQpOffset = 12; }, "", 0},
        {"Cr offset -12", [](TEncSettings &, TEncChanParam &ch) { ch.iCrPicQpOffset = -12; }, "", 0},
        // HEVC counts the picture offset alone and with the slice offset.
        {"Cr offset 13", [](TEncSettings &, TEncChanParam &ch) { ch.iCrPicQpOffset = 13; },
         "Invalid parameter: CrQpOffset\r\nInvalid parameter: CrQpOffset\r\n", 2},
        {"Cr offset -13", [](TEncSettings &, TEncChanParam &ch) { ch.iCrPicQpOffset = -13; },
         "Invalid parameter: CrQpOffset\r\nInvalid parameter: CrQpOffset\r\n", 2},
        {"Cb offset 13", [](TEncSettings &, TEncChanParam &ch) { ch.iCbPicQpOffset = 13; },
         "Invalid parameter: CbQpOffset\r\nInvalid parameter: CbQpOffset\r\n", 2},
        {"AVC Cr offset 13", [](TEncSettings &, TEncChanParam &ch) { make_avc(ch, AL_PROFILE_AVC_HIGH); ch.iCrPicQpOffset = 13; }, kCr, 1},
        {"HEVC Cr offsets 8 + 5", [](TEncSettings &, TEncChanParam &ch) { ch.iCrPicQpOffset = 8; ch.iCrSliceQpOffset = 5; }, kCr, 1},
        {"HEVC Cb offsets -6 - 7", [](TEncSettings &, TEncChanParam &ch) { ch.iCbPicQpOffset = -6; ch.iCbSliceQpOffset = -7; }, kCb, 1},
        {"AVC slice QP 50 + 2",
         [](TEncSettings &, TEncChanParam &ch) {
	         make_avc(ch, AL_PROFILE_AVC_HIGH);
	         ch.tRCParam.iInitialQP = 50;
	         // 50 and 2 are each in range, but their sum of 52 passes the highest QP, 51. The
	         // message therefore names both parameters.
	         ch.iCrSliceQpOffset = 2;
         },
         "Invalid parameter: SliceQP, CrQpOffset\r\n", 1},
        {"AVC slice QP 2 - 3",
         [](TEncSettings &, TEncChanParam &ch) {
	         make_avc(ch, AL_PROFILE_AVC_HIGH);
	         ch.tRCParam.iInitialQP = 2;
	         // The lower end of the same rule: 2 - 3 = -1 falls below 0.
	         ch.iCbSliceQpOffset = -3;
         },
         "Invalid parameter: SliceQP, CbQpOffset\r\n", 1},
        {"AVC slice QP 50 + 2 under QP control",
         [](TEncSettings &s, TEncChanParam &ch) {
	         make_avc(ch, AL_PROFILE_AVC_HIGH);
	         ch.tRCParam.iInitialQP = 50;
	         ch.iCrSliceQpOffset = 2;
	         // With this mode set, the sum of 52 from the earlier row is no longer refused.
	         s.eQpCtrlMode = 1;
         },
         "", 0},
        {"CBR at 9 bit/s",
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.tRCParam.eRCMode = 1;
	         // One below the lowest accepted rate, as the next row passes with 10. The mode is set
	         // as well, because the defaults use mode 0.
	         ch.tRCParam.uTargetBitRate = 9;
         },
         "Invalid parameter: BitRate\r\n", 1},
        {"VBR at 10 bit/s", [](TEncSettings &, TEncChanParam &ch) { ch.tRCParam.eRCMode = 2; ch.tRCParam.uTargetBitRate = 10; }, "", 0},
        {"low latency with B",
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.tRCParam.eRCMode = 3;
	         // A single B picture is within the usual limit of 4, so only the latency rule can
	         // object. The sub-frame row below relies on the same fact.
	         ch.tGopParam.uNumB = 1;
         },
         "B Picture not allowed in LOW_LATENCY Mode\r\n", 1},
        {"sub-frame latency with B",
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.bSubframeLatency = 1;
	         ch.tGopParam.uNumB = 1;
         },
         "B Picture not allowed in subframe latency\r\n", 1},
        {"GOP 1001", [](TEncSettings &, TEncChanParam &ch) { ch.tGopParam.uGopLength = 1001; }, "Invalid parameter: Gop.Length\r\n", 1},
        {"GOP 1001 in mode 16", [](TEncSettings &, TEncChanParam &ch) { ch.tGopParam.eMode = 16; ch.tGopParam.uGopLength = 1001; }, "", 0},
        {"5 B", [](TEncSettings &, TEncChanParam &ch) { ch.tGopParam.uNumB = 5; }, "Invalid parameter: Gop.NumB\r\n", 1},
        {"no slice", [](TEncSettings &, TEncChanParam &ch) { ch.uNumSlices = 0; }, kNumSlices, 1},
        {"a slice per CTB row", [](TEncSettings &, TEncChanParam &ch) { ch.uNumSlices = 34; }, "", 0},
        {"more slices than CTB rows", [](TEncSettings &, TEncChanParam &ch) { ch.uNumSlices = 35; }, kNumSlices, 1},
        {"200 slices", [](TEncSettings &, TEncChanParam &ch) { ch.uEncHeight = ch.uSrcHeight = 8192; ch.uNumSlices = 200; }, "", 0},
        {"201 slices", [](TEncSettings &, TEncChanParam &ch) { ch.uEncHeight = ch.uSrcHeight = 8192; ch.uNumSlices = 201; }, kNumSlices, 1},
        {"32 sub-frame slices", [](TEncSettings &, TEncChanParam &ch) { ch.bSubframeLatency = 1; ch.uNumSlices = 32; }, "", 0},
        {"33 sub-frame slices", [](TEncSettings &, TEncChanParam &ch) { ch.bSubframeLatency = 1; ch.uNumSlices = 33; }, kNumSlices, 1},
        {"33 slices", [](TEncSettings &, TEncChanParam &ch) { ch.uNumSlices = 33; }, "", 0},
        {"clipping ranges 0",
         [](TEncSettings &, TEncChanParam &ch) { ch.eEncOptions |= 1u << 17; },
         "Horizontal clipping range must be between 64 and Picture width! \r\n"
         "Vertical clipping range must be between 8 and Picture Height! \r\n",
         2},
        {"clipping ranges at their bounds",
         [](TEncSettings &s, TEncChanParam &ch) {
	         // Bit 17 turns the range checks on. The defaults leave both ranges at 0, which is why
	         // the row above, setting the bit alone, gets both lines.
	         ch.eEncOptions |= 1u << 17;
	         // Both bounds are inclusive: the full picture width passes, and so does the smallest
	         // vertical range, 8.
	         s.uClipHrzRange = 1920;
	         s.uClipVrtRange = 8;
         },
         "", 0},
        {"clipping wider than the picture",
         [](TEncSettings &s, TEncChanParam &ch) {
	         ch.eEncOptions |= 1u << 17;
	         s.uClipHrzRange = 1921;
	         // Equal to the picture height and therefore still allowed, so only the width, one
	         // pixel too large, is reported.
	         s.uClipVrtRange = 1080;
         },
         "Horizontal clipping range must be between 64 and Picture width! \r\n", 1},
        {"odd width",
         [](TEncSettings &, TEncChanParam &ch) { ch.uEncWidth = ch.uSrcWidth = 1919; },
         "Width shall be multiple of 2 on 420 or 422 chroma mode!\r\n", 1},
        {"odd height in 4:2:2", [](TEncSettings &, TEncChanParam &ch) { ch.ePicFormat = 0x288; ch.uEncHeight = ch.uSrcHeight = 1079; }, "", 0},
        {"pyramid of 4 B",
         [](TEncSettings &, TEncChanParam &ch) {
	         ch.tGopParam.eMode = 4;
	         // The default GOP mode would take 4 B pictures, but the pyramid has its own list of
	         // counts.
	         ch.tGopParam.uNumB = 4;
         },
         "!! PYRAMIDAL GOP pattern only allows 3, 5, 7, 15 B Frames !!\r\n", 1},
        {"pyramid of 15 B", [](TEncSettings &, TEncChanParam &ch) { ch.tGopParam.eMode = 4; ch.tGopParam.uNumB = 15; }, "", 0},
        {"pyramid on Baseline",
         [](TEncSettings &, TEncChanParam &ch) {
	         make_avc(ch, AL_PROFILE_AVC_C_BASELINE);
	         ch.tGopParam.eMode = 4;
	         // A valid pyramid count, so that the baseline profile is the only reason to refuse.
	         ch.tGopParam.uNumB = 3;
         },
         "!! PYRAMIDAL GOP pattern doesn't allows baseline profile !!\r\n", 1},
        {"QP tables under QP control",
         [](TEncSettings &s, TEncChanParam &) {
	         s.eQpCtrlMode = 2;
	         // Neither mode is out of place by itself in this row's message: it is about using the
	         // QP control mode together with the tables.
	         s.eQpTableMode = 2;
         },
         "!! QP control mode not allowed !!\r\n", 1},
        {"interlaced", [](TEncSettings &, TEncChanParam &ch) { ch.eVideoMode = 1; }, "!! Invalid parameter: VideoMode\r\n", 1},
        {"frame rate 0", [](TEncSettings &, TEncChanParam &ch) { ch.tRCParam.uFrameRate = 0; }, "Invalid parameter: FrameRate\r\n", 1},
        {"clock ratio 0", [](TEncSettings &, TEncChanParam &ch) { ch.tRCParam.uClkRatio = 0; }, "Invalid parameter: FrameRate\r\n", 1},
        {"weighted prediction", [](TEncSettings &, TEncChanParam &ch) { ch.eWPMode = 1; }, "Invalid parameter: WPMode\r\n", 1},
};
// clang-format on

TEST(SettingsValidity, EachBrokenParameterPrintsItsLinesAndCounts)
{
	for (const ValidityCase &c : kSettingsValidityCases) {
		// Every row starts from a fresh record, so a change made by one row cannot reach the next.
		TEncSettings settings = hevc_1080p();
		c.change(settings, settings.tChParam[0]);
		// Taken after the change and before the check, so the comparison at the end covers the
		// check alone. The check may only report; adapting values is left to the coherency check.
		const TEncSettings before = settings;
		MemoryStream out;
		EXPECT_EQ(AL_Settings_CheckValidity(&settings, &settings.tChParam[0], out.file()),
		          c.count)
		        << c.name;
		// The whole text is compared, so an extra line, a different order or a lost carriage
		// return fails too.
		EXPECT_EQ(out.text(), c.lines) << c.name;
		EXPECT_EQ(std::memcmp(&before, &settings, sizeof(settings)), 0) << c.name;
	}
}

// Runs the same table with a null stream. The count must not depend on whether the messages can be
// printed, so callers may ask for the verdict alone.
TEST(SettingsValidity, WithoutAStreamTheCountStays)
{
	for (const ValidityCase &c : kSettingsValidityCases) {
		TEncSettings settings = hevc_1080p();
		c.change(settings, settings.tChParam[0]);
		EXPECT_EQ(AL_Settings_CheckValidity(&settings, &settings.tChParam[0], nullptr),
		          c.count)
		        << c.name;
	}
}

} // namespace
