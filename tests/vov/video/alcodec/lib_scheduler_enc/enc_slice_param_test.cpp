// The command-word packers against the word layout the cores read: random slice parameters
// round-trip, the packers touch only their own bits, and the simulated device's own decoder reads
// what was packed.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>

#include "platform/sim/zvpu/slice_words.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/enc_slice_param.h"

namespace {

using Block = std::array<uint32_t, AL_CMD_BLOCK_WORDS>;

// One seeded engine feeds all records, so the record number in a failure message names the same
// record on the next run. A draw added or moved inside slice() changes every field and record
// after it.
class SliceParamGen {
public:
	explicit SliceParamGen(uint32_t seed) : rng_(seed) {}

	int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
	uint8_t flag() { return uint8_t(pick(0, 1)); }
	uint32_t word() { return std::uniform_int_distribution<uint32_t>()(rng_); }

	// A record the channel manager could fill: every field within what its bits hold, derived
	// fields consistent with the packed ones. Padding stays zero so records compare bytewise.
	TSliceParam slice(uint32_t codec)
	{
		TSliceParam sp;
		std::memset(&sp, 0, sizeof(sp));
		sp.MinTuSize = uint8_t(pick(2, 5));
		sp.MaxTuSize = uint8_t(pick(2, 5));
		// CU sizes are log2: codec 0 is fixed at 4, 16 pixels, and the others go from 4 to 6. The
		// minimum is drawn afterwards because the maximum is its upper bound.
		sp.MaxCuSize = uint8_t(codec == 0 ? 4 : pick(4, 6));
		sp.MinCuSize = uint8_t(pick(3, sp.MaxCuSize));
		sp.Codec = codec;
		sp.LastSlice = flag();
		sp.PicWidth = uint16_t(pick(1, 2047));
		sp.PicHeight = uint16_t(pick(1, 2047));
		sp.CuQpDeltaDepth = uint8_t(pick(0, 7));
		sp.MaxNumMergeCand = uint8_t(pick(0, 7));
		sp.CabacInitIdc = uint8_t(pick(0, 3));
		sp.EntropyMode = flag();
		sp.UseAllCores = flag();
		sp.SrcMode = flag();
		sp.OptBit5 = flag();
		sp.LumaBitDepth = uint8_t(pick(8, 11));
		sp.ChromaBitDepth = uint8_t(pick(8, 11));
		sp.ChromaMode = uint32_t(pick(0, 2));
		sp.ColFromL0 = flag();
		sp.FrameFlag3 = flag();
		sp.ToolBit11 = flag();
		sp.TmvpEnable = flag();
		sp.ToolBit7 = flag();
		sp.OptBit13 = flag();
		sp.CbSliceQpOffset = int8_t(pick(-16, 15));
		sp.CrSliceQpOffset = int8_t(pick(-16, 15));
		sp.SliceQp = uint8_t(pick(0, 51));
		sp.AltFlag = flag();
		sp.OptBit18 = flag();
		sp.WppEnable = flag();
		sp.TileEnable = flag();
		sp.SliceType = uint32_t(pick(0, 2));
		sp.PicFlag8 = flag();
		sp.FrameFlag4 = flag();
		sp.TcOffset = int8_t(pick(-16, 15));
		sp.BetaOffset = int8_t(pick(-32, 31));
		sp.DisableLoopFilter = flag();
		sp.LfAcrossSlices = flag();
		sp.CoreIdx = uint8_t(pick(0, 3));
		// Rounded up so that a partly covered LCU counts. A PicWidth of 324 is 2592 pixels:
		// MaxCuSize 4 gives (2592 + 15) >> 4 = 162 columns, and 6 gives (2592 + 63) >> 6 = 41.
		sp.LcuWidth = uint16_t((sp.PicWidth * 8 + (1 << sp.MaxCuSize) - 1) >> sp.MaxCuSize);
		sp.LcuHeight =
		        uint16_t((sp.PicHeight * 8 + (1 << sp.MaxCuSize) - 1) >> sp.MaxCuSize);
		int lcus = sp.LcuWidth * sp.LcuHeight;
		// Each draw is bounded by the ones before it, which keeps SliceFirstLcu <= CoreFirstLcu <=
		// SliceLastLcu < lcus. NumLcu is at least 1 because both ends belong to the slice.
		sp.SliceFirstLcu = uint32_t(pick(0, lcus - 1));
		sp.SliceLastLcu = uint32_t(pick(int(sp.SliceFirstLcu), lcus - 1));
		sp.CoreFirstLcu = uint32_t(pick(int(sp.SliceFirstLcu), int(sp.SliceLastLcu)));
		sp.NumLcu = sp.SliceLastLcu - sp.SliceFirstLcu + 1;
		sp.NumRefIdxL0Minus1 = uint8_t(pick(0, 15));
		sp.NumRefIdxL1Minus1 = uint8_t(pick(0, 15));
		sp.L0IsLongTerm = flag();
		sp.L1IsLongTerm = flag();
		sp.TileWidth = uint16_t(pick(1, 1024));
		sp.SliceNumRows = uint16_t(pick(1, 1024));
		sp.TileFlag24 = flag();
		sp.TileFlag25 = flag();
		sp.TileFlag26 = flag();
		sp.TileFlag27 = flag();
		sp.TileFlag28 = flag();
		sp.ToolBit4 = flag();
		// Multiples of 8 from 8 to 64. Zero is left out because it reads back as 64, as
		// LayoutExamples shows, and could not round-trip.
		sp.SearchRangeX = uint16_t(8 * pick(1, 8));
		sp.SearchRangeY = uint16_t(8 * pick(1, 8));
		sp.OptBit1 = flag();
		sp.CbPicQpOffset = int8_t(pick(-16, 15));
		sp.CrPicQpOffset = int8_t(pick(-16, 15));
		sp.LowDelay = flag();
		sp.ColRefInL0 = flag();
		sp.ColRefL0IsLongTerm = flag();
		sp.ColRefL1IsLongTerm = flag();
		sp.RcWordsEnable = flag();
		sp.Flag100 = flag();
		sp.Flag101 = flag();
		sp.ToolBit6 = flag();
		sp.Flag103 = flag();
		sp.uUnpacked = uint8_t(word());
		sp.NotOptBit6 = flag();
		sp.NotOptBit7 = flag();
		sp.OptBit0 = flag();
		sp.FrameFlag0 = flag();
		sp.OptBit3 = flag();
		sp.Flag110 = flag();
		sp.OptBit2 = flag();
		sp.Flag112 = flag();
		sp.ToolBit5 = flag();
		sp.Flag114 = flag();
		sp.MaxLcuBits = uint16_t(word());
		sp.Enc2Value = uint16_t(pick(0, 1023));
		sp.TileFirstCol = uint16_t(pick(0, 1023));
		sp.TileCols = uint16_t(pick(1, 1024));
		sp.NumCore = uint8_t(pick(1, 4));
		sp.NotFirstCore = flag();
		sp.NotLastCore = flag();
		sp.Poc = int32_t(word());
		sp.Ref.RefAPoc = int32_t(word());
		sp.Ref.RefIdxA = uint8_t(pick(0, 15));
		sp.Ref.RefALongTerm = flag();
		sp.Ref.RefAPresent = flag();
		sp.Ref.RefBPoc = int32_t(word());
		sp.Ref.RefIdxB = uint8_t(pick(0, 15));
		sp.Ref.RefBLongTerm = flag();
		sp.Ref.RefBPresent = flag();
		sp.Ref.ColPoc = int32_t(word());
		sp.Ref.ColRefIdx = uint8_t(word());
		sp.Ref.ColL0RefPoc = int32_t(word());
		sp.Ref.ColL1RefPoc = int32_t(word());
		// The largest draw, 64 * 1024 = 65536, wraps to 0 in sixteen bits, so the round trip also
		// has to bring a window of 0 back as 0.
		sp.MeWindowX = uint16_t(64 * pick(1, 1024));
		sp.MeWindowY = uint16_t(8 * pick(1, 1024));
		sp.OptBit17 = flag();
		sp.Rc.NumA = uint8_t(pick(1, 64));
		sp.Rc.NumB = uint16_t(pick(1, 1024));
		sp.Rc.Value20 = uint8_t(word());
		sp.Rc.Flags20 = uint8_t(pick(0, 63));
		sp.Rc.Size21 = word() & 0xFFFFFF;
		sp.Rc.Mode21 = uint8_t(pick(0, 3));
		sp.Rc.Flags21 = uint8_t(pick(0, 3));
		sp.Rc.Size22 = word() & 0xFFFFFF;
		sp.Rc.Value22 = uint32_t(32768 * pick(1, 256));
		for (uint8_t &qp : sp.Rc.Qp23)
			qp = uint8_t(pick(0, 63));
		sp.Rc.Value24 = uint32_t(8 * pick(0, 65535));
		sp.Rc.Byte24 = uint8_t(word());
		sp.Rc.Flags24 = uint8_t(pick(0, 3));
		sp.SliceSize = uint16_t(word());
		sp.SliceSizeMargin = uint8_t(word());
		sp.FrameModeA = uint32_t(pick(0, 3));
		sp.FrameValueA = uint16_t(pick(0, 1023));
		sp.EncFlag246 = flag();
		// With codec 0 the flag is derived: MaxTuSize 3 gives 1, while 2, 4 and 5 give 0. The Enc1
		// round trip compares it for that codec only.
		sp.Transform8x8 = codec == 0 ? sp.MaxTuSize == 3 : flag();
		sp.HdrTailBits = uint8_t(pick(0, 23));
		sp.HdrTailData = word();
		sp.MaxBitDepth = std::max(sp.LumaBitDepth, sp.ChromaBitDepth);
		sp.uZero = uint8_t(word());
		sp.UseGmv = flag();
		sp.GmvL0X = int16_t(word());
		sp.GmvL0Y = int16_t(word());
		sp.GmvL1X = int16_t(word());
		sp.GmvL1Y = int16_t(word());
		sp.SrdFlag = flag();
		sp.SrdValue = uint8_t(word());
		sp.NalUnitType = word();
		return sp;
	}

private:
	std::mt19937 rng_;
};

bool same(const TSliceParam &a, const TSliceParam &b)
{
	// The comparison includes padding, so both records must go back to the memset in slice() or to
	// a copy of such a record.
	return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// What the Enc1 unpacker must leave: everything the Enc1 words do not hold, and the
// codec-dependent fields of the other codecs.
void keep_outside_enc1(TSliceParam &expected, const TSliceParam &before)
{
	// The caller starts expected as a copy of the packed record; each assignment here puts back
	// what the destination held before unpacking.
	expected.Ref.ColRefIdx = before.Ref.ColRefIdx;
	expected.NalUnitType = before.NalUnitType;
	expected.uUnpacked = before.uUnpacked;
	expected.uZero = before.uZero;
	expected.Enc2Value = before.Enc2Value;
	expected.EncFlag246 = before.EncFlag246;
	expected.HdrTailBits = before.HdrTailBits;
	expected.HdrTailData = before.HdrTailData;
	if (expected.Codec != 0)
		expected.Transform8x8 = before.Transform8x8;
	if (expected.Codec == 3)
		expected.ColFromL0 = before.ColFromL0;
	else
		expected.AltFlag = before.AltFlag;
	// These three fields travel only with codec 0, and the two below only with codec 1. The counts
	// agree with owned_enc1(), which adds three bits to word 9 for codec 0 and two for codec 1.
	if (expected.Codec != 0) {
		expected.ColRefInL0 = before.ColRefInL0;
		expected.ColRefL0IsLongTerm = before.ColRefL0IsLongTerm;
		expected.ColRefL1IsLongTerm = before.ColRefL1IsLongTerm;
	}
	if (expected.Codec != 1) {
		expected.LowDelay = before.LowDelay;
		expected.Flag101 = before.Flag101;
	}
	// With RcWordsEnable off the unpacker must not touch Rc at all, even though words 20 to 24
	// then still hold the random fill.
	if (!expected.RcWordsEnable)
		expected.Rc = before.Rc;
}

TEST(EncSliceParam, Enc1RoundTripsAndLeavesOtherFields)
{
	SliceParamGen gen(1);
	for (int i = 0; i < 3000; ++i) {
		uint32_t codec = std::array<uint32_t, 3>{0, 1, 3}[i % 3];
		TSliceParam in = gen.slice(codec);
		// An unrelated record, so a field the unpacker misses usually differs from the packed one.
		// A one-bit flag still agrees by chance half of the time, so it takes many records to show
		// a missed flag.
		TSliceParam before = gen.slice(uint32_t(gen.pick(0, 1)));
		Block block{};
		// A packer that only ORs its fields in would keep stray bits of this fill, and the fields
		// would read back wrong.
		block.fill(gen.word());
		SliceParamToCmdRegsEnc1(&in, block.data(), nullptr);
		TSliceParam out = before;
		CmdRegsEnc1ToSliceParam(block.data(), &out);

		TSliceParam expected = in;
		keep_outside_enc1(expected, before);
		// Word 20 bits 16-23 read back whatever the block held.
		if (in.RcWordsEnable)
			expected.Rc.Value20 = uint8_t(block[20] >> 16);
		ASSERT_TRUE(same(out, expected)) << "record " << i;
	}
}

TEST(EncSliceParam, Enc2RoundTripsForAvc)
{
	SliceParamGen gen(2);
	for (int i = 0; i < 3000; ++i) {
		TSliceParam in = gen.slice(0);
		// Enc2 slices are whole macroblock rows.
		in.LcuWidth = uint16_t((in.PicWidth + 1) / 2);
		// The slice starts at column 0: row 3 of a picture 162 LCUs wide gives 3 * 162 = 486.
		// NumLcu and SliceLastLcu have to be set again to match the new start.
		in.SliceFirstLcu = uint32_t(gen.pick(0, in.LcuHeight - 1)) * in.LcuWidth;
		in.NumLcu =
		        uint32_t(gen.pick(1, int(in.LcuHeight * in.LcuWidth - in.SliceFirstLcu)));
		in.SliceLastLcu = in.SliceFirstLcu + in.NumLcu - 1;
		// Only thirteen bits of this value survive the Enc2 words, while the generator draws
		// sixteen.
		in.MaxLcuBits &= 0x1FFF;
		in.SliceQp &= 0x3F;
		in.Transform8x8 = in.MaxTuSize >= 3;
		if (!in.UseAllCores) {
			in.SliceSize = 0;
			in.SliceSizeMargin = 0;
		}
		// The destination starts as another random record and expected as its copy. The fields
		// assigned from in below are those the Enc2 words carry; one that is not assigned, such as
		// PicWidth, must come out untouched.
		TSliceParam out = gen.slice(0);
		TSliceParam expected = out;
		Block block{};
		SliceParamToCmdRegsEnc2(&in, block.data());
		CmdRegsEnc2ToSliceParam(block.data(), &out);

		expected.MaxLcuBits = in.MaxLcuBits;
		expected.Enc2Value = in.Enc2Value;
		expected.LumaBitDepth = in.LumaBitDepth;
		expected.ChromaBitDepth = in.ChromaBitDepth;
		expected.Transform8x8 = in.Transform8x8;
		expected.EncFlag246 = in.EncFlag246;
		expected.ToolBit6 = in.ToolBit6;
		expected.NumCore = in.NumCore;
		expected.CabacInitIdc = in.CabacInitIdc;
		expected.EntropyMode = in.EntropyMode;
		expected.UseAllCores = in.UseAllCores;
		expected.SliceQp = in.SliceQp;
		expected.ChromaMode = in.ChromaMode;
		expected.SliceType = in.SliceType;
		expected.LcuWidth = in.LcuWidth;
		expected.SliceFirstLcu = in.SliceFirstLcu;
		expected.SliceLastLcu = in.SliceLastLcu;
		expected.NumRefIdxL0Minus1 = in.NumRefIdxL0Minus1;
		expected.NumRefIdxL1Minus1 = in.NumRefIdxL1Minus1;
		expected.NumLcu = in.NumLcu;
		expected.HdrTailBits = in.HdrTailBits;
		expected.HdrTailData = in.HdrTailData;
		// With UseAllCores set, the two size fields keep what the destination already held; only
		// the other case resets them.
		if (!in.UseAllCores) {
			expected.SliceSize = 0;
			expected.SliceSizeMargin = 0;
		}
		ASSERT_TRUE(same(out, expected)) << "record " << i;
	}
}

// The bits each packer owns, word by word, as the cores' layout lists them.
struct Owned {
	int word;
	uint32_t bits;
};

// An LCU address is stored as two ten-bit numbers, the column in bits 0 to 9 and the row in bits
// 12 to 21. LCU 491 in a picture 162 wide is column 5, row 3.
constexpr uint32_t kAddressBits = 0x3FF | (0x3FFu << 12);

std::array<uint32_t, AL_CMD_BLOCK_WORDS> owned_enc1(uint32_t codec, bool rc_words)
{
	// A word not listed below stays 0, which means the packer must leave it alone. Words 100 to
	// 105 and 111 are not listed because the test that uses this map passes no buffer table.
	std::array<uint32_t, AL_CMD_BLOCK_WORDS> owned{};
	for (Owned o : {Owned{0, 0x77 | 0xF00 | 0x7700000 | 0xB0000000},
	                Owned{1, 0xFF7FF7FF},
	                Owned{2, 0xCCBFEF7F},
	                Owned{3, 0xFDFF9F1F},
	                Owned{4, 0x3C3F1F},
	                Owned{5, kAddressBits | 0xFFC00000},
	                Owned{6, kAddressBits | 0xFFC00C00},
	                Owned{7, kAddressBits | 0x9F000000},
	                Owned{8, kAddressBits | 0x7F000000},
	                Owned{9, 0xFFDB03FF},
	                Owned{10, 0xFFFF},
	                Owned{11, kAddressBits | 0xC3000000},
	                Owned{12, ~0u},
	                Owned{13, ~0u},
	                Owned{14, ~0u},
	                Owned{15, ~0u},
	                Owned{16, ~0u},
	                Owned{17, ~0u},
	                Owned{18, kAddressBits | 0x40000000},
	                Owned{25, 0xFFFFFF},
	                Owned{26, 0x300003FF},
	                Owned{96, ~0u},
	                Owned{97, ~0u},
	                Owned{110, 0x100000FF}})
		owned[size_t(o.word)] = o.bits;
	if (codec == 0)
		owned[9] |= 0x48800;
	else if (codec == 1)
		owned[9] |= 0x48000;
	if (rc_words) {
		owned[20] = 0xFC00FFFF;
		owned[21] = 0xF0FFFFFF;
		owned[22] = ~0u;
		owned[23] = 0x3F3F3F3F;
		owned[24] = 0xCFF0FFFF;
	}
	return owned;
}

std::array<uint32_t, AL_CMD_BLOCK_WORDS> owned_enc2()
{
	// None of these words appears in owned_enc1(), so both packers can fill one block without
	// disturbing each other.
	std::array<uint32_t, AL_CMD_BLOCK_WORDS> owned{};
	owned[27] = 0xF3FF1FFF;
	owned[28] = 0x333F0F3E;
	owned[29] = 0xFF3FF3FF;
	owned[30] = 0x1F0FFFFF;
	owned[31] = ~0u;
	return owned;
}

TEST(EncSliceParam, PackersChangeOnlyTheirBits)
{
	SliceParamGen gen(3);
	for (int i = 0; i < 300; ++i) {
		uint32_t codec = std::array<uint32_t, 3>{0, 1, 3}[i % 3];
		TSliceParam sp = gen.slice(codec);
		// A stray set bit is visible only in the block that began as zeros, and a stray cleared
		// bit only in the one that began as ones.
		Block zeros{}, ones{};
		ones.fill(~0u);
		SliceParamToCmdRegsEnc1(&sp, zeros.data(), nullptr);
		SliceParamToCmdRegsEnc1(&sp, ones.data(), nullptr);
		SliceParamToCmdRegsEnc2(&sp, zeros.data());
		SliceParamToCmdRegsEnc2(&sp, ones.data());
		auto owned = owned_enc1(codec, sp.RcWordsEnable != 0);
		auto owned2 = owned_enc2();
		for (size_t w = 0; w < owned.size(); ++w) {
			uint32_t mine = owned[w] | owned2[w];
			ASSERT_EQ(zeros[w] & ~mine, 0u) << "word " << w << " record " << i;
			ASSERT_EQ(ones[w] | mine, ~0u) << "word " << w << " record " << i;
			// Owned bits must not depend on the old contents. A field ORed in without clearing
			// first would show its 0 bits as 0 in zeros but as 1 in ones.
			ASSERT_EQ(zeros[w] & mine, ones[w] & mine)
			        << "word " << w << " record " << i;
		}
	}
}

TEST(EncSliceParam, BufferTableGivesTheMapAddresses)
{
	std::array<TSliceBufDesc, AL_SLICE_BUF_ENTRIES> bufs{};
	// The two addresses differ for each entry and member, so a word tells where it came from. The
	// first and last members carry markers that none of the words checked below may show.
	for (uint32_t i = 0; i < bufs.size(); ++i)
		bufs[i] = TSliceBufDesc{0xDEAD0000 + i, 0x1000 * (i + 1), 0x1000 * (i + 1) + 0x800,
		                        0xBEEF0000 + i};
	SliceParamGen gen(4);
	TSliceParam sp = gen.slice(1);
	Block block{};
	SliceParamToCmdRegsEnc1(&sp, block.data(), bufs.data());
	// 0x2000 is 0x1000 * (1 + 1), the second member of entry 1, and 0x2800 is the third member of
	// the same entry. Likewise 0x6800 comes from entry 5, 0x4800 from entry 3, 0x5800 from entry 4
	// and 0xA000 from entry 9.
	EXPECT_EQ(block[100], 0x2000u);
	EXPECT_EQ(block[101], 0x2800u);
	EXPECT_EQ(block[102], 0u);
	EXPECT_EQ(block[103], 0x6800u);
	EXPECT_EQ(block[104], 0x4800u);
	EXPECT_EQ(block[105], 0x5800u);
	EXPECT_EQ(block[111], 0xA000u);
}

TEST(EncSliceParam, LayoutExamples)
{
	SliceParamGen gen(5);
	TSliceParam sp = gen.slice(0);
	sp.MinCuSize = 3;
	sp.PicWidth = 324; // 2592 pixels
	sp.LcuWidth = 162;
	sp.SliceType = 2;
	sp.SearchRangeX = 0;
	sp.SearchRangeY = 0;
	sp.SliceFirstLcu = 162 * 3 + 5;
	sp.SliceLastLcu = sp.SliceFirstLcu;
	Block block{};
	SliceParamToCmdRegsEnc1(&sp, block.data(), nullptr);
	SliceParamToCmdRegsEnc2(&sp, block.data());
	EXPECT_EQ(block[0] & 0x77, 0x11u);
	EXPECT_EQ((block[0] >> 20) & 7, 7u);
	// Sizes are stored less one: 324 becomes 323 here, and the 162 LCU columns become 161 in word
	// 29.
	EXPECT_EQ(block[1] & 0x7FF, 323u);
	EXPECT_EQ((block[29] >> 12) & 0x3FF, 161u);
	EXPECT_EQ((block[2] >> 13) & 1, 1u);
	EXPECT_EQ(block[5] & kAddressBits, 5u | (3u << 12));
	// An I slice's search range of 0 reads back as 64: the core ignores it.
	EXPECT_EQ((block[8] >> 24) & 7, 7u);
	// The copy brings search ranges of 0, so the 64s below can only come from the unpacker.
	TSliceParam out = sp;
	CmdRegsEnc1ToSliceParam(block.data(), &out);
	EXPECT_EQ(out.MinCuSize, 3);
	EXPECT_EQ(out.SearchRangeX, 64);
	EXPECT_EQ(out.SearchRangeY, 64);
	EXPECT_EQ(out.SliceFirstLcu, 162u * 3 + 5);
	TPicDim8 dim{};
	EXPECT_EQ(GetPicDimFromCmdRegsEnc1(&dim, block.data()), &dim);
	EXPECT_EQ(dim.uWidth, 324u);
	EXPECT_EQ(dim.uHeight, uint32_t(sp.PicHeight));

	// One LCU column: every address is its row.
	sp.PicWidth = 2;
	sp.LcuWidth = 1;
	sp.SliceFirstLcu = 7;
	// The block still holds column 5 of the previous packing, so the check on word 5 also shows
	// that old column bits are cleared.
	SliceParamToCmdRegsEnc1(&sp, block.data(), nullptr);
	EXPECT_EQ(block[5] & kAddressBits, 7u << 12);
}

TEST(EncSliceParam, DeviceReadsWhatWasPacked)
{
	SliceParamGen gen(6);
	for (int i = 0; i < 1000; ++i) {
		TSliceParam sp = gen.slice(uint32_t(i % 2));
		Block block{};
		SliceParamToCmdRegsEnc1(&sp, block.data(), nullptr);
		SliceParamToCmdRegsEnc2(&sp, block.data());
		// A field put in the wrong place by packer and unpacker alike would pass the round trips
		// but fail against the device's separate decoder.
		plat::sim::SliceWords words = plat::sim::read_slice_words(block.data());
		ASSERT_EQ(words.last_slice, sp.LastSlice != 0);
		ASSERT_EQ(words.codec, sp.Codec);
		ASSERT_EQ(words.log2_lcu, sp.MaxCuSize);
		ASSERT_EQ(words.width8, sp.PicWidth);
		ASSERT_EQ(words.height8, sp.PicHeight);
		ASSERT_EQ(words.lcu_columns(), sp.LcuWidth);
		ASSERT_EQ(words.cabac, sp.EntropyMode != 0);
		ASSERT_EQ(words.chroma_mode, sp.ChromaMode);
		ASSERT_EQ(words.slice_qp, sp.SliceQp);
		ASSERT_EQ(words.first_lcu_row, sp.SliceFirstLcu / sp.LcuWidth);
		ASSERT_EQ(words.tile_first_col, sp.TileFirstCol);
		ASSERT_EQ(words.tile_width, sp.TileWidth);
		ASSERT_EQ(words.slice_rows, sp.SliceNumRows);
		ASSERT_EQ(words.num_core, sp.NumCore);
		ASSERT_EQ(words.hdr_tail_bits, sp.HdrTailBits);
		ASSERT_EQ(words.hdr_tail_data, sp.HdrTailData);
		ASSERT_EQ(words.core_index, sp.CoreIdx);
		if (sp.Codec != 0)
			continue;
		// The second step of two-step AVC reads its own words of the block.
		plat::sim::SliceWords second = plat::sim::read_second_step_words(block.data());
		ASSERT_EQ(second.last_slice, sp.LastSlice != 0);
		ASSERT_EQ(second.width8, sp.PicWidth);
		ASSERT_EQ(second.height8, sp.PicHeight);
		ASSERT_EQ(second.num_core, sp.NumCore);
		ASSERT_EQ(second.cabac, sp.EntropyMode != 0);
		ASSERT_EQ(second.chroma_mode, sp.ChromaMode);
		ASSERT_EQ(second.slice_qp, sp.SliceQp);
		ASSERT_EQ(second.slice_type, sp.SliceType);
		ASSERT_EQ(second.first_lcu_row, sp.SliceFirstLcu / sp.LcuWidth);
		// The second step sees the whole picture width as its tile, not TileWidth, and its rows
		// are the LCU count rounded up: 163 LCUs in a picture 162 wide are (163 + 161) / 162 = 2
		// rows.
		ASSERT_EQ(second.tile_width, sp.LcuWidth);
		ASSERT_EQ(second.slice_rows, (sp.NumLcu + sp.LcuWidth - 1) / sp.LcuWidth);
		ASSERT_EQ(second.hdr_tail_bits, sp.HdrTailBits);
		ASSERT_EQ(second.hdr_tail_data, sp.HdrTailData);
	}
}

TEST(EncSliceParam, JpegWords)
{
	TJpegParam jp, out;
	// Both records are cleared because the memcmp at the end covers padding and any field the
	// unpacker does not write.
	std::memset(&jp, 0, sizeof(jp));
	std::memset(&out, 0, sizeof(out));
	jp.uOne = 1;
	jp.RestartInterval = 0x1234;
	jp.AspectRatioUnit = 2;
	jp.NumComponents = 3;
	jp.ChromaMode = 1;
	jp.Width = 2592;
	jp.Height = 1944;
	jp.X_Density = 72;
	jp.Y_Density = 96;
	jp.Pitch = 2624;
	Block block{};
	block.fill(~0u);
	JpegParamToCtrlRegs(&jp, block.data());
	EXPECT_EQ(block[0], 0x1234EDFDu);
	// Width and height are stored less one, whereas the densities and the pitch go in as they are.
	EXPECT_EQ(block[1], (2591u << 16) | 1943u);
	EXPECT_EQ(block[2], (72u << 16) | 96u);
	EXPECT_EQ(block[3], 0xFFFF0000u | 2624u);
	EXPECT_EQ(block[4], ~0u);
	// The unpacker must mask out the bits left at 1 by the fill: word 3 is 0xFFFF0A40, and the
	// pitch has to come back as 0xA40 = 2624.
	CtrlRegsToJpegParam(block.data(), &out);
	EXPECT_EQ(std::memcmp(&out, &jp, sizeof(jp)), 0);
}

} // namespace
