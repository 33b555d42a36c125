// HEVC slice segment headers written in front of the slice offset, read back by the H.265 syntax
// with the channel's own SPS and PPS.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_scheduler_enc/slice_hdr_writer.h"
#include "tests/vov/video/alcodec/support/ffmpeg_header_trace.h"
#include "tests/vov/video/alcodec/support/slice_hdr_support.h"

namespace {

using alcodec_test::Trace;

// These bit constants belong to different arguments of hevc_hdr_channel: kWpp and kTiles go into
// the tools, kSpsLongTerm into the SPS bits and kPpsCabacInit into the PPS bits. kTiles and
// kPpsCabacInit have the same value, 2, so one passed in the wrong place still compiles and sets
// another option.
constexpr uint32_t kWpp = 1u << 0;
constexpr uint32_t kTiles = 1u << 1;
constexpr uint32_t kSpsLongTerm = 1u << 14;
constexpr uint32_t kPpsCabacInit = 1u << 1;
// Given both to the channel and to the frame of each header, so that the two agree on the number
// of references.
constexpr int kHevcSliceHdrNumRef = 2;
// 1920x1080 in 32x32 LCUs.
constexpr uint16_t kLcuWidth = 60;
// 1080 / 32 is 33.75, so the last LCU row is partly outside the picture; a whole picture ends at
// LCU 60 * 34 - 1 = 2039.
constexpr uint16_t kLcuHeight = 34;

// One reference decision. The rows fill it by position, mode first, then POC.
struct Ref {
	int32_t mode;
	int32_t poc;
};

// An empty reference decision; with this mode the POC of 0 does not enter the set.
constexpr Ref kNone{AL_REF_MODE_NONE, 0};

// One picture to code and the values its header must read back with. The rows are filled by
// position, so a new member in the middle shifts every value after it.
struct HevcRow {
	const char *name;
	uint32_t flags;
	int32_t type;
	int32_t poc;
	uint8_t temporal_id;
	uint32_t slice_type;
	// Entries 0, 1, 3, 4, 5 of the reference decisions.
	Ref refs[5];
	// Active list sizes less one, as the slice parameters hold them; the reader's
	// NumRefIdxL0Active is one more.
	uint8_t l0_minus1;
	uint8_t l1_minus1;
	// The wanted list_entry values. An empty vector leaves the modification flag of that list
	// clear.
	std::vector<uint16_t> l0_entries;
	std::vector<uint16_t> l1_entries;
	// The SPS set index asked for. Rows with 255 and the row with 0 both expect a set written in
	// the slice header itself.
	uint8_t sps_set;
	// Nonzero makes the slice a later segment of its picture: 600 is the start of LCU row 10 at 60
	// LCUs a row.
	uint32_t first_lcu;
	// Expected: the unit type, the set's deltas and used flags as H.265 7.4.8 reads them.
	int nal_unit_type;
	// Distances to earlier pictures, nearest first, each counted from the one before and less one.
	// For POC 8 with references 7 and 4 they are 8 - 7 - 1 = 0 and 7 - 4 - 1 = 2.
	std::vector<int64_t> s0_minus1;
	// 1 where the current picture predicts from the reference, which is so for entries 0 and 1; a
	// POC found just in entries 3 to 5 is kept in the set with 0.
	std::vector<int64_t> s0_used;
	std::vector<int64_t> s1_minus1;
	std::vector<int64_t> s1_used;
	// The pictures with a used flag of 1 on both sides together; list entries are coded when this
	// is above 1.
	int64_t total_curr;
};

constexpr uint32_t kHevcSliceHdrIdr = AL_PICT_INFO_IS_IDR | AL_PICT_INFO_IS_REF;
constexpr uint32_t kHevcSliceHdrRef = AL_PICT_INFO_IS_REF;
Ref st(int32_t poc)
{
	return {AL_REF_MODE_SHORT_TERM, poc};
}

// Other tests take rows 1 and 5 by index, so new rows belong at the end. In
// "b_positive_out_of_order" POC 5 has later references 8, 16 and 6, which must come out sorted as
// 6, 8, 16: deltas less one of 0, 1 and 7, with 8 alone used. In "duplicates" POC 4 stands in
// entries 0, 1 and 3 and is listed once, as used.
const std::vector<HevcRow> &hevc_rows()
{
	// clang-format off
	static const std::vector<HevcRow> rows = {
	        {"idr", kHevcSliceHdrIdr, 2, 0, 0, 2, {kNone, kNone, kNone, kNone, kNone}, 0, 0, {}, {}, 255, 0, 19, {}, {}, {}, {}, 0},
	        {"p_trail_r", kHevcSliceHdrRef, 1, 8, 0, 1, {st(7), kNone, st(4), kNone, kNone}, 1, 0, {}, {}, 255, 0, 1, {0, 2}, {1, 0}, {}, {}, 1},
	        // A cleared request names SPS set 0, but the SPS has none.
	        {"cleared_sps_index", kHevcSliceHdrRef, 1, 8, 0, 1, {st(6), kNone, kNone, kNone, kNone}, 0, 0, {}, {}, 0, 0, 1, {1}, {1}, {}, {}, 1},
	        {"b_positive_out_of_order",
	         0,
	         0,
	         5,
	         0,
	         0,
	         {st(4), st(8), st(16), st(6), st(0)},
	         0,
	         0,
	         {},
	         {},
	         255,
	         0,
	         0,
	         {0, 3},
	         {1, 0},
	         {0, 1, 7},
	         {0, 1, 0},
	         2},
	        {"duplicates", kHevcSliceHdrRef, 1, 8, 0, 1, {st(4), st(4), st(4), st(7), st(7)}, 1, 0, {}, {}, 255, 0, 1, {0, 2}, {0, 1}, {}, {}, 1},
	        {"list_entry", kHevcSliceHdrRef, 0, 12, 0, 0, {st(8), st(16), st(4), kNone, kNone}, 1, 0, {1, 0}, {0}, 255, 0, 1, {3, 3}, {1, 0}, {3}, {1}, 2},
	        {"repeated_wanted_poc", kHevcSliceHdrRef, 1, 12, 0, 1, {st(8), st(8), kNone, kNone, kNone}, 1, 0, {0, 0}, {}, 255, 0, 1, {3}, {1}, {}, {}, 1},
	        {"trail_n", 0, 1, 9, 0, 1, {st(8), kNone, kNone, kNone, kNone}, 0, 0, {}, {}, 255, 0, 0, {0}, {1}, {}, {}, 1},
	        {"tsa_n", 0, 1, 9, 1, 1, {st(8), kNone, kNone, kNone, kNone}, 0, 0, {}, {}, 255, 0, 2, {0}, {1}, {}, {}, 1},
	        {"tsa_r_second_slice", kHevcSliceHdrRef, 1, 10, 2, 1, {st(8), kNone, kNone, kNone, kNone}, 0, 0, {}, {}, 255, 600, 3, {1}, {1}, {}, {}, 1},
	};
	// clang-format on
	return rows;
}

// What differs from a plain channel. The defaults give one core, one tile column and no extra
// tools or parameter set bits.
struct ChannelSetup {
	uint32_t tools = 0;
	uint32_t pps_bits = 0;
	uint32_t sps_bits = 0;
	int tile_columns = 1;
	uint8_t num_core = 1;
	// Called after write_row has filled everything else and just before the header is written, so
	// it can override any of those values.
	std::function<void(TSliceParam &, TPictureRefs &, TSliceHdrChan &)> adjust;
};

// All that one call produced. When size is not positive the trace stays empty, so tests check size
// before they look at t.
struct HevcSliceHdrWritten {
	int32_t size;
	TSliceParam sp;
	alcodec_test::Stream stream;
	std::unique_ptr<alcodec_test::HdrChannel> ch;
	Trace t;
};

// Builds a channel, picture, reference decisions and slice from the row, writes the header and
// parses it back. The checks that hold for every row, such as unit type, temporal id and agreement
// with ffmpeg, are made here; the syntax values are left to the caller.
HevcSliceHdrWritten write_row(const HevcRow &row, const ChannelSetup &setup,
                              const TSliceParts *parts = nullptr)
{
	HevcSliceHdrWritten w{};
	w.ch = alcodec_test::hevc_hdr_channel(kHevcSliceHdrNumRef, setup.tools, setup.pps_bits,
	                                      setup.sps_bits, setup.tile_columns);
	TPictureInfoExt pic;
	std::memset(&pic, 0, sizeof(pic));
	pic.tInfo.uFlags = row.flags;
	pic.tInfo.eType = row.type;
	pic.tInfo.iPOC = row.poc;
	pic.uTempId = row.temporal_id;
	pic.uSpsRpsIdx = row.sps_set;
	TPictureRefs refs;
	std::memset(&refs, 0, sizeof(refs));
	// The five decisions of a row go to these entries, so refs[2] of a row is entry 3 and not
	// entry 2.
	const int entries[5] = {0, 1, 3, 4, 5};
	for (int i = 0; i < 5; ++i) {
		refs.RefPic[entries[i]].eRefMode = row.refs[i].mode;
		refs.RefPic[entries[i]].iPOC = row.refs[i].poc;
	}
	// No row names a collocated picture, so this entry is given the none mode explicitly; TMVP is
	// still switched on through the slice parameters below.
	refs.RefPic[AL_REF_ENTRY_COL].eRefMode = AL_REF_MODE_NONE;
	refs.iMMCORemoveFrameNum = -1;
	refs.bRefPicListModifL0 = !row.l0_entries.empty();
	refs.bRefPicListModifL1 = !row.l1_entries.empty();
	for (size_t i = 0; i < row.l0_entries.size(); ++i)
		refs.tL0Cmd[i].uCmd = row.l0_entries[i];
	for (size_t i = 0; i < row.l1_entries.size(); ++i)
		refs.tL1Cmd[i].uCmd = row.l1_entries[i];

	std::memset(&w.sp, 0, sizeof(w.sp));
	w.sp.LcuWidth = kLcuWidth;
	w.sp.LcuHeight = kLcuHeight;
	w.sp.SliceFirstLcu = row.first_lcu;
	w.sp.SliceLastLcu = kLcuWidth * kLcuHeight - 1;
	w.sp.SliceType = row.slice_type;
	w.sp.NumRefIdxL0Minus1 = row.l0_minus1;
	w.sp.NumRefIdxL1Minus1 = row.l1_minus1;
	// With the 26 given in the frame this makes slice_qp_delta 30 - 26 = 4.
	w.sp.SliceQp = 30;
	w.sp.MaxNumMergeCand = 5;
	w.sp.TmvpEnable = 1;
	w.sp.ColFromL0 = 1;
	w.sp.NumCore = setup.num_core;
	// The core count is set in the channel as well as in the slice, so that the two do not
	// disagree when entry points are gathered.
	w.ch->chan.uNumCore = setup.num_core;
	// Taking the channel's own offsets means the slice has nothing to override; a test that wants
	// an override changes them in adjust.
	w.sp.BetaOffset = w.ch->chan.iBetaOffset;
	w.sp.TcOffset = w.ch->chan.iTcOffset;
	if (setup.adjust)
		setup.adjust(w.sp, refs, w.ch->chan);
	TSliceHdrFrame frame{&pic, 26, &refs, kHevcSliceHdrNumRef};
	TSliceHdrDest dest = w.stream.dest();
	w.size = GenerateHevcSliceHeader(&w.ch->chan, &frame, &w.sp, parts, &dest);
	// A refused header has no unit to parse; the caller judges the size and the untouched stream.
	if (w.size <= 0)
		return w;
	auto units = alcodec_test::split_units(w.stream.front(w.size), 1);
	EXPECT_EQ(units.size(), 1u);
	if (units.size() != 1)
		return w;
	// Annex B puts an extra zero byte before the start code of the first unit of an access unit,
	// so a later slice segment must not have it.
	EXPECT_EQ(units[0].zero_byte, row.first_lcu == 0);
	EXPECT_EQ(units[0].nal_unit_type, row.nal_unit_type);
	// The second byte of the unit header holds the low layer id bits and the temporal id plus one;
	// with layer 0 it is just the latter.
	EXPECT_EQ(units[0].header[1], uint8_t(row.temporal_id + 1));
	// The writer also leaves the unit type it chose in the slice parameters.
	EXPECT_EQ(int(w.sp.NalUnitType), row.nal_unit_type);
	EXPECT_NO_THROW(w.t = alcodec_test::trace_hevc_slice_header(units[0].rbsp, w.ch->sps,
	                                                            w.ch->pps, row.nal_unit_type));
	// A decoder's own header trace reads the same, behind the channel's parameter sets; it
	// takes a picture only from its first slice segment.
	if (row.first_lcu == 0 && have_tool(alcodec_test::kFfmpeg)) {
		auto ffmpeg = alcodec_test::ffmpeg_slice_trace(*w.ch, units[0], {0xA5, 0x80}, 1);
		EXPECT_EQ(ffmpeg.error, "");
		// The traces are compared when ffmpeg read the header, so that one failure is not reported
		// a second time as a difference.
		if (ffmpeg.error.empty()) {
			EXPECT_EQ(alcodec_test::first_difference(w.t, ffmpeg), "");
		}
	}
	return w;
}

TEST(HevcSliceHeader, RowsReadBackAsSet)
{
	for (const HevcRow &row : hevc_rows()) {
		SCOPED_TRACE(row.name);
		HevcSliceHdrWritten w = write_row(row, ChannelSetup{});
		ASSERT_GT(w.size, 0);
		const Trace &t = w.t;
		EXPECT_EQ(t["first_slice_segment_in_pic_flag"], row.first_lcu == 0);
		// The address is coded just for segments that are not the first of their picture.
		if (row.first_lcu) {
			EXPECT_EQ(t["slice_segment_address"], row.first_lcu);
		}
		EXPECT_EQ(t["slice_type"], row.slice_type);
		EXPECT_EQ(t["slice_qp_delta"], 4);
		// An IDR header has no POC, reference picture set or lists, so the checks below do not
		// apply to it.
		if (row.nal_unit_type == 19)
			continue;
		// The POCs of the rows are small enough to equal their low bits.
		EXPECT_EQ(t["slice_pic_order_cnt_lsb"], row.poc);
		EXPECT_EQ(t["short_term_ref_pic_set_sps_flag"], 0);
		EXPECT_EQ(t.all("delta_poc_s0_minus1"), row.s0_minus1);
		EXPECT_EQ(t.all("used_by_curr_pic_s0_flag"), row.s0_used);
		EXPECT_EQ(t.all("delta_poc_s1_minus1"), row.s1_minus1);
		EXPECT_EQ(t.all("used_by_curr_pic_s1_flag"), row.s1_used);
		EXPECT_EQ(t["NumPicTotalCurr"], row.total_curr);
		EXPECT_EQ(t["slice_temporal_mvp_enabled_flag"], 1);
		EXPECT_EQ(t["five_minus_max_num_merge_cand"], 0);
		EXPECT_EQ(t["NumRefIdxL0Active"], row.l0_minus1 + 1);
		std::vector<int64_t> l0, l1;
		// With one usable picture there is nothing to reorder and H.265 codes no entries:
		// "repeated_wanted_poc" asks for {0, 0} and still expects none.
		if (row.total_curr > 1) {
			l0.assign(row.l0_entries.begin(), row.l0_entries.end());
			l1.assign(row.l1_entries.begin(), row.l1_entries.end());
		}
		EXPECT_EQ(t.all("list_entry_l0"), l0);
		EXPECT_EQ(t.all("list_entry_l1"), l1);
		// ColFromL0 is 1, so the index is coded when list 0 has more than one active entry.
		EXPECT_EQ(t.has("collocated_ref_idx"), row.l0_minus1 > 0);
	}
}

TEST(HevcSliceHeader, LongTermReference)
{
	// Row 1 with its two short-term references turned into long-term ones.
	HevcRow row = hevc_rows()[1];
	row.refs[0] = {AL_REF_MODE_LONG_TERM, 1030};
	row.refs[2] = {AL_REF_MODE_LONG_TERM, 0};
	row.s0_minus1 = {};
	row.s0_used = {};
	ChannelSetup setup;
	setup.sps_bits = kSpsLongTerm;
	HevcSliceHdrWritten w = write_row(row, setup);
	ASSERT_GT(w.size, 0);
	// Entry 0 is listed; the long-term POC 0 in entry 3 adds no second picture.
	EXPECT_EQ(w.t["num_long_term_pics"], 1);
	// The POC is coded by its low 10 bits: 1030 becomes 6.
	EXPECT_EQ(w.t["poc_lsb_lt"], 1030 % 1024);
	EXPECT_EQ(w.t["used_by_curr_pic_lt_flag"], 1);
	EXPECT_EQ(w.t["delta_poc_msb_present_flag"], 0);
	// Long-term references stay out of the short-term set.
	EXPECT_EQ(w.t["num_negative_pics"], 0);
}

TEST(HevcSliceHeader, ChromaOffsetsDeblockingAndCabacInit)
{
	HevcRow row = hevc_rows()[1];
	// Without slice chroma offsets nothing is written; the PPS says so too.
	HevcSliceHdrWritten plain = write_row(row, ChannelSetup{});
	EXPECT_FALSE(plain.t.has("slice_cb_qp_offset"));
	// The flag may be absent or present as 0; the value is read after has() so that both cases
	// pass.
	EXPECT_FALSE(plain.t.has("deblocking_filter_override_flag") &&
	             plain.t["deblocking_filter_override_flag"]);

	ChannelSetup setup;
	setup.pps_bits = kPpsCabacInit;
	// Offsets that differ from the channel's force the override flag, and with it the offsets
	// themselves, into the header.
	setup.adjust = [](TSliceParam &sp, TPictureRefs &, TSliceHdrChan &) {
		sp.BetaOffset = 2;
		sp.TcOffset = -1;
		sp.CabacInitIdc = 1;
		sp.LfAcrossSlices = 1;
	};
	HevcSliceHdrWritten w = write_row(row, setup);
	ASSERT_GT(w.size, 0);
	EXPECT_EQ(w.t["cabac_init_flag"], 1);
	EXPECT_EQ(w.t["deblocking_filter_override_flag"], 1);
	EXPECT_EQ(w.t["slice_deblocking_filter_disabled_flag"], 0);
	EXPECT_EQ(w.t["slice_beta_offset_div2"], 2);
	EXPECT_EQ(w.t["slice_tc_offset_div2"], -1);
}

// WPP: one entry per LCU row after the slice's first, each row read from the core that coded
// it; tiles: one per core after the first.
TEST(HevcSliceHeader, EntryPoints)
{
	HevcRow row = hevc_rows()[1];
	// With two cores the rows alternate: core 0 has rows 0, 2, 4 and 6, core 1 has rows 1, 3 and
	// 5. The third value is 70000 cut to 16 bits, 4464.
	uint32_t core0[] = {1000, 3000, 70000 & 0xFFFF, 7};
	uint32_t core1[] = {2000, 4000, 6000};
	TSliceParts parts{};
	parts.pCoreRows[0] = core0;
	parts.pCoreRows[1] = core1;
	ChannelSetup wpp;
	wpp.tools = kWpp;
	wpp.num_core = 2;
	wpp.adjust = [](TSliceParam &sp, TPictureRefs &, TSliceHdrChan &) {
		// Six LCU rows give five entries. Row 5 (6000) is the last of the slice and needs none,
		// and the 7 of row 6 is outside it.
		sp.SliceFirstLcu = 0;
		sp.SliceLastLcu = kLcuWidth * 6 - 1;
	};
	HevcSliceHdrWritten w = write_row(row, wpp, &parts);
	ASSERT_GT(w.size, 0);
	EXPECT_EQ(w.t.all("entry_point_offset_minus1"),
	          (std::vector<int64_t>{999, 1999, 2999, 3999, 70000 - 65536 - 1}));
	// The largest value, 4463, needs 13 bits, and the length is coded less one.
	EXPECT_EQ(w.t["offset_len_minus1"], 12);

	ChannelSetup tiles;
	tiles.tools = kTiles;
	tiles.tile_columns = 3;
	tiles.num_core = 3;
	TSliceParts tile_parts{};
	// Three tiles give two entries, 39999 and 1; the 99 bytes of the last tile are not coded.
	// 39999 needs 16 bits, hence a length field of 15.
	tile_parts.uCoreBytes[0] = 40000;
	tile_parts.uCoreBytes[1] = 2;
	tile_parts.uCoreBytes[2] = 99;
	HevcSliceHdrWritten t = write_row(row, tiles, &tile_parts);
	ASSERT_GT(t.size, 0);
	EXPECT_EQ(t.t.all("entry_point_offset_minus1"), (std::vector<int64_t>{39999, 1}));
	EXPECT_EQ(t.t["offset_len_minus1"], 15);

	// A slice cut by size has no entry points.
	ChannelSetup cut = wpp;
	// This replaces the six-row adjust, so the slice runs to the end of the picture. The count is
	// still in the header, as the PPS has WPP on, but it is 0.
	cut.adjust = [](TSliceParam &sp, TPictureRefs &, TSliceHdrChan &) { sp.SliceSize = 1500; };
	HevcSliceHdrWritten c = write_row(row, cut, &parts);
	ASSERT_GT(c.size, 0);
	EXPECT_EQ(c.t["num_entry_point_offsets"], 0);
}

// A skipped picture: no temporal candidate, at least two merge candidates, the tiles' escaped
// sizes as entry points, and no WPP.
TEST(HevcSliceHeader, SkippedPicture)
{
	HevcRow row = hevc_rows()[1];
	row.type = AL_PICT_TYPE_SKIP;
	uint32_t tile_sizes[] = {300, 500, 700};
	ChannelSetup setup;
	setup.tools = kTiles;
	setup.tile_columns = 3;
	setup.num_core = 1;
	// The lambda holds tile_sizes by reference and the channel gets its address, so the array must
	// outlive each write_row call.
	setup.adjust = [&](TSliceParam &sp, TPictureRefs &, TSliceHdrChan &chan) {
		sp.MaxNumMergeCand = 1;
		chan.pSkipTileSizes = tile_sizes;
		chan.iNumSkipTiles = 3;
	};
	HevcSliceHdrWritten w = write_row(row, setup);
	ASSERT_GT(w.size, 0);
	EXPECT_EQ(w.t["slice_temporal_mvp_enabled_flag"], 0);
	// The one candidate asked for is raised to two, and 5 - 2 = 3.
	EXPECT_EQ(w.t["five_minus_max_num_merge_cand"], 3);
	// Row 1 has two active references, which would bring the index; it is gone because TMVP is
	// off.
	EXPECT_FALSE(w.t.has("collocated_ref_idx"));
	EXPECT_EQ(w.t.all("entry_point_offset_minus1"), (std::vector<int64_t>{299, 499}));

	setup.tools = kWpp;
	setup.tile_columns = 1;
	HevcSliceHdrWritten wpp = write_row(row, setup);
	// The same skipped picture on a WPP channel is refused, and the stream must keep its 0xEE
	// fill, so nothing may be written before the refusal.
	EXPECT_EQ(wpp.size, -1);
	EXPECT_EQ(wpp.stream.bytes, std::vector<uint8_t>(wpp.stream.bytes.size(), 0xEE));
}

TEST(AddRefToStRps, ListsEachPocOnce)
{
	uint8_t neg = 0, pos = 0;
	int32_t neg_poc[6], pos_poc[6];
	uint8_t neg_used[6], pos_used[6];
	// The last argument is 0 for a reference the picture uses and 1 for one it merely keeps. POC 4
	// comes first as used, then as kept: it stays one entry and its used flag stays 1.
	AddRefToStRps(8, 4, AL_REF_MODE_SHORT_TERM, &neg, &pos, neg_poc, pos_poc, neg_used,
	              pos_used, 0);
	AddRefToStRps(8, 4, AL_REF_MODE_SHORT_TERM, &neg, &pos, neg_poc, pos_poc, neg_used,
	              pos_used, 1);
	AddRefToStRps(8, 12, AL_REF_MODE_SHORT_TERM, &neg, &pos, neg_poc, pos_poc, neg_used,
	              pos_used, 1);
	// Neither a long-term reference nor an empty entry is added; either would bring the count of
	// earlier pictures to 2.
	AddRefToStRps(8, 2, AL_REF_MODE_LONG_TERM, &neg, &pos, neg_poc, pos_poc, neg_used, pos_used,
	              0);
	AddRefToStRps(8, 2, AL_REF_MODE_NONE, &neg, &pos, neg_poc, pos_poc, neg_used, pos_used, 0);
	// The arrays are not initialised, so the counts must hold before their first elements are
	// read.
	ASSERT_EQ(neg, 1);
	ASSERT_EQ(pos, 1);
	EXPECT_EQ(neg_poc[0], 4);
	EXPECT_EQ(neg_used[0], 1);
	EXPECT_EQ(pos_poc[0], 12);
	EXPECT_EQ(pos_used[0], 0);
}

} // namespace

namespace {

// A list entry past the pictures of the set written cannot be coded: the header is refused.
TEST(HevcSliceHeader, ListEntryPastTheSetIsRefused)
{
	// Row 5 uses two pictures, POC 8 and 16, so its valid entries are 0 and 1. POC 4 is in the set
	// but not used, and does not make entry 2 valid.
	HevcRow row = hevc_rows()[5];
	row.l0_entries = {2, 0};
	HevcSliceHdrWritten w = write_row(row, ChannelSetup{});
	EXPECT_EQ(w.size, -1);
	EXPECT_EQ(w.stream.bytes, std::vector<uint8_t>(w.stream.bytes.size(), 0xEE));
}

} // namespace
