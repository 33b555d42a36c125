// What the simulated core takes for granted about the parameter sets and slice headers around its
// slice data, logged for every picture, against what ffmpeg's trace_headers reads from the
// library's own stream; and channels without, with default and with custom scaling lists decode
// to their recs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/vov/video/alcodec/lib_encode/library_stream_rig.h"
#include "tests/vov/video/alcodec/support/ffmpeg_header_trace.h"

namespace alcodec_test {
namespace {

constexpr uint32_t kNoLists = 0;
constexpr uint32_t kImpliedRowsStreamDefaultLists = 1;
constexpr uint32_t kImpliedRowsStreamCustomLists = 2;
constexpr const char *kImpliedPrefix = "implied core 0: ";

using ImpliedRowsStreamTest = LibraryStreamRig;

using Elements = std::vector<std::pair<std::string, int64_t>>;

// NAME's first value among ELEMENTS, or FALLBACK where the unit leaves it out.
int64_t value_or(const Elements &elements, const char *name, int64_t fallback = 0)
{
	std::vector<int64_t> values = values_of(elements, name);
	return values.empty() ? fallback : values.front();
}

void put(std::string &row, const char *name, int64_t value)
{
	row += (row.empty() ? "" : " ") + std::string(name) + " " + std::to_string(value);
}

// The rows the core's log should hold for every picture of STREAM, as the device writes them,
// from the parameter sets each picture's first slice refers to.
std::vector<std::string> traced_rows(const std::vector<uint8_t> &stream, int codec)
{
	FfmpegStreamTrace trace = ffmpeg_stream_trace(stream, codec);
	EXPECT_EQ(trace.error, "");
	const bool hevc = codec != 0;
	std::map<int64_t, Elements> sps;
	std::map<int64_t, Elements> pps;
	std::vector<std::string> rows;
	for (const FfmpegUnitTrace &unit : trace.units) {
		const Elements &e = unit.elements;
		if (unit.title.find("Sequence Parameter Set") != std::string::npos) {
			sps[value_or(e, hevc ? "sps_seq_parameter_set_id"
			                     : "seq_parameter_set_id")] = e;
			continue;
		}
		if (unit.title.find("Picture Parameter Set") != std::string::npos) {
			pps[value_or(e, hevc ? "pps_pic_parameter_set_id"
			                     : "pic_parameter_set_id")] = e;
			continue;
		}
		if (unit.title.find("Slice") == std::string::npos)
			continue;
		if (hevc ? value_or(e, "first_slice_segment_in_pic_flag") == 0
		         : value_or(e, "first_mb_in_slice") != 0)
			continue;
		const Elements &p = pps[value_or(e, hevc ? "slice_pic_parameter_set_id"
		                                         : "pic_parameter_set_id")];
		const Elements &s = sps[value_or(p, hevc ? "pps_seq_parameter_set_id"
		                                         : "seq_parameter_set_id")];
		const int64_t init_qp =
		        26 + value_or(p, hevc ? "init_qp_minus26" : "pic_init_qp_minus26");
		std::string row;
		put(row, "init_qp", init_qp);
		put(row, "slice_qp", init_qp + value_or(e, "slice_qp_delta"));
		if (!hevc) {
			put(row, "transform_8x8_mode_flag", value_or(p, "transform_8x8_mode_flag"));
			put(row, "scaling_matrix_present_flag",
			    value_or(s, "seq_scaling_matrix_present_flag") |
			            value_or(p, "pic_scaling_matrix_present_flag"));
			const int64_t cb = value_or(p, "chroma_qp_index_offset");
			put(row, "chroma_qp_index_offset", cb);
			put(row, "second_chroma_qp_index_offset",
			    value_or(p, "second_chroma_qp_index_offset", cb));
		} else {
			put(row, "cabac_init_flag", value_or(e, "cabac_init_flag"));
			put(row, "cu_qp_delta_enabled_flag",
			    value_or(p, "cu_qp_delta_enabled_flag"));
			put(row, "diff_cu_qp_delta_depth", value_or(p, "diff_cu_qp_delta_depth"));
			put(row, "transform_skip_enabled_flag",
			    value_or(p, "transform_skip_enabled_flag"));
			put(row, "pcm_enabled_flag", value_or(s, "pcm_enabled_flag"));
			put(row, "scaling_list_enabled_flag",
			    value_or(s, "scaling_list_enabled_flag"));
			put(row, "cb_qp_offset",
			    value_or(p, "pps_cb_qp_offset") + value_or(e, "slice_cb_qp_offset"));
			put(row, "cr_qp_offset",
			    value_or(p, "pps_cr_qp_offset") + value_or(e, "slice_cr_qp_offset"));
			put(row, "max_transform_hierarchy_depth_intra",
			    value_or(s, "max_transform_hierarchy_depth_intra"));
			put(row, "max_transform_hierarchy_depth_inter",
			    value_or(s, "max_transform_hierarchy_depth_inter"));
		}
		rows.push_back(row);
	}
	return rows;
}

// The rows the device logged from entry FROM on, without their prefix.
std::vector<std::string> logged_rows(const plat::sim::EncoderDevice &device, size_t from)
{
	std::vector<std::string> texts = device.log().texts();
	std::vector<std::string> rows;
	for (size_t i = from; i < texts.size(); i++)
		if (texts[i].rfind(kImpliedPrefix, 0) == 0)
			rows.push_back(texts[i].substr(std::string(kImpliedPrefix).size()));
	return rows;
}

TEST_F(ImpliedRowsStreamTest, RowsEqualTheTracedHeadersAndEveryListKindDecodes)
{
	constexpr int kWidth = 64;
	constexpr int kHeight = 32;
	// An I picture and a P picture, which carries cabac_init_flag.
	constexpr int kPictures = 2;
	// clang-format off
	struct Case {
		const char *name;
		uint32_t profile;
		int align;
		uint32_t lists;
		int cb_offset;
		int cr_offset;
	} cases[] = {
	        {"HEVC",                               kHevcMain,           kHevcMinCu,  kNoLists,                       0, 0},
	        {"HEVC, custom lists",                 kHevcMain,           kHevcMinCu,  kImpliedRowsStreamCustomLists,  3, -2},
	        // Its SPS has no room for lists: a decoder weights flat.
	        {"AVC CAVLC, lists asked of Baseline", kAvcBaseline,        kMacroblock, kImpliedRowsStreamDefaultLists, 0, 0},
	        {"AVC High CAVLC, default lists",      AL_PROFILE_AVC_HIGH, kMacroblock, kImpliedRowsStreamDefaultLists, 0, 0},
	        {"AVC High CAVLC, custom lists",       AL_PROFILE_AVC_HIGH, kMacroblock, kImpliedRowsStreamCustomLists,  4, -5},
	};
	// clang-format on
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		TEncSettings settings = channel(c.profile, kWidth, kHeight);
		TEncChanParam &ch = settings.tChParam[0];
		ch.eEntropyMode = c.profile == kHevcMain ? ch.eEntropyMode : 0;
		ch.iCbPicQpOffset = int8_t(c.cb_offset);
		ch.iCrPicQpOffset = int8_t(c.cr_offset);
		if (c.lists == kImpliedRowsStreamCustomLists)
			custom_lists(settings);
		else
			settings.eScalingList = c.lists;
		const size_t from = device().log().texts().size();
		Made made = make(settings, smooth_pictures(kWidth, kHeight, kPictures), c.align);
		EXPECT_EQ(made.errors, 0u);
		ASSERT_EQ(made.recs.size(), size_t(kPictures));
		const int codec = c.profile == kHevcMain ? 1 : 0;
		expect_decoded_as_recs(made, codec, kWidth, kHeight);
		if (!have_tool(kFfmpeg))
			continue;
		std::vector<std::string> rows = traced_rows(gather(made.streams), codec);
		EXPECT_EQ(rows.size(), size_t(kPictures));
		EXPECT_THAT(logged_rows(device(), from), testing::ElementsAreArray(rows));
	}
	EXPECT_THAT(device().violations(), testing::IsEmpty());
}

} // namespace
} // namespace alcodec_test
