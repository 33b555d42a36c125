// AVC slice headers written in front of the slice offset, read back by the H.264 syntax with the
// channel's own SPS and PPS.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_scheduler_enc/slice_hdr_writer.h"
#include "tests/vov/video/alcodec/support/bit_reader.h"
#include "tests/vov/video/alcodec/support/ffmpeg_header_trace.h"
#include "tests/vov/video/alcodec/support/slice_hdr_support.h"

namespace {

using alcodec_test::AvcSliceEnd;
using alcodec_test::Trace;

constexpr uint32_t kCavlc = 0;
constexpr uint32_t kCabac = 1;
constexpr int kNumRef = 2;

// One header to write and what it must read back as. The fields up to disable_lf are inputs to the
// writer, and most expected values are derived from them in expect_row; the marking operations are
// listed outright.
struct AvcRow {
	const char *name;
	uint32_t entropy;
	uint32_t flags;
	int32_t type;
	int32_t poc;
	int32_t frame_num;
	// The writer's numbering, 0 for B, 1 for P and 2 for I, which differs from the code in the
	// stream.
	uint32_t slice_type;
	uint8_t l0_minus1;
	uint8_t l1_minus1;
	int32_t long_term;
	// The frame number to drop from the references, or -1 for none.
	int32_t mmco_frame;
	uint8_t remove_long_term;
	// A list ends with AL_REORDER_END. An empty one means the default order is kept and the
	// modification flag stays clear.
	std::vector<TReorderCmd> l0_cmds;
	std::vector<TReorderCmd> l1_cmds;
	uint8_t qp;
	uint32_t first_lcu;
	uint8_t disable_lf;
	// Expected: the marking operations in order.
	std::vector<int64_t> mmco;
};

constexpr uint32_t kIdr = AL_PICT_INFO_IS_IDR | AL_PICT_INFO_IS_REF;
constexpr uint32_t kRef = AL_PICT_INFO_IS_REF;

// Some tests pick rows by position (0 the IDR, 3 the plain P, 7 the non-reference B), so new rows
// belong at the end. In mmco1_wrapped the frame number has wrapped past 15: from 2 back to 14 is a
// distance of 4, the same as from 7 to 3 in mmco1.
const std::vector<AvcRow> &avc_rows()
{
	// clang-format off
	static const std::vector<AvcRow> rows = {
	        {"idr", kCavlc, kIdr, 2, 0, 0, 2, 0, 0, 0, -1, 0, {}, {}, 30, 0, 0, {}},
	        {"idr_cabac_second_slice", kCabac, kIdr, 2, 0, 0, 2, 0, 0, 0, -1, 0, {}, {}, 22, 2040, 1, {}},
	        {"idr_long_term", kCavlc, kIdr, 2, 0, 0, 2, 0, 0, 1, -1, 0, {}, {}, 26, 0, 0, {}},
	        {"p", kCavlc, kRef, 1, 2, 1, 1, 1, 0, 0, -1, 0, {}, {}, 28, 0, 0, {}},
	        {"p_override", kCabac, kRef, 1, 4, 2, 1, 0, 0, 0, -1, 0, {}, {}, 35, 0, 0, {}},
	        {"p_modification", kCavlc, kRef, 1, 6, 3, 1, 1, 0, 0, -1, 0, {{AL_REORDER_SUB, 1}, {AL_REORDER_END, 0}}, {}, 26, 0, 0, {}},
	        {"p_long_term_ref", kCabac, kRef, 1, 8, 4, 1, 1, 0, 0, -1, 0, {{AL_REORDER_LONG_TERM, 0}, {AL_REORDER_END, 0}}, {}, 26, 120, 0, {}},
	        {"b_non_reference",
	         kCabac,
	         0,
	         0,
	         10,
	         5,
	         0,
	         1,
	         1,
	         0,
	         -1,
	         0,
	         {{AL_REORDER_ADD, 0}, {AL_REORDER_END, 0}},
	         {{AL_REORDER_SUB, 2}, {AL_REORDER_END, 0}},
	         40,
	         0,
	         0,
	         {}},
	        {"b_cavlc_override_l1", kCavlc, 0, 0, 12, 6, 0, 1, 0, 0, -1, 0, {}, {}, 10, 0, 0, {}},
	        {"mmco1", kCavlc, kRef, 1, 14, 7, 1, 1, 0, 0, 3, 0, {}, {}, 26, 0, 0, {1, 0}},
	        {"mmco1_wrapped", kCavlc, kRef, 1, 40, 2, 1, 1, 0, 0, 14, 0, {}, {}, 26, 0, 0, {1, 0}},
	        {"long_term_picture", kCabac, kRef, 1, 16, 8, 1, 1, 0, 1, -1, 0, {}, {}, 26, 0, 0, {4, 6, 0}},
	        {"remove_long_term", kCavlc, kRef, 1, 18, 9, 1, 1, 0, 0, -1, 1, {}, {}, 26, 0, 0, {4, 2, 0}},
	        {"i_non_reference", kCavlc, 0, 2, 22, 11, 2, 0, 0, 0, -1, 0, {}, {}, 26, 0, 1, {}},
	        {"all_marking", kCavlc, kRef, 1, 20, 10, 1, 1, 0, 1, 6, 1, {}, {}, 26, 0, 0, {1, 4, 2, 6, 0}},
	};
	// clang-format on
	return rows;
}

// Keeps the slice parameters because the writer returns the header's tail bits in them, and the
// stream because the header lies in front of its offset.
struct Written {
	int32_t size;
	TSliceParam sp;
	alcodec_test::Stream stream;
};

// Turns a row into the writer's structures and writes its header into a fresh stream. The GOP mode
// is set on each call, so a channel can be reused without carrying over an earlier prefix setting.
// A negative room means no limit beyond the buffer's start; otherwise the writer may go down to
// room bytes below the offset.
Written write_row(alcodec_test::HdrChannel &ch, const AvcRow &row, uint32_t gop_mode = 0,
                  uint8_t temporal_id = 0, int32_t room = -1)
{
	ch.chan.uGopMode = gop_mode;
	TPictureInfoExt pic;
	std::memset(&pic, 0, sizeof(pic));
	pic.tInfo.uFlags = row.flags;
	pic.tInfo.eType = row.type;
	pic.tInfo.iPOC = row.poc;
	pic.tInfo.iFrameNum = row.frame_num;
	pic.tInfo.iLongTerm = row.long_term;
	pic.uTempId = temporal_id;
	pic.uIdrPicId = 3;
	TPictureRefs refs;
	std::memset(&refs, 0, sizeof(refs));
	refs.iMMCORemoveFrameNum = row.mmco_frame;
	refs.bRemoveLongTerm = row.remove_long_term;
	// The flags follow from the lists, so a row cannot give commands and leave them switched off.
	refs.bRefPicListModifL0 = !row.l0_cmds.empty();
	refs.bRefPicListModifL1 = !row.l1_cmds.empty();
	std::copy(row.l0_cmds.begin(), row.l0_cmds.end(), refs.tL0Cmd);
	std::copy(row.l1_cmds.begin(), row.l1_cmds.end(), refs.tL1Cmd);
	TSliceHdrFrame frame{&pic, 26, &refs, kNumRef};

	Written w{};
	std::memset(&w.sp, 0, sizeof(w.sp));
	// In macroblocks: 120 by 68 is 1920 by 1088 samples, which makes 8160 macroblocks.
	w.sp.LcuWidth = 120;
	w.sp.LcuHeight = 68;
	w.sp.SliceFirstLcu = row.first_lcu;
	w.sp.SliceType = row.slice_type;
	w.sp.NumRefIdxL0Minus1 = row.l0_minus1;
	w.sp.NumRefIdxL1Minus1 = row.l1_minus1;
	w.sp.SliceQp = row.qp;
	w.sp.CabacInitIdc = 1;
	w.sp.DisableLoopFilter = row.disable_lf;
	w.sp.TcOffset = -2;
	w.sp.BetaOffset = 3;
	TSliceHdrDest dest = w.stream.dest(room < 0 ? 0 : w.stream.offset - room);
	w.size = GenerateAvcSliceHeader(&ch.chan, &frame, &w.sp, &dest, 1);
	return w;
}

const int kSliceTypeCode[3] = {1, 0, 2};

// Compares a parsed header with its row. Elements that the syntax leaves out for a slice type or
// entropy mode are checked only where they occur. The POC is taken modulo 16, so the channel must
// have been made with four POC bits, as the caller does.
void expect_row(const Trace &t, const AvcRow &row, const TSliceParam &sp)
{
	bool idr = row.flags & AL_PICT_INFO_IS_IDR;
	EXPECT_EQ(t["first_mb_in_slice"], row.first_lcu);
	EXPECT_EQ(t["slice_type"], kSliceTypeCode[row.slice_type]);
	EXPECT_EQ(t["pic_parameter_set_id"], 0);
	// Frame numbers have four bits here, and an IDR picture restarts them at 0.
	EXPECT_EQ(t["frame_num"], idr ? 0 : row.frame_num % 16);
	EXPECT_EQ(t["pic_order_cnt_lsb"], row.poc % 16);
	if (idr) {
		EXPECT_EQ(t["idr_pic_id"], 3);
	}
	if (row.slice_type != 2) {
		// The channel's default is two references per list, so a count of minus one other than 1
		// needs the override. For a B slice either list is enough: b_cavlc_override_l1 matches in
		// L0 and differs in L1.
		bool override = row.l0_minus1 != kNumRef - 1 ||
		                (row.slice_type == 0 && row.l1_minus1 != kNumRef - 1);
		EXPECT_EQ(t["num_ref_idx_active_override_flag"], override);
		if (override) {
			EXPECT_EQ(t["num_ref_idx_l0_active_minus1"], row.l0_minus1);
		}
		// The commands of both lists in stream order, end markers included. The row
		// b_non_reference gives 1, 3, 0, 3, and a row without commands expects none to be read.
		std::vector<int64_t> idc;
		for (const auto *cmds : {&row.l0_cmds, &row.l1_cmds})
			for (const TReorderCmd &c : *cmds)
				idc.push_back(c.uCmd);
		EXPECT_EQ(t.all("modification_of_pic_nums_idc"), idc);
	}
	// A non-reference picture carries no marking syntax. An IDR has a single long-term flag in
	// place of the list of operations.
	if (row.flags & AL_PICT_INFO_IS_REF) {
		if (idr)
			EXPECT_EQ(t["long_term_reference_flag"], row.long_term == 1);
		else
			EXPECT_EQ(t.all("memory_management_control_operation"), row.mmco);
	}
	if (row.mmco_frame != -1) {
		// The mask undoes the wrap of the frame number: 2 - 14 - 1 is -13, and -13 & 15 is 3,
		// while 7 - 3 - 1 is 3 without it.
		EXPECT_EQ(t["difference_of_pic_nums_minus1"],
		          (row.frame_num - row.mmco_frame - 1) & 15);
	}
	EXPECT_EQ(t["slice_qp_delta"], row.qp - 26);
	// With the loop filter on, the expected value is 2, which in H.264 filters inside the slice
	// but not across its edges.
	EXPECT_EQ(t["disable_deblocking_filter_idc"], row.disable_lf ? 1 : 2);
	if (!row.disable_lf) {
		EXPECT_EQ(t["slice_alpha_c0_offset_div2"], -2);
		EXPECT_EQ(t["slice_beta_offset_div2"], 3);
	}
	// Only CABAC slices of type P or B carry this element.
	if (row.entropy == kCabac && row.slice_type != 2) {
		EXPECT_EQ(t["cabac_init_idc"], 1);
	}
	EXPECT_EQ(sp.NalUnitType, idr ? 5u : 1u);
}

TEST(AvcSliceHeader, RowsReadBackAsSet)
{
	for (const AvcRow &row : avc_rows()) {
		SCOPED_TRACE(row.name);
		// A new channel for each row, since the entropy mode is part of the PPS. Four POC bits
		// make the larger POCs wrap: 40 is read back as 8.
		auto ch = alcodec_test::avc_hdr_channel(row.entropy, kNumRef, 4);
		Written w = write_row(*ch, row);
		ASSERT_GT(w.size, 0);
		auto units = alcodec_test::split_units(w.stream.front(w.size), 0);
		ASSERT_EQ(units.size(), 1u);
		const alcodec_test::Unit &unit = units[0];
		// Only a slice that starts the picture has the extra zero byte before its start code.
		EXPECT_EQ(unit.zero_byte, row.first_lcu == 0);
		EXPECT_EQ(unit.header[0] >> 5, (row.flags & AL_PICT_INFO_IS_REF) ? 1 : 0);
		// Puts back the bits left for the core, without which a CAVLC header would end too early
		// to parse.
		std::vector<uint8_t> rbsp =
		        alcodec_test::with_tail(unit.rbsp, w.sp.HdrTailData, w.sp.HdrTailBits);
		Trace t;
		AvcSliceEnd end =
		        row.entropy == kCabac ? AvcSliceEnd::Header : AvcSliceEnd::HeaderOnly;
		ASSERT_NO_THROW(t = alcodec_test::trace_avc_slice_header(rbsp, ch->sps, ch->pps,
		                                                         unit.nal_unit_type,
		                                                         unit.header[0] >> 5, end));
		expect_row(t, row, w.sp);
		// A decoder's own header trace reads the same, behind the channel's parameter sets,
		// with the tail the core writes and slice data after it.
		if (have_tool(alcodec_test::kFfmpeg)) {
			// Copied so that the tail goes into the unit given to the tool while the size checks
			// below still see what the writer itself produced.
			alcodec_test::Unit whole = unit;
			whole.rbsp = rbsp;
			auto ffmpeg = alcodec_test::ffmpeg_slice_trace(*ch, whole, {0xA5, 0x80}, 0);
			EXPECT_EQ(ffmpeg.error, "");
			if (ffmpeg.error.empty()) {
				EXPECT_EQ(alcodec_test::first_difference(t, ffmpeg), "");
			}
		}
		int64_t bits = t["header_bits"];
		if (row.entropy == kCabac) {
			EXPECT_EQ(w.sp.HdrTailBits, 0);
			// A CABAC header is filled up to a whole byte with no tail left over: 41 bits take 6
			// bytes.
			EXPECT_EQ(int64_t(unit.rbsp.size()), (bits + 7) / 8);
		} else {
			// A CAVLC header is not padded: the written bytes and the tail together are exactly
			// the header.
			EXPECT_EQ(int64_t(unit.rbsp.size()) * 8 + w.sp.HdrTailBits, bits);
		}
	}
}

// The core writes the last header bits of a CAVLC slice itself: at most 23 of them, and the
// software part ends on a byte boundary. With the full header written, the Enc2 word's data is
// the four stream bytes from one before the offset, shifted down to the header's end.
TEST(AvcSliceHeader, CavlcTailBits)
{
	// Record that the loops reached the special lengths: under 24 bits, a whole number of bytes,
	// and exactly 30 bits. Without the checks at the end, a change to the rows could drop one of
	// these cases unnoticed.
	bool seen_short = false, seen_aligned = false, seen_30 = false;
	// POC width, first macroblock and QP change the length of their elements, which moves the
	// header's end through the bit positions of a byte.
	for (int poc_bits : {4, 10, 16})
		for (const AvcRow &base : avc_rows()) {
			auto ch = alcodec_test::avc_hdr_channel(kCavlc, kNumRef, poc_bits);
			for (uint32_t first : {0u, 7u, 300u, 8000u}) {
				for (uint8_t qp : {26, 0, 51}) {
					AvcRow row = base;
					row.entropy = kCavlc;
					row.first_lcu = first;
					row.qp = qp;
					Written w = write_row(*ch, row);
					ASSERT_GT(w.size, 0);
					auto units = alcodec_test::split_units(
					        w.stream.front(w.size), 0);
					ASSERT_EQ(units.size(), 1u);
					// The full header length in bits, from the part written and the part left
					// over.
					int64_t a = int64_t(units[0].rbsp.size()) * 8 +
					            w.sp.HdrTailBits;
					int tail = w.sp.HdrTailBits;
					// Below 24 bits the whole header is tail. From there on the tail is the last
					// two whole bytes and the odd bits: 30 bits leave 16 + 6 = 22 and write 1
					// byte, and 32 bits leave 16 and write 2.
					EXPECT_EQ(tail, a < 24 ? a : 16 + a % 8);
					seen_short |= a < 24;
					seen_aligned |= a % 8 == 0;
					if (a == 30) {
						seen_30 = true;
						EXPECT_EQ(tail, 22);
						EXPECT_EQ(units[0].rbsp.size(), 1u);
					}
					// The unused bits below the header's end in the four-byte word: 2 for a header
					// of 30 bits. An aligned header ends one byte earlier, so the shift is then 8,
					// not 0.
					int shift = a % 8 ? 8 - int(a % 8) : 8;
					const uint8_t *at =
					        w.stream.bytes.data() + w.stream.offset - 1;
					uint32_t word = uint32_t(at[0]) << 24 |
					                uint32_t(at[1]) << 16 |
					                uint32_t(at[2]) << 8 | at[3];
					// A shift by 32 would be undefined for a 32-bit value, so a full-width tail is
					// handled apart.
					uint32_t mask = tail == 32 ? ~0u : (1u << tail) - 1;
					EXPECT_EQ((word >> shift) & mask, w.sp.HdrTailData);
				}
			}
		}
	EXPECT_TRUE(seen_short);
	EXPECT_TRUE(seen_aligned);
	EXPECT_TRUE(seen_30);
}

// A skipped CAVLC picture is written whole: header, one skip run over every macroblock, and
// the trailing bits, ending at the slice offset.
TEST(AvcSliceHeader, SkippedPictureIsAWholeSlice)
{
	auto ch = alcodec_test::avc_hdr_channel(kCavlc, kNumRef);
	// The plain P row: a skipped picture is coded as a P slice.
	AvcRow row = avc_rows()[3];
	row.type = AL_PICT_TYPE_SKIP;
	Written w = write_row(*ch, row);
	ASSERT_GT(w.size, 0);
	EXPECT_EQ(w.sp.HdrTailBits, 0);
	EXPECT_EQ(w.sp.HdrTailData, 0u);
	// The buffer's fill value is still there at the offset, so the unit stops right before it.
	EXPECT_EQ(w.stream.bytes[size_t(w.stream.offset)], 0xEE);
	auto units = alcodec_test::split_units(w.stream.front(w.size), 0);
	ASSERT_EQ(units.size(), 1u);
	Trace t;
	ASSERT_NO_THROW(t = alcodec_test::trace_avc_slice_header(units[0].rbsp, ch->sps, ch->pps, 1,
	                                                         1, AvcSliceEnd::SkipRun));
	// One run covers the whole picture, 8160 macroblocks.
	EXPECT_EQ(t["mb_skip_run"], 120 * 68);
}

// A pyramidal GOP puts a prefix unit in front: H.264 7.3.1's header of type 14 with
// svc_extension_flag 1 and G.7.3.1.1's extension.
TEST(AvcSliceHeader, PrefixUnit)
{
	auto ch = alcodec_test::avc_hdr_channel(kCabac, kNumRef);
	for (int idr : {0, 1}) {
		// The IDR row and the non-reference B row give both values of idr_flag. CABAC is forced
		// because the IDR row is set to CAVLC and the channel is not.
		AvcRow row = avc_rows()[idr ? 0 : 7];
		row.entropy = kCabac;
		Written w = write_row(*ch, row, 1u << 2, 5);
		ASSERT_GT(w.size, 0);
		std::vector<uint8_t> front = w.stream.front(w.size);
		// idr_flag, priority_id 0 | no_inter_layer_pred_flag, dependency_id 0, quality_id 0
		// | temporal_id 5, use_ref_base_pic_flag 0, discardable_flag 0, output_flag 1,
		// reserved_three_2bits 3.
		std::vector<uint8_t> prefix = {0,    0,   0, 1, 0x0E, uint8_t(0x80 | idr << 6),
		                               0x80, 0xA7};
		ASSERT_GE(front.size(), prefix.size());
		// With idr_flag set the sixth byte is 0x80 | 0x40 = 0xC0. The last byte, 0xA7, is 101 for
		// the temporal id, two zero flags, then three ones.
		EXPECT_EQ(std::vector<uint8_t>(front.begin(), front.begin() + 8), prefix);
		auto units = alcodec_test::split_units(front, 0);
		ASSERT_EQ(units.size(), 2u);
		EXPECT_EQ(units[1].nal_unit_type, idr ? 5 : 1);
	}
}

// The writer never writes below the room it is given, nor past the scratch.
TEST(AvcSliceHeader, NoRoomIsAnError)
{
	auto ch = alcodec_test::avc_hdr_channel(kCabac, kNumRef);
	const AvcRow &row = avc_rows()[7];
	Written full = write_row(*ch, row);
	ASSERT_GT(full.size, 0);
	// Room for exactly the size of the unit is enough; one byte less must fail.
	EXPECT_EQ(write_row(*ch, row, 0, 0, full.size).size, full.size);
	Written short_room = write_row(*ch, row, 0, 0, full.size - 1);
	EXPECT_EQ(short_room.size, -1);
	// The failure leaves the whole buffer at its fill value, so the writer does not leave part of
	// a unit behind.
	EXPECT_EQ(short_room.stream.bytes,
	          std::vector<uint8_t>(short_room.stream.bytes.size(), 0xEE));
	// With the prefix unit the slice unit fits, the prefix does not: nothing below the room.
	Written prefix_short = write_row(*ch, row, 1u << 2, 0, full.size + 4);
	EXPECT_EQ(prefix_short.size, -1);
	auto &bytes = prefix_short.stream.bytes;
	// The range ends at the lowest byte allowed, with the offset 1024 bytes before the buffer's
	// end. Bytes above it are not compared, since the slice unit may already have been written
	// there.
	EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1024 - full.size - 4),
	          std::vector<uint8_t>(bytes.size() - 1024 - size_t(full.size) - 4, 0xEE));
}

TEST(AvcSliceHeader, ModificationCommandsPassThrough)
{
	std::vector<uint8_t> buf(64, 0);
	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, buf.data(), int(buf.size()));
	// The end marker is given an operand of 9 to show that it is dropped: the seven codes read
	// back are three pairs and a lone 3.
	TReorderCmd cmds[AL_DPB_NUM_REORDER_CMD] = {{AL_REORDER_SUB, 4},
	                                            {AL_REORDER_ADD, 0},
	                                            {AL_REORDER_LONG_TERM, 1},
	                                            {AL_REORDER_END, 9}};
	WriteAvcRefPicListModification(&bs, cmds);
	alcodec_test::BitReader probe(buf);
	std::vector<uint32_t> read;
	for (int i = 0; i < 7; ++i)
		read.push_back(probe.read_ue());
	EXPECT_EQ(read, (std::vector<uint32_t>{0, 4, 1, 0, 2, 1, 3}));
	// Equal positions show that nothing follows the end marker, neither its operand nor padding.
	EXPECT_EQ(probe.position(), AL_BitStreamLite_GetBitsCount(&bs));
}

} // namespace
