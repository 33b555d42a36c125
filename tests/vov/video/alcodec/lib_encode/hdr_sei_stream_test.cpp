// The HDR values a channel is given before its first picture reach a decoder: ffprobe shows an
// HEVC channel's mastering display and content light level as frame side data; an AVC channel
// carries the mastering display only. Once a picture is sent the values are refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_common_enc/hdr_sei.h"
#include "src/vov/video/alcodec/lib_encode/encoder.h"
#include "src/vov/video/alcodec/lib_encode/nal_unit.h"
#include "tests/vov/video/alcodec/lib_encode/library_stream_rig.h"
#include "tests/vov/video/alcodec/support/tool_run.h"

namespace alcodec_test {
namespace {

// Display primaries (green, blue, red) and white point of BT.2020 in units of 0.00002, 1000 and
// 0.005 cd/m2 in units of 0.0001.
THDRSEIs hdr_values()
{
	THDRSEIs hdr{};
	hdr.bHasMDCV = 1;
	hdr.tMDCV.display_primaries[0] = {8500, 39850};
	hdr.tMDCV.display_primaries[1] = {6550, 2300};
	hdr.tMDCV.display_primaries[2] = {35400, 14600};
	hdr.tMDCV.white_point = {15635, 16450};
	hdr.tMDCV.max_display_mastering_luminance = 10000000;
	hdr.tMDCV.min_display_mastering_luminance = 50;
	hdr.bHasCLL = 1;
	hdr.tCLL = {1000, 400};
	return hdr;
}

// Sets the values before the first picture, and tries again before the second.
Before set_hdr(std::vector<bool> &accepted, std::vector<uint32_t> &errors)
{
	return [&](AL_HEncoder encoder, size_t n) {
		if (n > 1)
			return;
		const THDRSEIs hdr = hdr_values();
		accepted.push_back(AL_Encoder_SetHDRSEIs(encoder, &hdr));
		errors.push_back(AL_Encoder_GetLastError(encoder));
	};
}

using HdrSeiStreamTest = LibraryStreamRig;

TEST_F(HdrSeiStreamTest, ValuesSetBeforeTheFirstPictureReachTheDecoder)
{
	constexpr int kWidth = 64;
	constexpr int kHeight = 64;
	// clang-format off
	struct Case {
		const char *name;
		uint32_t profile;
		int align;
		// Texts in the frames' side data (HEVC) or the header trace (AVC).
		std::vector<std::string> shown;
		std::vector<std::string> absent;
	} cases[] = {
	        {"HEVC",
	         kHevcMain,
	         kHevcMinCu,
	         {"\"side_data_type\": \"Mastering display metadata\"",
	          "\"red_x\": \"35400/50000\"", "\"green_y\": \"39850/50000\"",
	          "\"white_point_x\": \"15635/50000\"", "\"min_luminance\": \"50/10000\"",
	          "\"max_luminance\": \"10000000/10000\"",
	          "\"side_data_type\": \"Content light level metadata\"", "\"max_content\": 1000",
	          "\"max_average\": 400"},
	         {}},
	        {"AVC", kAvcBaseline, kMacroblock, {"max_display_mastering_luminance", "10000000"}, {"max_content_light_level"}},
	};
	// clang-format on
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		TEncSettings settings = channel(c.profile, kWidth, kHeight);
		settings.uEnableSEI |= AL_SEI_MDCV | AL_SEI_CLL;
		std::vector<bool> accepted;
		std::vector<uint32_t> errors;
		Made made = make(settings, smooth_pictures(kWidth, kHeight, 2), c.align, {},
		                 set_hdr(accepted, errors));
		EXPECT_THAT(accepted, testing::ElementsAre(true, false));
		EXPECT_THAT(errors, testing::ElementsAre(0u, AL_ERR_CMD_NOT_ALLOWED));
		const std::vector<uint8_t> stream = gather(made.streams);
		ToolRun run = c.profile == kHevcMain
		                      ? run_tool(kFfprobe, "-v error -f hevc -show_frames -of json",
		                                 stream, "</dev/null")
		                      : run_tool(kFfmpeg, "-nostdin -v trace -f h264 -i", stream,
		                                 "-c copy -bsf:v trace_headers -f null -");
		if (!run.ran)
			continue;
		EXPECT_EQ(run.status, 0);
		// ffprobe prints the frames, the header trace goes to the standard error.
		const std::string text =
		        std::string(run.output.begin(), run.output.end()) + run.errors;
		for (const std::string &shown : c.shown)
			EXPECT_THAT(text, testing::HasSubstr(shown));
		for (const std::string &absent : c.absent)
			EXPECT_THAT(text, testing::Not(testing::HasSubstr(absent)));
	}
}

} // namespace
} // namespace alcodec_test
