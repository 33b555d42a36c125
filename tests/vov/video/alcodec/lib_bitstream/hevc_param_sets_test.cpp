// HEVC parameter sets from settings, written and read back by the H.265 syntax tables: every row
// of settings must give a VPS, SPS and PPS a decoder accepts, whose values are the settings'.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>

#include "src/vov/video/alcodec/lib_bitstream/hevc_rbsp_encoding.h"
#include "src/vov/video/alcodec/lib_bitstream/rbsp_encoding.h"
#include "src/vov/video/alcodec/lib_bitstream/rbsp_encoding_ops.h"
#include "src/vov/video/alcodec/lib_common/default_scaling_lists.h"
#include "src/vov/video/alcodec/lib_common/zig_zag.h"
#include "src/vov/video/alcodec/lib_encode/hevc_enc_utils.h"
#include "tests/vov/video/alcodec/support/bit_reader.h"
#include "tests/vov/video/alcodec/support/header_trace.h"
#include "tests/vov/video/alcodec/support/param_sets_support.h"

namespace {

using alcodec_test::Trace;

// One set of structures together with what the syntax tables read back from their bytes. The
// traces are taken once in write_hevc(), so a test that edits a structure later has to write and
// trace it again.
struct HevcParamSetsWritten {
	THevcVps vps;
	AL_TSps sps;
	AL_TPps pps;
	Trace vps_trace;
	Trace sps_trace;
	Trace pps_trace;
};

// The tile grid the per-picture update sets from the encoder's status: COLUMNS equal columns.
using PpsAdjust = std::function<void(THevcPps &)>;

std::unique_ptr<HevcParamSetsWritten> write_hevc(const TEncSettings &settings, int num_ref,
                                                 const PpsAdjust &adjust = {})
{
	auto w = std::make_unique<HevcParamSetsWritten>();
	const TEncChanParam *ch = &settings.tChParam[0];
	// The generators turn the settings into structures, the codec's writer turns those into RBSP
	// bytes, and the trace functions parse the bytes into named values. The checks can then
	// compare settings with what a decoder reads.
	AL_HEVC_GenerateVPS(&w->vps, ch, num_ref);
	AL_HEVC_GenerateSPS(&w->sps.HevcSPS, &settings, ch, num_ref, 0, 0);
	AL_HEVC_GeneratePPS(&w->pps.HevcPPS, &settings, ch, num_ref, 0);
	// The adjustment has to run between generating and writing: earlier the generator could
	// overwrite it, later it would not reach the bits. An empty function is skipped.
	if (adjust)
		adjust(w->pps.HevcPPS);
	const TRbspEncodingOps *ops = AL_GetHevcRbspWriter();
	auto vps = alcodec_test::rbsp_of([&](TBitStreamLite *bs) { ops->writeVps(bs, &w->vps); });
	auto sps =
	        alcodec_test::rbsp_of([&](TBitStreamLite *bs) { ops->writeSps(bs, &w->sps, 0); });
	auto pps = alcodec_test::rbsp_of([&](TBitStreamLite *bs) { ops->writePps(bs, &w->pps); });
	w->vps_trace = alcodec_test::trace_hevc_vps(vps);
	w->sps_trace = alcodec_test::trace_hevc_sps(sps);
	// The PPS is parsed with the SPS trace, so the SPS has to be traced first.
	w->pps_trace = alcodec_test::trace_hevc_pps(pps, w->sps_trace);
	return w;
}

std::string at2(const char *name, int size, int matrix)
{
	// Builds the key under which a trace files a scaling list element, for example "DC[3][0]".
	return std::string(name) + "[" + std::to_string(size) + "][" + std::to_string(matrix) + "]";
}

// Checks that hold for each row whatever its setup changed. Expected values are computed from the
// settings, not from the generated structures, so an error in a generator shows up as well as one
// in a writer.
void hevc_param_sets_expect_settings_in_headers(const TEncSettings &s, int num_ref,
                                                const HevcParamSetsWritten &w)
{
	const TEncChanParam &ch = s.tChParam[0];
	const Trace &sps = w.sps_trace;
	uint32_t chroma = AL_GET_CHROMA_MODE(ch.ePicFormat);
	int n = AL_HEVC_GetNumTemporalLayers(&ch);

	for (const Trace *t : {&w.vps_trace, &sps}) {
		// The low byte of the profile is the profile number: 0x1D08004 gives 4. The level is coded
		// as three times uLevel, so 51 becomes 153.
		EXPECT_EQ((*t)["general_profile_idc"], ch.eProfile & 0xFF);
		EXPECT_EQ((*t)["general_tier_flag"], ch.uTier);
		EXPECT_EQ((*t)["general_level_idc"], 3 * ch.uLevel);
	}
	EXPECT_EQ(w.vps_trace["vps_max_sub_layers_minus1"], n - 1);
	EXPECT_EQ(sps["sps_max_sub_layers_minus1"], n - 1);
	EXPECT_EQ(sps["chroma_format_idc"], chroma);
	EXPECT_EQ(sps["bit_depth_luma_minus8"], AL_GET_BITDEPTH_LUMA(ch.ePicFormat) - 8);

	// Conformance window offsets count chroma units: 2 luma samples across for 4:2:0 and 4:2:2, 2
	// down for 4:2:0 alone, otherwise 1. For a 1918 wide picture coded as 1920 with a right offset
	// of 1, 1920 - 2 * 1 gives 1918 back.
	int64_t sub_width = chroma == 1 || chroma == 2 ? 2 : 1;
	int64_t sub_height = chroma == 1 ? 2 : 1;
	int64_t width = sps["pic_width_in_luma_samples"];
	int64_t height = sps["pic_height_in_luma_samples"];
	if (sps["conformance_window_flag"]) {
		width -= sub_width * (sps["conf_win_left_offset"] + sps["conf_win_right_offset"]);
		height -= sub_height * (sps["conf_win_top_offset"] + sps["conf_win_bottom_offset"]);
	}
	EXPECT_EQ(width, ch.uEncWidth);
	EXPECT_EQ(height, ch.uEncHeight);

	// The deepest sub-layer holds every reference.
	EXPECT_EQ(sps["sps_max_dec_pic_buffering_minus1[" + std::to_string(n - 1) + "]"], num_ref);
	// The low four bits of uSpsParam hold the log2 of the POC range less one, and the syntax
	// element holds it less four, hence the 3.
	EXPECT_EQ(sps["log2_max_pic_order_cnt_lsb_minus4"], (ch.uSpsParam & 0xF) - 3);
	EXPECT_EQ(sps["video_full_range_flag"], 1);
	// Compares time_scale / num_units_in_tick with 1000 * uFrameRate / uClkRatio by
	// cross-multiplying, so a reduced fraction passes too: 30 / 1 at ratio 1000, or 30000 / 1001
	// at ratio 1001.
	EXPECT_EQ(sps["vui_time_scale"] * ch.tRCParam.uClkRatio,
	          sps["vui_num_units_in_tick"] * 1000 * int64_t(ch.tRCParam.uFrameRate));
	EXPECT_EQ(sps["vui_hrd_parameters_present_flag"], 0);
	EXPECT_EQ(sps["scaling_list_enabled_flag"], s.eScalingList != 0);

	// Coded lists give the settings' values back, DC included.
	for (int size = 0; size < 4 && s.eScalingList == 2; size++)
		for (int m = 0; m < 6; m += size == 3 ? 3 : 1) {
			// A list without its flag is coded as a prediction with delta 0, which tells the
			// decoder to take the default list. No coefficients follow, so the rest of the body
			// does not apply.
			if (!s.SclFlag[size][m]) {
				EXPECT_EQ(sps[at2("scaling_list_pred_matrix_id_delta", size, m)],
				          0);
				continue;
			}
			// The settings keep a list by position while the bitstream sends it in up-right
			// diagonal order, so scan[i] is the position of the i-th coded coefficient. Sizes
			// above 0 send 64 values, the larger ones as an 8x8 grid.
			const uint8_t *scan = size == 0 ? alcodec::kUpRightDiag4x4.data()
			                                : alcodec::kUpRightDiag8x8.data();
			std::vector<int64_t> expected;
			for (int i = 0; i < (size == 0 ? 16 : 64); i++)
				expected.push_back(s.ScalingList[size][m][scan[i]]);
			EXPECT_EQ(sps.all(at2("ScalingList", size, m)), expected);
			// The DC settings form one array: entries 0 to 5 for the six 16x16 lists, then 6 and 7
			// for 32x32 matrices 0 and 3. The two smaller sizes code no DC value.
			int dc = size == 2 ? m : 6 + m / 3;
			if (size < 2)
				continue;
			EXPECT_EQ(sps[at2("DC", size, m)], s.DcCoeffFlag[dc] ? s.DcCoeff[dc] : 16);
		}

	const Trace &pps = w.pps_trace;
	// With no reference at all the element is still 0, as it cannot hold -1.
	EXPECT_EQ(pps["num_ref_idx_l0_default_active_minus1"], std::max(num_ref, 1) - 1);
	EXPECT_EQ(pps["init_qp_minus26"], 0);
	EXPECT_EQ(pps["pps_cb_qp_offset"], ch.iCbPicQpOffset);
	EXPECT_EQ(pps["cabac_init_present_flag"], (ch.uPpsParam >> 1) & 1);
	EXPECT_EQ(pps["entropy_coding_sync_enabled_flag"], ch.eEncTools & 1);
}

// One row of the table. setup changes fresh default settings before anything is generated, adjust
// changes the finished PPS before it is written, and expect looks at what the common checks leave
// open.
struct HevcParamSetsRow {
	// Becomes part of the test's name, so it must be unique in the table and hold only letters,
	// digits and underscores.
	const char *name;
	AL_EProfile profile;
	std::function<void(TEncSettings &)> setup;
	int num_ref;
	std::function<void(const HevcParamSetsWritten &)> expect;
	// Last and defaulted, so that rows without a change to the PPS can leave it out.
	PpsAdjust adjust = {};
};

void hevc_param_sets_set_size(TEncSettings &s, uint16_t w, uint16_t h)
{
	s.tChParam[0].uEncWidth = w;
	s.tChParam[0].uEncHeight = h;
}

// Every list coded explicitly: at the H.265 defaults (Tables 7-5, 7-6), or random 1 to 255.
void custom_lists(TEncSettings &s, uint32_t seed, bool defaults)
{
	std::mt19937 rng(seed);
	s.eScalingList = 2;
	for (int size = 0; size < 4; size++)
		for (int m = 0; m < 6; m++) {
			// All six matrices are flagged at each size, although the 32x32 size codes only 0 and
			// 3.
			s.SclFlag[size][m] = 1;
			for (int i = 0; i < 64; i++) {
				// The default tables are in scan order while ScalingList is by position, hence the
				// scan in pos. The 4x4 default is a single value, so its order does not matter. m
				// / 3 picks the intra table for matrices 0 to 2 and the inter table for 3 to 5.
				uint8_t def = size == 0 ? alcodec::kHevcDefault4x4
				                        : alcodec::kHevcDefault8x8[m / 3][i];
				uint8_t pos = size == 0 ? uint8_t(i) : alcodec::kUpRightDiag8x8[i];
				// Zero is not a legal scaling factor, so the random values start at 1. With
				// defaults set, the generator is not drawn from and the seed has no effect.
				s.ScalingList[size][m][pos] =
				        defaults ? def : uint8_t(1 + rng() % 255);
			}
		}
	for (int i = 0; i < 8; i++) {
		s.DcCoeffFlag[i] = 1;
		s.DcCoeff[i] = defaults ? 16 : uint8_t(1 + rng() % 255);
	}
}

// Columns of 5 CTBs, as the encoder's status reports them for two tiles across.
void two_tile_columns(THevcPps &pps)
{
	pps.tiles_enabled_flag = 1;
	pps.num_tile_columns_minus1 = 1;
	// column_width counts whole CTBs while the syntax codes the width less one, so a reader sees
	// 4. The last column's width is not coded: it is what remains of the picture.
	pps.column_width[0] = 5;
}

const HevcParamSetsRow kHevcParamSetsRows[] = {
        {"Main1080pDefaults", AL_PROFILE_HEVC_MAIN, [](TEncSettings &) {}, 1,
         [](const HevcParamSetsWritten &w) {
	         // 1080 is a multiple of the 8-sample minimum CU, so the coded height needs no padding
	         // and no window.
	         EXPECT_EQ(w.sps_trace["pic_height_in_luma_samples"], 1080);
	         EXPECT_EQ(w.sps_trace["conformance_window_flag"], 0);
	         EXPECT_EQ(w.sps_trace["general_level_idc"], 153);
	         // 30 frames per second at clock ratio 1000 is 30000 / 1000, written in lowest terms
	         // as 30 / 1.
	         EXPECT_EQ(w.sps_trace["vui_num_units_in_tick"], 1);
	         EXPECT_EQ(w.sps_trace["vui_time_scale"], 30);
	         // The lists are enabled but none are sent, which selects the standard's default
	         // tables.
	         EXPECT_EQ(w.sps_trace["sps_scaling_list_data_present_flag"], 0);
	         EXPECT_EQ(w.sps_trace["strong_intra_smoothing_enabled_flag"], 1);
	         EXPECT_EQ(w.pps_trace["deblocking_filter_override_enabled_flag"], 1);
	         EXPECT_EQ(w.pps_trace["pps_beta_offset_div2"], -1);
	         EXPECT_EQ(w.pps_trace["lists_modification_present_flag"], 1);
         }},
        {"Width1918", AL_PROFILE_HEVC_MAIN,
         [](TEncSettings &s) { hevc_param_sets_set_size(s, 1918, 1080); }, 1,
         [](const HevcParamSetsWritten &w) {
	         // The width is rounded up to a multiple of 8, and the two added columns are one
	         // chroma unit in 4:2:0.
	         EXPECT_EQ(w.sps_trace["pic_width_in_luma_samples"], 1920);
	         EXPECT_EQ(w.sps_trace["conf_win_right_offset"], 1);
         }},
        {"OddSizeOnMinimumCu16", AL_PROFILE_HEVC_MAIN,
         [](TEncSettings &s) {
	         hevc_param_sets_set_size(s, 1918, 1078);
	         // uMinCuSize is a log2, so 4 means 16 samples. 1078 rounds up to 1088, and the ten
	         // added rows are five chroma units.
	         s.tChParam[0].uMinCuSize = 4;
         },
         1,
         [](const HevcParamSetsWritten &w) {
	         EXPECT_EQ(w.sps_trace["pic_height_in_luma_samples"], 1088);
	         EXPECT_EQ(w.sps_trace["conf_win_bottom_offset"], 5);
         }},
        {"Tiny16x8", AL_PROFILE_HEVC_MAIN,
         [](TEncSettings &s) { hevc_param_sets_set_size(s, 16, 8); }, 1,
         [](const HevcParamSetsWritten &) {}},
        {"Main10", AL_PROFILE_HEVC_MAIN10,
         [](TEncSettings &s) { s.tChParam[0].ePicFormat = 0x1AA; }, 1,
         [](const HevcParamSetsWritten &w) {
	         // A stream has to declare compatibility with its own profile, number 2 here.
	         EXPECT_EQ(w.sps_trace["general_profile_compatibility_flag[2]"], 1);
         }},
        {"Rext422Of10Bits", 0x1D08004,
         [](TEncSettings &s) {
	         s.tChParam[0].ePicFormat = 0x2AA;
	         hevc_param_sets_set_size(s, 1282, 720);
         },
         1,
         [](const HevcParamSetsWritten &w) {
	         EXPECT_EQ(w.sps_trace["general_max_10bit_constraint_flag"], 1);
	         EXPECT_EQ(w.sps_trace["general_max_420chroma_constraint_flag"], 0);
	         EXPECT_EQ(w.sps_trace["general_lower_bit_rate_constraint_flag"], 1);
	         // 1282 rounds up to 1288. The 6 extra columns are counted in pairs, since 4:2:2
	         // halves the chroma width.
	         EXPECT_EQ(w.sps_trace["conf_win_right_offset"], 3);
         }},
        {"RextMonochrome", 0x1FC8004,
         [](TEncSettings &s) {
	         s.tChParam[0].ePicFormat = 0x088;
	         // Both dimensions are odd, which a window counted in pairs could not express.
	         // Monochrome counts single samples: 77 rounds up to 80 with an offset of 3.
	         hevc_param_sets_set_size(s, 99, 77);
         },
         1,
         [](const HevcParamSetsWritten &w) {
	         EXPECT_EQ(w.sps_trace["general_max_monochrome_constraint_flag"], 1);
	         EXPECT_EQ(w.sps_trace["conf_win_bottom_offset"], 3);
         }},
        {"Pyramid7With4Refs", AL_PROFILE_HEVC_MAIN,
         [](TEncSettings &s) {
	         s.tChParam[0].tGopParam.eMode = 4;
	         s.tChParam[0].tGopParam.uNumB = 7;
         },
         4,
         [](const HevcParamSetsWritten &w) {
	         // Seven B pictures give four temporal layers, and each deeper layer needs one more
	         // picture in the buffer. The values run 1, 2, 3, 4, so the deepest reaches the row's
	         // four references.
	         for (int i = 0; i < 4; i++) {
		         std::string idx = "[" + std::to_string(i) + "]";
		         EXPECT_EQ(w.sps_trace["sps_max_dec_pic_buffering_minus1" + idx], i + 1);
		         EXPECT_EQ(w.sps_trace["sps_max_num_reorder_pics" + idx], i + 1);
		         EXPECT_EQ(w.vps_trace["vps_max_dec_pic_buffering_minus1" + idx], i + 1);
	         }
         }},
        {"Pyramid15", AL_PROFILE_HEVC_MAIN,
         [](TEncSettings &s) {
	         s.tChParam[0].tGopParam.eMode = 4;
	         s.tChParam[0].tGopParam.uNumB = 15;
         },
         5,
         [](const HevcParamSetsWritten &w) {
	         // Twice as many pictures in the group add one layer: 7 B pictures give four layers
	         // and 15 give five, coded as 4.
	         EXPECT_EQ(w.sps_trace["sps_max_sub_layers_minus1"], 4);
         }},
        {"LowDelayPyramidFewerRefsThanLayers", AL_PROFILE_HEVC_MAIN,
         [](TEncSettings &s) {
	         s.tChParam[0].tGopParam.eMode = 5;
	         s.tChParam[0].tGopParam.uNumB = 5;
         },
         1,
         [](const HevcParamSetsWritten &w) {
	         // There are two layers but only one reference. The deepest layer holds it, as the
	         // common checks require, and the value for the layer below goes down to 0, not below
	         // it.
	         EXPECT_EQ(w.sps_trace["sps_max_sub_layers_minus1"], 1);
	         EXPECT_EQ(w.sps_trace["sps_max_dec_pic_buffering_minus1[0]"], 0);
         }},
        {"HighTier", AL_PROFILE_HEVC_MAIN, [](TEncSettings &s) { s.tChParam[0].uTier = 1; }, 1,
         [](const HevcParamSetsWritten &) {}},
        {"TwoTileColumns", AL_PROFILE_HEVC_MAIN,
         [](TEncSettings &s) { s.tChParam[0].eEncTools |= 2; }, 1,
         [](const HevcParamSetsWritten &w) {
	         EXPECT_EQ(w.pps_trace["num_tile_columns_minus1"], 1);
	         EXPECT_EQ(w.pps_trace["column_width_minus1"], 4);
	         EXPECT_EQ(w.pps_trace["loop_filter_across_tiles_enabled_flag"], 1);
         },
         two_tile_columns},
        {"Wpp", AL_PROFILE_HEVC_MAIN, [](TEncSettings &s) { s.tChParam[0].eEncTools |= 1; }, 1,
         [](const HevcParamSetsWritten &) {}},
        {"DeblockingOff", AL_PROFILE_HEVC_MAIN,
         [](TEncSettings &s) {
	         // Clearing bit 2 of eEncTools turns the loop filter off. The PPS then has to carry
	         // its deblocking control fields just to say so.
	         s.tChParam[0].eEncTools &= ~4u;
	         s.tChParam[0].uPpsParam = 1 | (1 << 13);
         },
         1,
         [](const HevcParamSetsWritten &w) {
	         EXPECT_EQ(w.pps_trace["deblocking_filter_control_present_flag"], 1);
	         EXPECT_EQ(w.pps_trace["deblocking_filter_override_enabled_flag"], 0);
	         EXPECT_EQ(w.pps_trace["pps_deblocking_filter_disabled_flag"], 1);
	         // The offsets are coded only while the filter is on, so the element must be absent
	         // and not merely zero.
	         EXPECT_FALSE(w.pps_trace.has("pps_beta_offset_div2"));
         }},
        {"LoopFilterWithoutOverrideOrOffsets", AL_PROFILE_HEVC_MAIN,
         [](TEncSettings &s) {
	         // With the filter on, no override and both offsets zero, the PPS has nothing to say
	         // that differs from the inferred values, so the control block is left out.
	         s.tChParam[0].uPpsParam = 1;
	         s.tChParam[0].iBetaOffset = 0;
	         s.tChParam[0].iTcOffset = 0;
         },
         1,
         [](const HevcParamSetsWritten &w) {
	         EXPECT_EQ(w.pps_trace["deblocking_filter_control_present_flag"], 0);
         }},
        {"OneCustom8x8List", AL_PROFILE_HEVC_MAIN,
         [](TEncSettings &s) {
	         // Only one list is flagged. Its values rise from 8 to 71 by position, so a wrong scan
	         // order cannot go unnoticed in the common checks, and the lists without a flag must
	         // still be coded as predicted.
	         s.eScalingList = 2;
	         s.SclFlag[1][0] = 1;
	         for (int i = 0; i < 64; i++)
		         s.ScalingList[1][0][i] = uint8_t(8 + i);
         },
         1,
         [](const HevcParamSetsWritten &w) {
	         EXPECT_EQ(w.sps_trace["scaling_list_pred_mode_flag[1][0]"], 1);
	         EXPECT_EQ(w.sps_trace["scaling_list_pred_mode_flag[2][0]"], 0);
         }},
        {"CustomListsAtTheDefaults", AL_PROFILE_HEVC_MAIN,
         [](TEncSettings &s) { custom_lists(s, 0, true); }, 1, [](const HevcParamSetsWritten &) {}},
        {"CustomListsRandom", AL_PROFILE_HEVC_MAIN,
         [](TEncSettings &s) { custom_lists(s, 99, false); }, 1,
         [](const HevcParamSetsWritten &) {}},
        {"FlatLists", AL_PROFILE_HEVC_MAIN, [](TEncSettings &s) { s.eScalingList = 0; }, 1,
         [](const HevcParamSetsWritten &) {}},
        {"NtscFrameRate", AL_PROFILE_HEVC_MAIN,
         [](TEncSettings &s) { s.tChParam[0].tRCParam.uClkRatio = 1001; }, 1,
         [](const HevcParamSetsWritten &w) {
	         // 30000 and 1001 share no factor, so the fraction stays as it is, about 29.97 frames
	         // per second.
	         EXPECT_EQ(w.sps_trace["vui_time_scale"], 30000);
	         EXPECT_EQ(w.sps_trace["vui_num_units_in_tick"], 1001);
         }},
        {"LowLatencyRateControlDeltaQp", AL_PROFILE_HEVC_MAIN,
         [](TEncSettings &s) {
	         s.tChParam[0].tRCParam.eRCMode = 3;
	         s.tChParam[0].uCuQPDeltaDepth = 1;
         },
         1,
         [](const HevcParamSetsWritten &w) {
	         // The depth is coded only after cu_qp_delta_enabled_flag is 1, so this value depends
	         // on that flag too.
	         EXPECT_EQ(w.pps_trace["diff_cu_qp_delta_depth"], 1);
         }},
        {"SliceSizeDeltaQpAndSliceChromaOffsets", AL_PROFILE_HEVC_MAIN,
         [](TEncSettings &s) {
	         // A slice size limit alone has to enable CU-level QP changes, as no delta depth is
	         // set in this row. Likewise the Cr slice offset alone has to raise the flag that
	         // covers both chroma components.
	         s.tChParam[0].uSliceSize = 1500;
	         s.tChParam[0].iCrSliceQpOffset = 2;
	         s.tChParam[0].iCbPicQpOffset = -3;
         },
         1,
         [](const HevcParamSetsWritten &w) {
	         EXPECT_EQ(w.pps_trace["cu_qp_delta_enabled_flag"], 1);
	         EXPECT_EQ(w.pps_trace["pps_slice_chroma_qp_offsets_present_flag"], 1);
         }},
        {"PcmAndLongTerm", AL_PROFILE_HEVC_MAIN,
         [](TEncSettings &s) {
	         s.tChParam[0].eEncTools |= 1u << 11;
	         s.tChParam[0].uSpsParam |= 0xFC000;
         },
         2,
         [](const HevcParamSetsWritten &w) {
	         // PCM samples keep the full 8 bits, coded less one. The minimum block size is coded
	         // as a log2 less 3, so 2 means 32x32.
	         EXPECT_EQ(w.sps_trace["pcm_sample_bit_depth_luma_minus1"], 7);
	         EXPECT_EQ(w.sps_trace["log2_min_pcm_luma_coding_block_size_minus3"], 2);
	         EXPECT_EQ(w.sps_trace["long_term_ref_pics_present_flag"], 1);
         }},
        {"CabacInitAndDependentSlices", AL_PROFILE_HEVC_MAIN,
         [](TEncSettings &s) {
	         // Bit 1 of uPpsParam is the one the common checks compare with
	         // cabac_init_present_flag. It is ORed in so that the other PPS defaults stay.
	         s.tChParam[0].uPpsParam |= 2;
	         s.bDependentSlice = 1;
         },
         1,
         [](const HevcParamSetsWritten &w) {
	         EXPECT_EQ(w.pps_trace["dependent_slice_segments_enabled_flag"], 1);
         }},
        {"Aspect4by3On1000x600", AL_PROFILE_HEVC_MAIN,
         [](TEncSettings &s) {
	         hevc_param_sets_set_size(s, 1000, 600);
	         s.eAspectRatio = 2;
         },
         1,
         [](const HevcParamSetsWritten &w) {
	         // The picture is 5:3 in samples, so showing it as 4:3 takes samples of (4 / 3) / (5 /
	         // 3) = 4:5.
	         EXPECT_EQ(w.sps_trace["sar_width"], 4);
	         EXPECT_EQ(w.sps_trace["sar_height"], 5);
         }},
};

class HevcParamSets : public testing::TestWithParam<HevcParamSetsRow> {};

TEST_P(HevcParamSets, DecodersReadTheSettings)
{
	const HevcParamSetsRow &row = GetParam();
	TEncSettings settings = alcodec_test::hevc_settings(row.profile);
	row.setup(settings);
	std::unique_ptr<HevcParamSetsWritten> w;
	// ASSERT and not EXPECT: after an exception w would still be null, and the checks below
	// dereference it.
	ASSERT_NO_THROW(w = write_hevc(settings, row.num_ref, row.adjust));
	hevc_param_sets_expect_settings_in_headers(settings, row.num_ref, *w);
	row.expect(*w);
}

INSTANTIATE_TEST_SUITE_P(Rows, HevcParamSets, testing::ValuesIn(kHevcParamSetsRows),
                         [](const testing::TestParamInfo<HevcParamSetsRow> &info) {
	                         return info.param.name;
                         });

// Parses the SEI messages of one RBSP against the parameter sets traced in w. The SPS trace
// matters because it decides which fields a message has and how long they are. The callback has to
// leave a complete RBSP, stop bit included.
std::vector<alcodec_test::SeiMessageTrace>
hevc_sei(const HevcParamSetsWritten &w, const std::function<void(TBitStreamLite *)> &write)
{
	auto rbsp = alcodec_test::rbsp_of(write);
	return alcodec_test::trace_hevc_sei(rbsp, w.vps_trace, w.sps_trace);
}

TEST(HevcSei, ActiveParameterSetsIsACompleteRbsp)
{
	auto w = write_hevc(alcodec_test::hevc_settings(AL_PROFILE_HEVC_MAIN), 1);
	const TRbspEncodingOps *ops = AL_GetHevcRbspWriter();
	// This writer ends the RBSP itself, so the callback does not call AL_RbspEncoding_CloseRbsp as
	// the other SEI tests do.
	auto messages = hevc_sei(*w, [&](TBitStreamLite *bs) {
		ops->writeSeiActiveParameterSets(bs, &w->vps, &w->sps);
	});
	ASSERT_EQ(messages.size(), 1u);
	EXPECT_EQ(messages[0].payload_type, 129);
	EXPECT_EQ(messages[0].fields["no_parameter_set_update_flag"], 1);
	EXPECT_EQ(messages[0].fields["active_seq_parameter_set_id"], 0);
}

TEST(HevcSei, MessagesOfOnePicture)
{
	auto w = write_hevc(alcodec_test::hevc_settings(AL_PROFILE_HEVC_MAIN), 1);
	const TRbspEncodingOps *ops = AL_GetHevcRbspWriter();
	TContentLightLevel cll = {1000, 400};
	auto messages = hevc_sei(*w, [&](TBitStreamLite *bs) {
		// The three messages share one RBSP: each writer ends its own payload on a byte boundary,
		// and a single close follows the last. The recovery count is signed, so a negative value
		// has to survive.
		ops->writeSeiRecoveryPoint(bs, -3);
		ops->writeSeiPictureTiming(bs, &w->sps, 4, 6, 0);
		ops->writeSeiContentLightLevel(bs, &cll);
		AL_RbspEncoding_CloseRbsp(bs);
	});
	ASSERT_EQ(messages.size(), 3u);
	EXPECT_EQ(messages[0].fields["recovery_poc_cnt"], -3);
	// Without frame-field information or an HRD the picture timing has no fields.
	EXPECT_EQ(messages[1].payload_type, 1);
	EXPECT_EQ(messages[1].payload_size, 0);
	EXPECT_EQ(messages[2].fields["max_content_light_level"], 1000);
	EXPECT_EQ(messages[2].fields["max_pic_average_light_level"], 400);
	EXPECT_EQ(ops->getCodec(), 1);
}

// The HRD branches no builder takes yet, on a record that has them.
TEST(HevcSei, HrdDelaysFollowTheVui)
{
	auto w = write_hevc(alcodec_test::hevc_settings(AL_PROFILE_HEVC_MAIN), 1);
	TVuiParam &vui = w->sps.HevcSPS.vui_param;
	vui.hrd_parameters_present_flag = 1;
	vui.frame_field_info_present_flag = 1;
	THrdParam &hrd = vui.hrd_param;
	hrd.vcl_hrd_parameters_present_flag = 1;
	// The length fields are coded less one: 24 bits for the initial delay, 16 for the removal
	// delay and 5 for the output delay. The value 90000 needs 17 bits, so it fits the first.
	hrd.initial_cpb_removal_delay_length_minus1 = 23;
	hrd.au_cpb_removal_delay_length_minus1 = 15;
	hrd.dpb_output_delay_length_minus1 = 4;
	hrd.vcl_sub_hrd_param.bit_rate_value_minus1[0] = 62499;
	hrd.vcl_sub_hrd_param.cbr_flag[0] = 1;
	const TRbspEncodingOps *ops = AL_GetHevcRbspWriter();
	// The SPS is written and traced again because w->sps_trace was taken before the HRD was
	// switched on. Parsing the messages with that older trace would look for none of these fields.
	auto sps =
	        alcodec_test::rbsp_of([&](TBitStreamLite *bs) { ops->writeSps(bs, &w->sps, 0); });
	Trace sps_trace = alcodec_test::trace_hevc_sps(sps);
	EXPECT_EQ(sps_trace["vcl_hrd.bit_rate_value_minus1"], 62499);
	EXPECT_EQ(sps_trace["vcl_hrd.cbr_flag"], 1);

	auto rbsp = alcodec_test::rbsp_of([&](TBitStreamLite *bs) {
		ops->writeSeiBufferingPeriod(bs, &w->sps, 90000, 0);
		// The output delay wraps at its 5 bits.
		ops->writeSeiPictureTiming(bs, &w->sps, 8, 2 * 37, 1);
		AL_RbspEncoding_CloseRbsp(bs);
	});
	auto messages = alcodec_test::trace_hevc_sei(rbsp, w->vps_trace, sps_trace);
	ASSERT_EQ(messages.size(), 2u);
	EXPECT_EQ(messages[0].fields["initial_cpb_removal_delay"], 90000);
	EXPECT_EQ(messages[1].fields["pic_struct"], 1);
	EXPECT_EQ(messages[1].fields["au_cpb_removal_delay_minus1"], 4);
	// The writer is given 2 * 37 and codes half of it, 37. Only the low 5 bits are kept, which
	// leaves 5.
	EXPECT_EQ(messages[1].fields["pic_dpb_output_delay"], 37 % 32);
}

TEST(HevcSei, BufferingPeriodWithoutHrdUses24BitDelta)
{
	auto w = write_hevc(alcodec_test::hevc_settings(AL_PROFILE_HEVC_MAIN), 1);
	const TRbspEncodingOps *ops = AL_GetHevcRbspWriter();
	auto messages = hevc_sei(*w, [&](TBitStreamLite *bs) {
		ops->writeSeiBufferingPeriod(bs, &w->sps, 90000, 0);
		AL_RbspEncoding_CloseRbsp(bs);
	});
	ASSERT_EQ(messages.size(), 1u);
	// A one-bit id, two flags and the 24-bit delta make 27 bits, padded to 4 bytes. With no HRD
	// there are no initial delays to send.
	EXPECT_EQ(messages[0].payload_size, 4);
}

TEST(HevcStRefPicSet, SliceHeaderSetCarriesThePredictionFlag)
{
	TStRefPicSet rps{};
	// Distances are coded as steps less one: the negative pictures lie at -1 and -1 - 4 = -5, and
	// the positive one at +2. Only the first is used by the current picture.
	rps.num_negative_pics = 2;
	rps.delta_poc_s0_minus1[0] = 0;
	rps.delta_poc_s0_minus1[1] = 3;
	rps.used_by_curr_pic_s0_flag[0] = 1;
	rps.num_positive_pics = 1;
	rps.delta_poc_s1_minus1[0] = 1;
	// Set 0 has no earlier set to be predicted from, so the prediction flag appears only for idx
	// 1.
	for (int idx : {0, 1}) {
		auto bytes = alcodec_test::rbsp_of([&](TBitStreamLite *bs) {
			AL_HEVC_WriteStRefPicSet(bs, &rps, idx);
			AL_RbspEncoding_CloseRbsp(bs);
		});
		// The prediction flag (0), then ue 2, ue 1, ue 0 1, ue 3 0, ue 1 0 and the stop
		// bit.
		std::string bits;
		for (uint8_t b : bytes)
			for (int i = 7; i >= 0; i--)
				bits += char('0' + ((b >> i) & 1));
		std::string expected = std::string(idx ? "0" : "") + "011" + "010" + "11" +
		                       "001000" + "0100" + "1";
		// Only the expected length is compared, which leaves out the zeros that pad the last byte.
		EXPECT_EQ(bits.substr(0, expected.size()), expected) << idx;
	}
}

// The bits of an RBSP up to its stop bit.
std::string rbsp_bits(const std::vector<uint8_t> &bytes)
{
	std::string bits;
	for (uint8_t b : bytes)
		for (int i = 7; i >= 0; i--)
			bits += char('0' + ((b >> i) & 1));
	// The last 1 is the stop bit and only alignment zeros follow it, so cutting there leaves the
	// payload: 10110000 gives "101". A payload that ends in zeros keeps them.
	return bits.substr(0, bits.find_last_of('1'));
}

// A layer other than 0 takes the multilayer forms (H.265 F.7.3.2.2.1, F.7.3.2.3.1): the SPS leaves
// sub-layers, profile, format and ordering to the VPS and ends in the multilayer extension; the
// PPS's extension flags and the multilayer extension's body follow its present flag.
TEST(HevcParamSets, LayerOneTakesTheMultilayerForms)
{
	TEncSettings settings = alcodec_test::hevc_settings(AL_PROFILE_HEVC_MAIN);
	const TEncChanParam *ch = &settings.tChParam[0];
	AL_TSps sps[2];
	AL_TPps pps[2];
	// Both layers are built from the same settings and reference count, so any difference between
	// them comes from the layer number.
	for (int layer : {0, 1}) {
		AL_HEVC_GenerateSPS(&sps[layer].HevcSPS, &settings, ch, 2, 0, layer);
		AL_HEVC_GeneratePPS(&pps[layer].HevcPPS, &settings, ch, 2, layer);
	}
	const THevcSps &s1 = sps[1].HevcSPS;
	// In a layer above 0 the value 7 marks the extended form of the SPS and is not a count of
	// sub-layers.
	EXPECT_EQ(s1.sps_ext_or_max_sub_layers_minus1, 7);
	EXPECT_EQ(s1.sps_seq_parameter_set_id, 1);
	EXPECT_EQ(s1.vui_param.timing_info_present_flag, 0);
	const TRbspEncodingOps *ops = AL_GetHevcRbspWriter();
	// The VUI, whose writer is the layers' common one, is left out to read the rest by hand.
	sps[1].HevcSPS.vui_parameters_present_flag = 0;
	auto bytes =
	        alcodec_test::rbsp_of([&](TBitStreamLite *bs) { ops->writeSps(bs, &sps[1], 1); });
	alcodec_test::BitReader r(bytes);
	EXPECT_EQ(r.read_bits(4), 0u);
	EXPECT_EQ(r.read_bits(3), 7u) << "sps_ext_or_max_sub_layers_minus1";
	EXPECT_EQ(r.read_ue(), 1u) << "sps_seq_parameter_set_id";
	EXPECT_EQ(r.read_bits(1), 0u) << "update_rep_format_flag";
	EXPECT_EQ(r.read_ue(), s1.log2_max_slice_pic_order_cnt_lsb_minus4);
	// The order of this list is the order of the syntax, since each read consumes the next code.
	for (uint32_t value :
	     {s1.log2_min_luma_coding_block_size_minus3,
	      s1.log2_diff_max_min_luma_coding_block_size,
	      s1.log2_min_luma_transform_block_size_minus2,
	      s1.log2_diff_max_min_luma_transform_block_size,
	      s1.max_transform_hierarchy_depth_inter, s1.max_transform_hierarchy_depth_intra})
		EXPECT_EQ(r.read_ue(), value);
	// The two flags read next exist only when this one is 1, so a failure has to end the test
	// before the reader loses its place.
	ASSERT_EQ(r.read_bits(1), 1u) << "scaling_list_enabled_flag";
	EXPECT_EQ(r.read_bits(1), 0u) << "sps_infer_scaling_list_flag";
	EXPECT_EQ(r.read_bits(1), 0u) << "sps_scaling_list_data_present_flag";
	// A zero PCM flag also means that no PCM sizes follow, and the next code is the number of
	// reference sets.
	EXPECT_EQ(r.read_bits(3), 0u) << "amp, SAO, PCM";
	EXPECT_EQ(r.read_ue(), 0u) << "num_short_term_ref_pic_sets";
	ASSERT_EQ(r.read_bits(1), s1.long_term_ref_pics_present_flag);
	if (s1.long_term_ref_pics_present_flag) {
		EXPECT_EQ(r.read_ue(), 0u);
	}
	EXPECT_EQ(r.read_bits(1), s1.sps_temporal_mvp_enabled_flag);
	EXPECT_EQ(r.read_bits(1), s1.strong_intra_smoothing_enabled_flag);
	EXPECT_EQ(r.read_bits(1), 0u) << "vui_parameters_present_flag";
	EXPECT_EQ(r.read_bits(1), 1u) << "sps_extension_present_flag";
	// Eight extension bits, of which the second announces the multilayer extension: 01000000.
	EXPECT_EQ(r.read_bits(8), 0x40u) << "multilayer extension only";
	EXPECT_EQ(r.read_bits(1), 0u) << "inter_view_mv_vert_constraint_flag";
	EXPECT_EQ(r.read_bits(1), 1u) << "stop bit";
	// The position is tested first because at a byte boundary the subtraction would give 8 and
	// read a whole extra byte.
	EXPECT_TRUE(r.byte_aligned() || r.read_bits(8 - int(r.position() % 8)) == 0);
	EXPECT_EQ(size_t(r.position()), 8 * bytes.size());

	std::string base = rbsp_bits(
	        alcodec_test::rbsp_of([&](TBitStreamLite *bs) { ops->writePps(bs, &pps[0]); }));
	std::string layer = rbsp_bits(
	        alcodec_test::rbsp_of([&](TBitStreamLite *bs) { ops->writePps(bs, &pps[1]); }));
	// The layer's PPS is predicted from the base one by text, which works only if the base ends in
	// a clear extension flag. That last bit is replaced by a 1, the eight extension flags and the
	// four bits of the multilayer body.
	ASSERT_EQ(base.back(), '0') << "pps_extension_present_flag";
	// The ids (ue 1 for ue 0, twice) add two bits each.
	std::string expected = base.substr(0, base.size() - 1) + "1" + "01000000" + "0010";
	// The PPS opens with its two ids, "11" in the base layer, and each becomes "010" for id 1.
	expected.replace(0, 2, "010010");
	EXPECT_EQ(layer, expected);
}

} // namespace
