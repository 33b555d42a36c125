// Streams of the whole encoder library on the simulated encoder's mosaic core, read back by
// ffmpeg's header trace and held to the standards' level limits (H.264 Table A-1, H.265 A.4),
// typed in the tests apart from the library's tables: the picture size and rate, the decoded
// picture buffer the parameter sets announce, the HRD's bit rate and CPB under the factor of the
// HRD kind the SPS carries; the reorder delay an HEVC stream announces against the one its POCs
// need; and no SEI message without content.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_common_enc/settings_checks.h"
#include "src/vov/video/alcodec/lib_encode/nal_unit.h"
#include "tests/vov/video/alcodec/lib_encode/library_stream_rig.h"
#include "tests/vov/video/alcodec/support/ffmpeg_header_trace.h"
#include "tests/vov/video/alcodec/support/level_tables.h"

namespace alcodec_test {
namespace {

using namespace zercam::test::levels;

constexpr int kAvc = 0;
constexpr int kHevc = 1;
constexpr uint32_t kAvcHigh = 100;
constexpr uint32_t kDefaultGop = 2;
constexpr uint32_t kLowDelayP = 3;
constexpr uint32_t kPyramid = 4;
constexpr uint32_t kLowDelayB = 9;
constexpr uint32_t kCbr = 1;
constexpr uint32_t kVbr = 2;
constexpr int kLevel1b = 9;

struct Gop {
	uint32_t mode = kDefaultGop;
	uint8_t num_b = 0;
	uint16_t length = 30;
	bool long_term = false;
	uint8_t golden = 0;
};

struct Rate {
	uint32_t mode = kCbr;
	uint32_t target = 1000000;
	uint32_t max = 1000000;
};

struct Row {
	const char *name;
	uint32_t profile;
	int width, height;
	uint16_t fps;
	Gop gop;
	Rate rate;
	uint8_t level;
	uint32_t sei;
	// The 1080p row needs only its parameter sets.
	int pictures;
	// No picture is output after a picture decoded later than it.
	bool never_reorders;
};

// clang-format off
const Row kRows[] = {
        // Level 4 holds 6 pictures of 1080p; the pyramid needs 7.
        {"HEVC 1080p30 pyramid of 15, level 4", kHevcMain, 1920, 1080, 30, {.mode = kPyramid, .num_b = 15}, {}, 40, 0, 1, false},
        {"HEVC P only", kHevcMain, 176, 144, 25, {}, {}, 10, 0, 6, true},
        {"HEVC low-delay P", kHevcMain, 176, 144, 25, {.mode = kLowDelayP}, {}, 10, 0, 6, true},
        {"HEVC low-delay B", kHevcMain, 176, 144, 25, {.mode = kLowDelayB, .length = 4}, {}, 10, 0, 6, true},
        {"HEVC golden references", kHevcMain, 176, 144, 25, {.mode = kLowDelayP, .golden = 3}, {}, 10, 0, 7, true},
        {"HEVC long-term", kHevcMain, 176, 144, 25, {.long_term = true}, {}, 10, 0, 6, true},
        {"HEVC intra only", kHevcMain, 176, 144, 25, {.length = 1}, {}, 10, 0, 3, true},
        {"HEVC 1 B", kHevcMain, 176, 144, 25, {.num_b = 1}, {}, 10, 0, 5, false},
        {"HEVC 3 B", kHevcMain, 176, 144, 25, {.num_b = 3}, {}, 10, 0, 9, false},
        {"HEVC 4 B", kHevcMain, 176, 144, 25, {.num_b = 4}, {}, 10, 0, 6, false},
        {"HEVC pyramid of 3", kHevcMain, 176, 144, 25, {.mode = kPyramid, .num_b = 3}, {}, 10, 0, 9, false},
        {"HEVC pyramid of 7", kHevcMain, 192, 128, 30, {.mode = kPyramid, .num_b = 7}, {}, 10, 0, 9, false},
        {"HEVC 640x480 CBR 4 Mbit/s", kHevcMain, 640, 480, 25, {}, {kCbr, 4000000, 4000000}, 10, 0, 2, true},
        {"HEVC VBR 2/3 Mbit/s with 2 B", kHevcMain, 352, 288, 25, {.num_b = 2}, {kVbr, 2000000, 3000000}, 10, 0, 4, false},
        // The intra picture after the first carries a recovery point.
        {"HEVC picture timing, P only", kHevcMain, 176, 144, 25, {.length = 4}, {}, 10, AL_SEI_BP | AL_SEI_PT | AL_SEI_RP, 6, true},
        {"HEVC picture timing, 2 B", kHevcMain, 176, 144, 25, {.num_b = 2, .length = 3}, {}, 10, AL_SEI_BP | AL_SEI_PT | AL_SEI_RP, 5, false},
        // Level 1b allows 128 kbit/s of VCL rate.
        {"AVC 1b at 150 kbit/s", kAvcBaseline, 176, 144, 15, {}, {kCbr, 150000, 150000}, kLevel1b, 0, 3, true},
        {"AVC P only", kAvcBaseline, 352, 288, 25, {}, {}, 10, 0, 4, true},
        {"AVC long-term", kAvcMain, 176, 144, 25, {.long_term = true}, {}, 10, 0, 5, true},
        {"AVC 2 B CBR 700 kbit/s", kAvcMain, 320, 240, 25, {.num_b = 2}, {kCbr, 700000, 700000}, 10, 0, 4, false},
        {"AVC High pyramid of 3", kAvcHigh, 176, 144, 25, {.mode = kPyramid, .num_b = 3}, {}, 10, 0, 5, false},
        {"AVC High 1280x720 VBR 4/6 Mbit/s", kAvcHigh, 1280, 720, 30, {}, {kVbr, 4000000, 6000000}, 10, 0, 1, true},
        {"AVC picture timing", kAvcMain, 176, 144, 25, {.num_b = 1}, {}, 10, AL_SEI_BP | AL_SEI_PT | AL_SEI_RP, 3, false},
};
// clang-format on

int codec_of(const Row &row)
{
	return row.profile == kHevcMain ? kHevc : kAvc;
}

TEncSettings settings_of(const Row &row)
{
	TEncSettings settings = channel(row.profile, row.width, row.height);
	TEncChanParam &ch = settings.tChParam[0];
	ch.uLevel = row.level;
	ch.tRCParam.uFrameRate = row.fps;
	ch.tRCParam.eRCMode = row.rate.mode;
	ch.tRCParam.uTargetBitRate = row.rate.target;
	ch.tRCParam.uMaxBitRate = row.rate.max;
	ch.tGopParam.eMode = row.gop.mode;
	ch.tGopParam.uNumB = row.gop.num_b;
	ch.tGopParam.uGopLength = row.gop.length;
	ch.tGopParam.bEnableLT = row.gop.long_term;
	ch.tGopParam.uFreqLT = row.gop.long_term ? 3 : 0;
	ch.tGopParam.uFreqGoldenRef = row.gop.golden;
	settings.uEnableSEI = row.sei;
	return settings;
}

const FfmpegUnitTrace *first_unit(const FfmpegStreamTrace &trace, const std::string &title)
{
	for (const FfmpegUnitTrace &unit : trace.units)
		if (unit.title.find(title) != std::string::npos)
			return &unit;
	return nullptr;
}

int64_t first_value(const FfmpegUnitTrace &unit, const std::string &name)
{
	std::vector<int64_t> values = unit.all(name);
	EXPECT_FALSE(values.empty()) << name;
	return values.empty() ? 0 : values.front();
}

// H.264 Table A-2 and H.265 Table A.10 (Main): the bits per unit of MaxBR and MaxCPB, by HRD kind.
uint64_t cpb_factor(int codec, int64_t profile_idc, bool nal)
{
	if (codec == kHevc)
		return nal ? 1100 : 1000;
	switch (profile_idc) {
	case 100:
		return nal ? 1500 : 1250;
	case 110:
		return nal ? 3600 : 3000;
	case 122:
	case 244:
		return nal ? 4800 : 4000;
	default:
		return nal ? 1200 : 1000;
	}
}

// Each HRD the SPS carries (NAL first, as written) within MAX_BR and MAX_CPB of its kind.
void expect_hrds_within(const FfmpegUnitTrace &sps, int codec, int64_t profile_idc, uint64_t max_br,
                        uint64_t max_cpb)
{
	std::vector<bool> kinds;
	for (const char *flag :
	     {"nal_hrd_parameters_present_flag", "vcl_hrd_parameters_present_flag"}) {
		std::vector<int64_t> present = sps.all(flag);
		if (!present.empty() && present.front())
			kinds.push_back(std::string(flag).starts_with("nal"));
	}
	// One CPB each: its rate and size, each scaled by its own HRD's scales in AVC.
	const std::vector<int64_t> rates = sps.all("bit_rate_value_minus1");
	const std::vector<int64_t> cpbs = sps.all("cpb_size_value_minus1");
	std::vector<int64_t> rate_scales = sps.all("bit_rate_scale");
	std::vector<int64_t> cpb_scales = sps.all("cpb_size_scale");
	ASSERT_EQ(rates.size(), kinds.size());
	ASSERT_EQ(cpbs.size(), kinds.size());
	ASSERT_FALSE(kinds.empty() && codec == kAvc) << "the AVC SPS carries an HRD";
	rate_scales.resize(kinds.size(), rate_scales.empty() ? 0 : rate_scales.front());
	cpb_scales.resize(kinds.size(), cpb_scales.empty() ? 0 : cpb_scales.front());
	for (size_t k = 0; k < kinds.size(); k++) {
		const uint64_t factor = cpb_factor(codec, profile_idc, kinds[k]);
		SCOPED_TRACE(kinds[k] ? "NAL HRD" : "VCL HRD");
		EXPECT_LE(uint64_t(rates[k] + 1) << (6 + rate_scales[k]), max_br * factor);
		EXPECT_LE(uint64_t(cpbs[k] + 1) << (4 + cpb_scales[k]), max_cpb * factor);
	}
}

void expect_avc_within_level(const FfmpegUnitTrace &sps, const Row &row)
{
	const int64_t profile_idc = first_value(sps, "profile_idc");
	int level = int(first_value(sps, "level_idc"));
	// Level 1b of the Baseline, Main and Extended profiles is level 1.1 with constraint_set3.
	if (level == 11 && first_value(sps, "constraint_set3_flag") &&
	    (profile_idc == 66 || profile_idc == 77 || profile_idc == 88))
		level = kLevel1b;
	ASSERT_TRUE(avc_table().contains(level)) << level;
	const AvcLevel &limits = avc_table().at(level);
	const uint64_t frame_mbs =
	        uint64_t(first_value(sps, "pic_width_in_mbs_minus1") + 1) *
	        uint64_t(first_value(sps, "pic_height_in_map_units_minus1") + 1) *
	        uint64_t(2 - first_value(sps, "frame_mbs_only_flag"));
	EXPECT_LE(frame_mbs, limits.max_fs);
	EXPECT_LE(frame_mbs * row.fps, limits.max_mbps);
	EXPECT_LE(uint64_t(first_value(sps, "max_num_ref_frames")) * frame_mbs, limits.max_dpb_mbs);
	expect_hrds_within(sps, kAvc, profile_idc, limits.max_br, limits.max_cpb);
}

// H.265 A.4.2: the decoded picture buffer grows as the picture shrinks against the level's
// largest (maxDpbPicBuf 6).
uint64_t hevc_max_dpb_size(uint64_t samples, uint64_t max_luma_ps)
{
	if (4 * samples <= max_luma_ps)
		return 16;
	if (2 * samples <= max_luma_ps)
		return 12;
	if (4 * samples <= 3 * max_luma_ps)
		return 8;
	return 6;
}

void expect_hevc_within_level(const FfmpegUnitTrace &sps, const Row &row)
{
	// general_level_idc is 30 times the level.
	const int level = int(first_value(sps, "general_level_idc") / 3);
	ASSERT_TRUE(hevc_table().contains(level)) << level;
	const HevcLevel &limits = hevc_table().at(level);
	const uint64_t width = uint64_t(first_value(sps, "pic_width_in_luma_samples"));
	const uint64_t height = uint64_t(first_value(sps, "pic_height_in_luma_samples"));
	const uint64_t samples = width * height;
	EXPECT_LE(samples, limits.max_luma_ps);
	EXPECT_LE(width * width, 8 * limits.max_luma_ps);
	EXPECT_LE(height * height, 8 * limits.max_luma_ps);
	EXPECT_LE(samples * row.fps, limits.max_luma_sr);
	// The buffer of the highest sub-layer: its references and the picture being decoded.
	const std::vector<int64_t> buffering = sps.all("sps_max_dec_pic_buffering_minus1");
	ASSERT_FALSE(buffering.empty());
	EXPECT_LE(uint64_t(buffering.back() + 1), hevc_max_dpb_size(samples, limits.max_luma_ps));
	const bool high_tier = first_value(sps, "general_tier_flag") != 0;
	expect_hrds_within(sps, kHevc, 0, high_tier ? limits.max_br_high : limits.max_br_main,
	                   high_tier ? limits.max_cpb_high : limits.max_cpb_main);
}

// The most pictures decoded before a picture and output after it, from the POCs of the slices
// (HEVC: an IDR slice names none, its POC is 0), restarting at each IDR picture.
size_t reorder_depth(const FfmpegStreamTrace &trace, const FfmpegUnitTrace &sps)
{
	const int64_t max_lsb = int64_t(1)
	                        << (first_value(sps, "log2_max_pic_order_cnt_lsb_minus4") + 4);
	std::vector<int64_t> period;
	int64_t msb = 0;
	int64_t previous_lsb = 0;
	size_t depth = 0;
	for (const FfmpegUnitTrace &unit : trace.units) {
		if (unit.title.find("Slice") == std::string::npos ||
		    unit.all("first_slice_segment_in_pic_flag") != std::vector<int64_t>{1})
			continue;
		const std::vector<int64_t> lsbs = unit.all("slice_pic_order_cnt_lsb");
		const int64_t lsb = lsbs.empty() ? 0 : lsbs.front();
		if (lsbs.empty()) {
			period.clear();
			msb = 0;
		} else if (lsb < previous_lsb && previous_lsb - lsb >= max_lsb / 2) {
			msb += max_lsb;
		} else if (lsb > previous_lsb && lsb - previous_lsb > max_lsb / 2) {
			msb -= max_lsb;
		}
		previous_lsb = lsb;
		const int64_t poc = msb + lsb;
		depth = std::max(depth, size_t(std::count_if(period.begin(), period.end(),
		                                             [&](int64_t p) { return p > poc; })));
		period.push_back(poc);
	}
	return depth;
}

// HEVC announces how many pictures a decoder holds back; AVC writes no bitstream restriction, and
// its decoders go by the POCs.
void expect_hevc_reorder(const FfmpegStreamTrace &trace, const FfmpegUnitTrace &sps, const Row &row)
{
	const std::vector<int64_t> reorder = sps.all("sps_max_num_reorder_pics");
	ASSERT_FALSE(reorder.empty());
	if (row.never_reorders) {
		EXPECT_EQ(reorder.back(), 0);
	} else {
		EXPECT_GT(reorder.back(), 0);
	}
	EXPECT_GE(size_t(reorder.back()), reorder_depth(trace, sps));
}

// The payload sizes of every SEI message: ff bytes then a last byte, for the type and the size.
std::vector<int64_t> sei_payload_sizes(const FfmpegStreamTrace &trace)
{
	std::vector<int64_t> sizes;
	for (const FfmpegUnitTrace &unit : trace.units) {
		if (unit.title.find("Supplemental") == std::string::npos)
			continue;
		int64_t extension = 0;
		for (const auto &[name, value] : unit.elements) {
			if (name == "ff_byte")
				extension += 255;
			if (name == "last_payload_type_byte")
				extension = 0;
			if (name == "last_payload_size_byte") {
				sizes.push_back(extension + value);
				extension = 0;
			}
		}
	}
	return sizes;
}

class StreamConformanceTest : public LibraryStreamRig, public testing::WithParamInterface<Row> {};

TEST_P(StreamConformanceTest, HeadersMeetTheLevelAndAnnounceWhatTheStreamNeeds)
{
	const Row &row = GetParam();
	if (!zercam::test::have_tool(kFfmpeg))
		return;
	TEncSettings settings = settings_of(row);
	TEncChanParam &ch = settings.tChParam[0];
	ASSERT_EQ(AL_Settings_CheckValidity(&settings, &ch, nullptr), 0);
	ASSERT_NE(
	        AL_Settings_CheckCoherency(&settings, &ch, AL_FOURCC('N', 'V', '1', '2'), nullptr),
	        -1);
	const int codec = codec_of(row);
	Made made = make(settings, smooth_pictures(row.width, row.height, row.pictures),
	                 codec == kHevc ? kHevcMinCu : kMacroblock);
	EXPECT_EQ(made.errors, 0u);
	ASSERT_EQ(made.recs.size(), size_t(row.pictures));
	const FfmpegStreamTrace trace = ffmpeg_stream_trace(gather(made.streams), codec);
	ASSERT_EQ(trace.error, "");
	const FfmpegUnitTrace *sps = first_unit(trace, "Sequence Parameter Set");
	ASSERT_NE(sps, nullptr);
	if (codec == kHevc) {
		expect_hevc_within_level(*sps, row);
		expect_hevc_reorder(trace, *sps, row);
	} else {
		expect_avc_within_level(*sps, row);
	}
	const std::vector<int64_t> sei_sizes = sei_payload_sizes(trace);
	EXPECT_THAT(sei_sizes, testing::Each(testing::Gt(0)));
	if (row.sei) {
		EXPECT_THAT(sei_sizes, testing::Not(testing::IsEmpty()));
	}
}

std::string row_name(const testing::TestParamInfo<Row> &info)
{
	// Words joined by single underscores.
	std::string name;
	for (const char *c = info.param.name; *c; c++) {
		if (std::isalnum(static_cast<unsigned char>(*c)))
			name += *c;
		else if (!name.empty() && name.back() != '_')
			name += '_';
	}
	return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, StreamConformanceTest, testing::ValuesIn(kRows), row_name);

} // namespace
} // namespace alcodec_test
