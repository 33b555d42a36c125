// AVC parameter sets from settings, written and read back by the H.264 syntax tables: every row
// of settings must give an SPS and PPS a decoder accepts, whose values are the settings'.
#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <random>
#include <string>

#include "src/vov/video/alcodec/lib_bitstream/rbsp_encoding.h"
#include "src/vov/video/alcodec/lib_bitstream/rbsp_encoding_ops.h"
#include "src/vov/video/alcodec/lib_common/zig_zag.h"
#include "src/vov/video/alcodec/lib_encode/avc_enc_utils.h"
#include "src/vov/video/alcodec/lib_encode/vui_utils.h"
#include "tests/vov/video/alcodec/support/header_trace.h"
#include "tests/vov/video/alcodec/support/param_sets_support.h"

namespace {

using alcodec_test::Trace;

// Turns encoder settings into an AVC SPS and PPS, writes them as bits, reads the bits back into
// traces of named fields and compares these with values worked out from the settings. write_avc
// makes that round trip and keeps structs and traces together. Each entry of kRows alters the
// default settings; the parameterised test then applies the checks common to all rows, compares
// the scaling lists and ends with the row's own expectations. The SEI tests reuse the same round
// trip, because their messages are written and read with the SPS it produced.
struct Written {
	AL_TSps sps;
	AL_TPps pps;
	Trace sps_trace;
	Trace pps_trace;
};

// The CPB size is a duration in 90 kHz ticks, so bits are ticks x rate / 90000: one second, 90000
// ticks, at 100000 bit/s gives 100000 bits. That product is already 9 billion, hence the
// multiplication in 64 bits.
uint32_t cpb_size_bits(const TEncSettings &settings)
{
	const TRCParam &rc = settings.tChParam[0].tRCParam;
	return uint32_t(uint64_t(rc.uCPBSize) * rc.uMaxBitRate / 90000);
}

std::unique_ptr<Written> write_avc(const TEncSettings &settings, int num_ref)
{
	auto w = std::make_unique<Written>();
	// The SPS has to be generated first, as the PPS is derived from it as well as from the
	// settings.
	AL_AVC_GenerateSPS(&w->sps.AvcSPS, &settings, num_ref, cpb_size_bits(settings));
	AL_AVC_GeneratePPS(&w->pps.AvcPPS, &settings, num_ref, &w->sps.AvcSPS);
	const TRbspEncodingOps *ops = AL_GetAvcRbspWriter();
	auto sps =
	        alcodec_test::rbsp_of([&](TBitStreamLite *bs) { ops->writeSps(bs, &w->sps, 0); });
	auto pps = alcodec_test::rbsp_of([&](TBitStreamLite *bs) { ops->writePps(bs, &w->pps); });
	// The same order holds for reading: the PPS is parsed with the help of the SPS trace.
	w->sps_trace = alcodec_test::trace_avc_sps(sps);
	w->pps_trace = alcodec_test::trace_avc_pps(pps, w->sps_trace);
	return w;
}

// A value a decoder reads from value_minus1 and a scale of 2^(base + scale).
uint64_t hrd_value(const Trace &t, const std::string &value, const std::string &scale, int base)
{
	// Widened before the shift, so that large rates keep their upper bits. With value_minus1 of
	// 15624, a scale of 2 and base 6 this is 15625 << 8 = 4000000.
	return (uint64_t(t["vcl_hrd." + value]) + 1) << (base + t["vcl_hrd." + scale]);
}

// What every row must show, computed from the settings on their own terms.
void expect_settings_in_headers(const TEncSettings &s, int num_ref, const Written &w)
{
	const TEncChanParam &ch = s.tChParam[0];
	const Trace &sps = w.sps_trace;
	const Trace &pps = w.pps_trace;
	uint32_t chroma = AL_GET_CHROMA_MODE(ch.ePicFormat);

	// The low byte of the profile value is profile_idc; bit 9 carries constraint_set1_flag, which
	// tells constrained Baseline from Baseline.
	EXPECT_EQ(sps["profile_idc"], ch.eProfile & 0xFF);
	EXPECT_EQ(sps["constraint_set1_flag"], (ch.eProfile >> 9) & 1);
	// Baseline and Main streams have no chroma format or bit depth fields, so these are compared
	// only where the SPS contains them.
	if (sps.has("chroma_format_idc")) {
		EXPECT_EQ(sps["chroma_format_idc"], chroma);
		EXPECT_EQ(sps["bit_depth_luma_minus8"], AL_GET_BITDEPTH_LUMA(ch.ePicFormat) - 8);
		EXPECT_EQ(sps["bit_depth_chroma_minus8"],
		          AL_GET_BITDEPTH_CHROMA(ch.ePicFormat) - 8);
	}

	// The decoder's cropped picture is the encoded size (H.264 7.4.2.1.1).
	int64_t crop_x = chroma == 1 || chroma == 2 ? 2 : 1;
	// Offsets count chroma sample steps: two columns for 4:2:0 and 4:2:2, two rows for 4:2:0 only.
	// For 1080 lines the SPS codes 68 x 16 = 1088 rows and a bottom offset of 4, and 1088 - 2 x 4
	// = 1080.
	int64_t crop_y = chroma == 1 ? 2 : 1;
	int64_t width = (sps["pic_width_in_mbs_minus1"] + 1) * 16;
	// Multiplying map units by 16 gives the picture height only for streams coded as whole frames.
	int64_t height = (sps["pic_height_in_map_units_minus1"] + 1) * 16;
	// The four offsets exist in the SPS only when this flag is set.
	if (sps["frame_cropping_flag"]) {
		width -= crop_x * (sps["frame_crop_left_offset"] + sps["frame_crop_right_offset"]);
		height -= crop_y * (sps["frame_crop_top_offset"] + sps["frame_crop_bottom_offset"]);
	}
	EXPECT_EQ(width, ch.uEncWidth);
	EXPECT_EQ(height, ch.uEncHeight);

	EXPECT_EQ(sps["max_num_ref_frames"], num_ref);
	// The low four bits of uSpsParam hold the length of the POC field less one, and the syntax
	// element holds the length less four, hence the difference of 3.
	EXPECT_EQ(sps["log2_max_pic_order_cnt_lsb_minus4"], (ch.uSpsParam & 0xF) - 3);
	EXPECT_EQ(sps["video_full_range_flag"], 0);
	EXPECT_EQ(sps["transfer_characteristics"], s.eTransferCharacteristics);
	EXPECT_EQ(sps["matrix_coefficients"], s.eColourMatrixCoeffs);
	// The position of chroma samples is signalled for 4:2:0 alone.
	EXPECT_EQ(sps.has("chroma_sample_loc_type_top_field"), chroma == 1);

	// Frame rate = time_scale / (2 num_units_in_tick) = uFrameRate x 1000 / uClkRatio.
	EXPECT_EQ(sps["time_scale"] * ch.tRCParam.uClkRatio,
	          sps["num_units_in_tick"] * 2000 * int64_t(ch.tRCParam.uFrameRate));

	// The HRD signals the rate and size rounded down to their units, at least one unit.
	uint64_t rate = std::max<uint64_t>(ch.tRCParam.uMaxBitRate / s.NumView >> 6, 1) << 6;
	// Bits are counted in units of 16 here and of 64 for the rate. A size of 0 becomes 16, because
	// the fields store the value minus one and cannot express nothing.
	uint64_t cpb = std::max<uint64_t>(cpb_size_bits(s) >> 4, 1) << 4;
	EXPECT_EQ(hrd_value(sps, "bit_rate_value_minus1", "bit_rate_scale", 6), rate);
	EXPECT_EQ(hrd_value(sps, "cpb_size_value_minus1", "cpb_size_scale", 4), cpb);
	EXPECT_EQ(sps["vcl_hrd.cbr_flag"], ch.tRCParam.eRCMode == 1);
	EXPECT_EQ(sps["nal_hrd_parameters_present_flag"], 0);
	// Picture timing messages carry pic_struct only if the SPS announces it with this flag.
	EXPECT_EQ(sps["pic_struct_present_flag"], 1);

	EXPECT_EQ(pps["entropy_coding_mode_flag"], ch.eEntropyMode);
	// With no reference frames the field must still be 0 and not -1, which an unsigned code cannot
	// hold.
	EXPECT_EQ(pps["num_ref_idx_l0_default_active_minus1"], std::max(num_ref, 1) - 1);
	EXPECT_EQ(pps["pic_init_qp_minus26"], 0);
	// H.264 allows chroma offsets from -12 to 12, so settings beyond that must arrive clipped.
	EXPECT_EQ(pps["chroma_qp_index_offset"], std::clamp<int>(ch.iCbPicQpOffset, -12, 12));
	// Without the PPS's last part the decoder takes the second offset equal to the first.
	int64_t second = pps.has("second_chroma_qp_index_offset")
	                         ? pps["second_chroma_qp_index_offset"]
	                         : pps["chroma_qp_index_offset"];
	EXPECT_EQ(second, std::clamp<int>(ch.iCrPicQpOffset, -12, 12));
}

// Settings list I (4x4: 0-5, 8x8: 6, 7) as a decoder rebuilds it from the deltas, in zig-zag
// order: the values up to the first 0, then the last one repeated.
std::vector<int64_t> decoded_list(const TEncSettings &s, int i)
{
	// Lists 6 and 7 are the 8x8 matrices 0 and 3 of the settings, which is what (i - 6) * 3
	// selects.
	bool big = i >= 6;
	const uint8_t *list = big ? s.ScalingList[1][(i - 6) * 3] : s.ScalingList[0][i];
	const uint8_t *scan = big ? alcodec::kZigZag8x8.data() : alcodec::kZigZag4x4.data();
	std::vector<int64_t> values;
	// A decoder predicts the first entry from 8, so this is the value repeated if the list stops
	// at once.
	int64_t last = 8;
	bool stopped = false;
	for (int j = 0; j < (big ? 64 : 16); j++) {
		// Once a 0 is met the list stays stopped, even if later entries are not 0. With a 0 at
		// scan position 5, positions 5 to 15 all repeat the value of position 4.
		stopped = stopped || list[scan[j]] == 0;
		if (!stopped)
			last = list[scan[j]];
		values.push_back(last);
	}
	return values;
}

// The setup function edits default settings before anything is written. num_ref goes to both
// generators and is also what the common checks expect, and expect holds only what is special to
// the row.
struct Row {
	const char *name;
	AL_EProfile profile;
	std::function<void(TEncSettings &)> setup;
	int num_ref;
	std::function<void(const Trace &sps, const Trace &pps)> expect;
};

void set_size(TEncSettings &s, uint16_t w, uint16_t h)
{
	s.tChParam[0].uEncWidth = w;
	s.tChParam[0].uEncHeight = h;
}

// Marks all lists as given and fills them with values from 1 to 255. Zero is left out because it
// would end a list early; a row that wants this sets it afterwards.
void custom_lists(TEncSettings &s, uint32_t seed)
{
	std::mt19937 rng(seed);
	s.eScalingList = 2;
	for (int size = 0; size < 2; size++)
		for (int m = 0; m < 6; m++) {
			s.SclFlag[size][m] = 1;
			for (auto &v : s.ScalingList[size][m])
				v = uint8_t(1 + rng() % 255);
		}
}

// The name becomes part of the test's name, so googletest needs it to be unique and made of
// letters, digits and underscores.
const Row kRows[] = {
        {"High1080pDefaults", AL_PROFILE_AVC_HIGH, [](TEncSettings &) {}, 1,
         [](const Trace &sps, const Trace &pps) {
	         EXPECT_EQ(sps["pic_width_in_mbs_minus1"], 119);
	         EXPECT_EQ(sps["pic_height_in_map_units_minus1"], 67);
	         // 68 macroblock rows are 1088 lines; 4 steps of two lines remove the 8 that are too
	         // many.
	         EXPECT_EQ(sps["frame_crop_bottom_offset"], 4);
	         EXPECT_EQ(sps["frame_crop_right_offset"], 0);
	         EXPECT_EQ(sps["aspect_ratio_idc"], 1);
	         EXPECT_EQ(sps["level_idc"], 51);
	         EXPECT_EQ(sps["seq_scaling_matrix_present_flag"], 0);
	         // A tick lasts one field, so 60 / (2 x 1) gives 30 frames a second.
	         EXPECT_EQ(sps["time_scale"], 60);
	         EXPECT_EQ(sps["num_units_in_tick"], 1);
	         EXPECT_EQ(sps["vcl_hrd.bit_rate_scale"], 2);
	         // 4000000 bit/s are 62500 units of 64. That number is divisible by 4 but not by 8, so
	         // two factors of 2 go into the scale and 15625 - 1 remains.
	         EXPECT_EQ(sps["vcl_hrd.bit_rate_value_minus1"], 15624);
	         EXPECT_EQ(pps["transform_8x8_mode_flag"], 1);
         }},
        {"Baseline640x480Cavlc", AL_PROFILE_AVC_BASELINE,
         [](TEncSettings &s) {
	         set_size(s, 640, 480);
	         s.tChParam[0].eEntropyMode = 0;
	         // Baseline and Main have no 8x8 transform, so the rows of these profiles set this
	         // size. With equal chroma offsets the last part of the PPS is then left out
	         // altogether.
	         s.tChParam[0].uMaxTuSize = 2;
         },
         1,
         [](const Trace &sps, const Trace &pps) {
	         EXPECT_FALSE(sps.has("chroma_format_idc"));
	         EXPECT_EQ(sps["aspect_ratio_idc"], 1);
	         // Both sides are multiples of 16, so nothing is cropped.
	         EXPECT_EQ(sps["frame_cropping_flag"], 0);
	         EXPECT_FALSE(pps.has("transform_8x8_mode_flag"));
         }},
        {"Main720x576Is4by3Table", AL_PROFILE_AVC_MAIN,
         [](TEncSettings &s) {
	         // Division alone would give pixels of 16:15 for this size on a 4:3 display; the
	         // expected index 2 stands for 12:11 in H.264, so the size must be looked up.
	         set_size(s, 720, 576);
	         s.tChParam[0].uMaxTuSize = 2;
         },
         2, [](const Trace &sps, const Trace &) { EXPECT_EQ(sps["aspect_ratio_idc"], 2); }},
        {"Odd1000x600On16by9Display", AL_PROFILE_AVC_HIGH,
         [](TEncSettings &s) {
	         set_size(s, 1000, 600);
	         s.eAspectRatio = 3;
         },
         1,
         [](const Trace &sps, const Trace &) {
	         // 255 announces an explicit ratio. Pixels must be (16 x 600) / (9 x 1000) as wide as
	         // high, which reduces to 16:15.
	         EXPECT_EQ(sps["aspect_ratio_idc"], 255);
	         EXPECT_EQ(sps["sar_width"], 16);
	         EXPECT_EQ(sps["sar_height"], 15);
         }},
        {"Auto1000x600HasNoAspect", AL_PROFILE_AVC_HIGH,
         [](TEncSettings &s) { set_size(s, 1000, 600); }, 1,
         [](const Trace &sps, const Trace &) {
	         // The same size as in the row before, but without a display shape in the settings
	         // there is nothing to signal.
	         EXPECT_EQ(sps["aspect_ratio_info_present_flag"], 0);
         }},
        {"NoAspectMode", AL_PROFILE_AVC_HIGH, [](TEncSettings &s) { s.eAspectRatio = 4; }, 1,
         [](const Trace &sps, const Trace &) {
	         EXPECT_EQ(sps["aspect_ratio_info_present_flag"], 0);
         }},
        {"High10At10Bits", AL_PROFILE_AVC_HIGH10,
         [](TEncSettings &s) { s.tChParam[0].ePicFormat = 0x1AA; }, 1,
         [](const Trace &sps, const Trace &) { EXPECT_EQ(sps["bit_depth_luma_minus8"], 2); }},
        {"High422OddSize", AL_PROFILE_AVC_HIGH_422,
         [](TEncSettings &s) {
	         s.tChParam[0].ePicFormat = 0x2AA;
	         set_size(s, 1918, 1078);
         },
         1,
         [](const Trace &sps, const Trace &) {
	         // In 4:2:2 a column step is two samples and a row step one: 1920 - 2 x 1 = 1918 and
	         // 1088 - 10 = 1078.
	         EXPECT_EQ(sps["frame_crop_right_offset"], 1);
	         EXPECT_EQ(sps["frame_crop_bottom_offset"], 10);
         }},
        {"Monochrome99x77", AL_PROFILE_AVC_HIGH,
         [](TEncSettings &s) {
	         s.tChParam[0].ePicFormat = 0x088;
	         set_size(s, 99, 77);
         },
         1,
         [](const Trace &sps, const Trace &) {
	         // Without chroma both steps are one sample, so odd sizes work: 7 macroblocks are 112
	         // columns, less 13 gives 99, and 80 - 3 gives 77.
	         EXPECT_EQ(sps["frame_crop_right_offset"], 13);
	         EXPECT_EQ(sps["frame_crop_bottom_offset"], 3);
         }},
        {"NtscFrameRate", AL_PROFILE_AVC_HIGH,
         [](TEncSettings &s) { s.tChParam[0].tRCParam.uClkRatio = 1001; }, 1,
         [](const Trace &sps, const Trace &) {
	         // 60000 / (2 x 1001) is about 29.97, the default 30 frames a second times 1000 /
	         // 1001.
	         EXPECT_EQ(sps["time_scale"], 60000);
	         EXPECT_EQ(sps["num_units_in_tick"], 1001);
         }},
        {"Cbr200MbitAt1Fps", AL_PROFILE_AVC_HIGH,
         [](TEncSettings &s) {
	         TRCParam &rc = s.tChParam[0].tRCParam;
	         rc.eRCMode = 1;
	         rc.uTargetBitRate = rc.uMaxBitRate = 200000000;
	         rc.uFrameRate = 1;
	         rc.uCPBSize = 9000000;
         },
         1, [](const Trace &sps, const Trace &) { EXPECT_EQ(sps["vcl_hrd.cbr_flag"], 1); }},
        {"Vbr100Kbit", AL_PROFILE_AVC_MAIN,
         [](TEncSettings &s) {
	         TRCParam &rc = s.tChParam[0].tRCParam;
	         rc.eRCMode = 2;
	         // Not a multiple of 64, so the common check expects the signalled rate to be rounded
	         // down: 1562 units, or 99968 bit/s.
	         rc.uTargetBitRate = rc.uMaxBitRate = 100000;
	         s.tChParam[0].uMaxTuSize = 2;
         },
         1, [](const Trace &sps, const Trace &) { EXPECT_EQ(sps["vcl_hrd.cbr_flag"], 0); }},
        {"ZeroRateAndCpbSignalOneUnit", AL_PROFILE_AVC_HIGH,
         [](TEncSettings &s) {
	         // One bit short of a whole unit; rounding down gives zero units, which is raised to
	         // one, so a decoder reads 64 bit/s.
	         s.tChParam[0].tRCParam.uMaxBitRate = 63;
	         s.tChParam[0].tRCParam.uCPBSize = 0;
         },
         1,
         [](const Trace &sps, const Trace &) {
	         EXPECT_EQ(sps["vcl_hrd.bit_rate_value_minus1"], 0);
	         EXPECT_EQ(sps["vcl_hrd.cpb_size_value_minus1"], 0);
         }},
        {"BaselineLevel1bIs11WithConstraint3", AL_PROFILE_AVC_BASELINE,
         [](TEncSettings &s) {
	         s.tChParam[0].uLevel = 9;
	         set_size(s, 176, 144);
	         s.tChParam[0].uMaxTuSize = 2;
         },
         1,
         [](const Trace &sps, const Trace &) {
	         // Baseline and Main have no level_idc of their own for level 1b: they write 11, and
	         // constraint_set3_flag tells it from a real level 1.1.
	         EXPECT_EQ(sps["level_idc"], 11);
	         EXPECT_EQ(sps["constraint_set3_flag"], 1);
         }},
        {"MainLevel1bIs11WithConstraint3", AL_PROFILE_AVC_MAIN,
         [](TEncSettings &s) {
	         s.tChParam[0].uLevel = 9;
	         s.tChParam[0].uMaxTuSize = 2;
         },
         1,
         [](const Trace &sps, const Trace &) {
	         EXPECT_EQ(sps["level_idc"], 11);
	         EXPECT_EQ(sps["constraint_set3_flag"], 1);
         }},
        {"HighLevel1bStays9", AL_PROFILE_AVC_HIGH,
         [](TEncSettings &s) { s.tChParam[0].uLevel = 9; }, 1,
         [](const Trace &sps, const Trace &) {
	         // In the High profile 9 is itself the code of level 1b, so the constraint flag stays
	         // 0.
	         EXPECT_EQ(sps["level_idc"], 9);
	         EXPECT_EQ(sps["constraint_set3_flag"], 0);
         }},
        {"ConstrainedBaseline", AL_PROFILE_AVC_C_BASELINE,
         [](TEncSettings &s) {
	         s.tChParam[0].eEntropyMode = 0;
	         s.tChParam[0].uMaxTuSize = 2;
         },
         1, [](const Trace &sps, const Trace &) { EXPECT_EQ(sps["constraint_set1_flag"], 1); }},
        {"DefaultScalingLists", AL_PROFILE_AVC_HIGH, [](TEncSettings &s) { s.eScalingList = 1; }, 1,
         [](const Trace &sps, const Trace &) {
	         // The matrix is announced, but the flag of list 0 is 0 and no delta follows, so a
	         // decoder falls back to the default lists of the standard.
	         EXPECT_EQ(sps["seq_scaling_matrix_present_flag"], 1);
	         EXPECT_EQ(sps.all("seq_scaling_list_present_flag[0]"), std::vector<int64_t>{0});
	         EXPECT_FALSE(sps.has("delta_scale"));
         }},
        {"OnlyIntraY4x4Given", AL_PROFILE_AVC_HIGH,
         [](TEncSettings &s) {
	         s.eScalingList = 2;
	         // Only the first of the six 4x4 lists is given, which tests how the missing ones are
	         // filled in.
	         s.SclFlag[0][0] = 1;
	         for (int i = 0; i < 16; i++)
		         s.ScalingList[0][0][i] = uint8_t(10 + i);
         },
         1,
         [](const Trace &sps, const Trace &) {
	         // Lists 1, 2 repeat list 0; 4, 5 repeat the default inter list 3.
	         std::vector<int64_t> flags;
	         for (int i = 0; i < 8; i++)
		         flags.push_back(
		                 sps["seq_scaling_list_present_flag[" + std::to_string(i) + "]"]);
	         // A flag of 0 makes a decoder take the default for lists 3, 6 and 7. For lists 1, 2,
	         // 4 and 5 it would mean a copy of the list before; here these are written out in
	         // full.
	         EXPECT_EQ(flags, (std::vector<int64_t>{1, 1, 1, 0, 1, 1, 0, 0}));
	         EXPECT_EQ(sps.all("ScalingList[1]"), sps.all("ScalingList[0]"));
	         EXPECT_EQ(sps.all("ScalingList[4]"),
	                   (std::vector<int64_t>{10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27,
	                                         30, 30, 34}));
         }},
        {"CustomListsStopAtZero", AL_PROFILE_AVC_HIGH,
         [](TEncSettings &s) {
	         custom_lists(s, 7);
	         // The zig-zag table turns a scan position into an index in the matrix, so the zeros
	         // land at positions 5 and 40 of the coded order.
	         s.ScalingList[0][3][alcodec::kZigZag4x4[5]] = 0;
	         s.ScalingList[1][0][alcodec::kZigZag8x8[40]] = 0;
         },
         1,
         [](const Trace &sps, const Trace &) {
	         EXPECT_EQ(sps.all("ScalingList[3]").size(), 16u);
	         // The delta that leads to the 0 is still written, so list 3 takes 6 deltas and list 6
	         // takes 41. The five other 4x4 lists take 16 each and the last 8x8 list 64, in all
	         // 191.
	         EXPECT_EQ(sps.all("delta_scale").size(), 3 * 16 + 6 + 2 * 16 + 41 + 64);
         }},
        {"CustomRandomLists", AL_PROFILE_AVC_HIGH, [](TEncSettings &s) { custom_lists(s, 1234); },
         1, [](const Trace &, const Trace &) {}},
        {"Pyramid15FrameNum", AL_PROFILE_AVC_HIGH,
         [](TEncSettings &s) {
	         // The expected 1 means a frame_num of 5 bits, which wraps at 32.
	         s.tChParam[0].tGopParam.eMode = 4;
	         s.tChParam[0].tGopParam.uNumB = 15;
         },
         4,
         [](const Trace &sps, const Trace &) { EXPECT_EQ(sps["log2_max_frame_num_minus4"], 1); }},
        {"GdrFrameNum", AL_PROFILE_AVC_HIGH,
         [](TEncSettings &s) { s.tChParam[0].tGopParam.eGdrMode = 2; }, 1,
         [](const Trace &sps, const Trace &) { EXPECT_EQ(sps["log2_max_frame_num_minus4"], 6); }},
        {"ChromaOffsetsClippedAndApart", AL_PROFILE_AVC_MAIN,
         [](TEncSettings &s) {
	         // Clipped to -12, while Cr keeps its 5. As the two differ, the PPS must contain its
	         // last part to carry the second offset, and with it a transform flag of 0.
	         s.tChParam[0].iCbPicQpOffset = -20;
	         s.tChParam[0].iCrPicQpOffset = 5;
	         s.tChParam[0].uMaxTuSize = 2;
         },
         1, [](const Trace &, const Trace &pps) { EXPECT_EQ(pps["transform_8x8_mode_flag"], 0); }},
        {"NoReferencesKeepValidDefaults", AL_PROFILE_AVC_HIGH,
         [](TEncSettings &s) { s.tChParam[0].tGopParam.uGopLength = 1; }, 0,
         [](const Trace &, const Trace &) {}},
        {"LongPocLsb", AL_PROFILE_AVC_HIGH,
         [](TEncSettings &s) { s.tChParam[0].uSpsParam = 0x100000 | 0x40 | 15; }, 1,
         [](const Trace &sps, const Trace &) {
	         // The low four bits are 15, and 15 - 3 = 12 stands for a POC field of 16 bits.
	         EXPECT_EQ(sps["log2_max_pic_order_cnt_lsb_minus4"], 12);
         }},
        {"CabacIdcAndConstrainedIntra", AL_PROFILE_AVC_HIGH,
         [](TEncSettings &s) { s.tChParam[0].eEncTools |= 1u << 6; }, 16,
         [](const Trace &, const Trace &pps) { EXPECT_EQ(pps["constrained_intra_pred_flag"], 1); }},
        {"TwoViewsHalveTheRate", AL_PROFILE_AVC_HIGH, [](TEncSettings &s) { s.NumView = 2; }, 1,
         [](const Trace &, const Trace &) {}},
        {"ColourDescriptionMapped", AL_PROFILE_AVC_HIGH,
         [](TEncSettings &s) {
	         // The primaries are translated, 1 in the settings becoming 2 in the stream. The
	         // transfer and matrix values go out unchanged, which the common checks verify.
	         s.eColourDescription = 1;
	         s.eTransferCharacteristics = 16;
	         s.eColourMatrixCoeffs = 9;
         },
         1, [](const Trace &sps, const Trace &) { EXPECT_EQ(sps["colour_primaries"], 2); }},
};

class AvcParamSets : public testing::TestWithParam<Row> {};

TEST_P(AvcParamSets, DecodersReadTheSettings)
{
	const Row &row = GetParam();
	TEncSettings settings = alcodec_test::avc_settings(row.profile);
	row.setup(settings);
	std::unique_ptr<Written> w;
	// An exception from writing or from reading back fails the row here, before the empty pointer
	// could be used.
	ASSERT_NO_THROW(w = write_avc(settings, row.num_ref));
	expect_settings_in_headers(settings, row.num_ref, *w);
	// Lists are compared only when the settings bring their own.
	for (int i = 0; i < 8 && settings.eScalingList == 2; i++) {
		// A list that was not given is filled in by the generator, so its settings entry says
		// nothing about the stream. The index maps 6 and 7 to the 8x8 matrices 0 and 3.
		if (!settings.SclFlag[i < 6 ? 0 : 1][i < 6 ? i : (i - 6) * 3])
			continue;
		EXPECT_EQ(w->sps_trace.all("ScalingList[" + std::to_string(i) + "]"),
		          decoded_list(settings, i))
		        << "list " << i;
	}
	row.expect(w->sps_trace, w->pps_trace);
}

INSTANTIATE_TEST_SUITE_P(Rows, AvcParamSets, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row> &info) { return info.param.name; });

} // namespace

namespace {

// Runs the given writer calls on one bit stream and closes it once, after the last message. The
// SPS trace is needed for reading because the HRD parameters define how many bits the delay fields
// have.
std::vector<alcodec_test::SeiMessageTrace>
avc_sei(const Written &w, const std::function<void(TBitStreamLite *)> &write)
{
	auto rbsp = alcodec_test::rbsp_of([&](TBitStreamLite *bs) {
		write(bs);
		AL_RbspEncoding_CloseRbsp(bs);
	});
	return alcodec_test::trace_avc_sei(rbsp, w.sps_trace);
}

TEST(AvcSei, BufferingPeriodCarriesTheInitialDelayOfTheVclHrd)
{
	auto w = write_avc(alcodec_test::avc_settings(AL_PROFILE_AVC_HIGH), 1);
	const TRbspEncodingOps *ops = AL_GetAvcRbspWriter();
	auto messages = avc_sei(*w, [&](TBitStreamLite *bs) {
		// In the 90 kHz clock of this field 135000 is a delay of 1.5 seconds.
		ops->writeSeiBufferingPeriod(bs, &w->sps, 135000, 0);
	});
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(messages[0].payload_type, 0);
	EXPECT_EQ(messages[0].fields["initial_cpb_removal_delay"], 135000);
	EXPECT_EQ(messages[0].fields["initial_cpb_removal_delay_offset"], 0);
}

TEST(AvcSei, PictureTimingHasOneClockTimestampFlagPerField)
{
	auto w = write_avc(alcodec_test::avc_settings(AL_PROFILE_AVC_HIGH), 1);
	const TRbspEncodingOps *ops = AL_GetAvcRbspWriter();
	// Indexed by pic_struct. A frame or a single field has one timestamp, a pair of fields two and
	// a pair with a repeated field three; the last two entries are frame doubling and tripling.
	const int kNumClockTS[] = {1, 1, 1, 2, 2, 3, 3, 2, 3};
	for (int pic_struct = 0; pic_struct <= 8; pic_struct++) {
		auto messages = avc_sei(*w, [&](TBitStreamLite *bs) {
			// The largest 32-bit output delay shows that the field is written at full width; a
			// shorter field would lose its upper bits.
			ops->writeSeiPictureTiming(bs, &w->sps, 4, 0xFFFFFFFF, pic_struct);
		});
		ASSERT_EQ(messages.size(), 1u);
		const Trace &pt = messages[0].fields;
		EXPECT_EQ(pt["cpb_removal_delay"], 4);
		EXPECT_EQ(pt["dpb_output_delay"], 0xFFFFFFFF);
		EXPECT_EQ(pt["pic_struct"], pic_struct);
		EXPECT_EQ(int(pt.all("clock_timestamp_flag").size()), kNumClockTS[pic_struct]);
	}
}

TEST(AvcSei, MessagesShareOneRbsp)
{
	auto w = write_avc(alcodec_test::avc_settings(AL_PROFILE_AVC_HIGH), 1);
	const TRbspEncodingOps *ops = AL_GetAvcRbspWriter();
	// Three pairs of primaries, the white point, then the highest and lowest luminance.
	TMasteringDisplayColourVolume mdcv = {
	        {{13250, 34500}, {7500, 3000}, {34000, 16000}}, {15635, 16450}, 10000000, 50};
	// The writers leave the stream open, so several messages can follow one another, and they must
	// be read back in the order of these calls.
	auto messages = avc_sei(*w, [&](TBitStreamLite *bs) {
		ops->writeSeiBufferingPeriod(bs, &w->sps, 90000, 0);
		ops->writeSeiRecoveryPoint(bs, 15);
		ops->writeSeiPictureTiming(bs, &w->sps, 2, 0, 0);
		ops->writeSeiMasteringDisplayColourVolume(bs, &mdcv);
	});
	ASSERT_EQ(messages.size(), 4u);
	EXPECT_EQ(messages[1].payload_type, 6);
	EXPECT_EQ(messages[1].fields["recovery_frame_cnt"], 15);
	EXPECT_EQ(messages[1].fields["exact_match_flag"], 1);
	EXPECT_EQ(messages[1].fields["broken_link_flag"], 0);
	EXPECT_EQ(messages[3].payload_type, 137);
	EXPECT_EQ(messages[3].fields["max_display_mastering_luminance"], 10000000);
	// The AVC table leaves these entries null, so code that serves both codecs has to test the
	// pointer before calling.
	EXPECT_EQ(ops->writeVps, nullptr);
	EXPECT_EQ(ops->writeSeiActiveParameterSets, nullptr);
	EXPECT_EQ(ops->writeSeiContentLightLevel, nullptr);
	EXPECT_EQ(ops->getCodec(), 0);
}

} // namespace
