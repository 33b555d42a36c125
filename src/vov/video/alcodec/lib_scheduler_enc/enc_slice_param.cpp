/*
 * Translates slice and JPEG parameters to and from the command words the cores read. Tables tie
 * each listed member to a word, a bit position and a width, and one table serves both packing and
 * unpacking, so a changed row alters both directions together. What the rows do not express, such
 * as layout bits, buffer addresses and the Enc2 row and width, is handled by hand around the table
 * calls. Enc1 and Enc2 use disjoint words and can therefore fill the same block, while the JPEG
 * words are numbered from 0 again and need their own.
 */
#include "src/vov/video/alcodec/lib_scheduler_enc/enc_slice_param.h"

#include <algorithm>

#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/cmd_word_fields.h"

using alcodec::CmdField;
using alcodec::FieldContext;
using alcodec::FieldKind;
using alcodec::FieldWhen;

namespace {

// The channel manager's buffer table holds these entries back to back, on every target.
static_assert(sizeof(TSliceBufDesc) == 16, "buffer descriptors are 16 bytes");

#define SP(member) AL_FIELD(TSliceParam, member)
#define JP(member) AL_FIELD(TJpegParam, member)

// A row reads at(word, lowest bit, width), and minus(n) stores the value less n: a PicWidth of 240
// goes into the low bits of word 1 as 239. Some rows share bits, such as word 2 bit 23 and word 9
// bits 15 and 18, so their only() conditions must remain mutually exclusive. The bit depths also
// have two-bit copies in word 2, which are pack_only because the full values are read from word 1.
constexpr CmdField kEnc1Fields[] = {
        SP(MinTuSize).at(0, 8, 2).minus(2),
        SP(MaxTuSize).at(0, 10, 2).minus(2),
        SP(MinCuSize).at(0, 20, 3).minus(4).twos(),
        SP(MaxCuSize).at(0, 24, 3).minus(4).twos(),
        SP(Codec).at(0, 28, 2),
        SP(LastSlice).at(0, 31, 1),
        SP(PicWidth).at(1, 0, 11).minus(1),
        SP(PicHeight).at(1, 12, 11).minus(1),
        SP(LumaBitDepth).at(1, 24, 4),
        SP(ChromaBitDepth).at(1, 28, 4),
        SP(CuQpDeltaDepth).at(2, 0, 3),
        SP(SrcMode).at(2, 3, 1),
        SP(MaxNumMergeCand).at(2, 4, 3),
        SP(CabacInitIdc).at(2, 8, 2),
        SP(EntropyMode).at(2, 10, 1),
        SP(UseAllCores).at(2, 11, 1),
        SP(UseGmv).at(2, 14, 1),
        SP(OptBit5).at(2, 15, 1),
        SP(LumaBitDepth).at(2, 16, 2).pack_only(),
        SP(ChromaBitDepth).at(2, 18, 2).pack_only(),
        SP(ChromaMode).at(2, 20, 2),
        SP(AltFlag).at(2, 23, 1).only(FieldWhen::AltCodec),
        SP(ColFromL0).at(2, 23, 1).only(FieldWhen::NotAltCodec),
        SP(FrameFlag3).at(2, 26, 1),
        SP(ToolBit11).at(2, 27, 1),
        SP(TmvpEnable).at(2, 30, 1),
        SP(ToolBit7).at(2, 31, 1),
        SP(CbSliceQpOffset).at(3, 0, 5).twos(),
        SP(CrSliceQpOffset).at(3, 8, 5).twos(),
        SP(OptBit13).at(3, 15, 1),
        SP(SliceQp).at(3, 16, 8),
        SP(OptBit18).at(3, 24, 1),
        SP(WppEnable).at(3, 26, 1),
        SP(TileEnable).at(3, 27, 1),
        SP(SliceType).at(3, 28, 2),
        SP(PicFlag8).at(3, 30, 1),
        SP(FrameFlag4).at(3, 31, 1),
        SP(TcOffset).at(4, 0, 5).twos(),
        SP(BetaOffset).at(4, 8, 6).twos(),
        SP(DisableLoopFilter).at(4, 18, 1),
        SP(LfAcrossSlices).at(4, 19, 1),
        SP(CoreIdx).at(4, 20, 2),
        SP(SliceFirstLcu).at(5, 0, 22).as(FieldKind::LcuAddress),
        SP(Ref.RefALongTerm).at(5, 22, 1),
        SP(Ref.RefBLongTerm).at(5, 23, 1),
        SP(NumRefIdxL0Minus1).at(5, 24, 4),
        SP(NumRefIdxL1Minus1).at(5, 28, 4),
        SP(SliceLastLcu).at(6, 0, 22).as(FieldKind::LcuAddress),
        SP(Ref.RefAPresent).at(6, 10, 1),
        SP(Ref.RefBPresent).at(6, 11, 1),
        SP(L0IsLongTerm).at(6, 22, 1),
        SP(L1IsLongTerm).at(6, 23, 1),
        SP(Ref.RefIdxA).at(6, 24, 4),
        SP(Ref.RefIdxB).at(6, 28, 4),
        SP(TileWidth).at(7, 0, 10).minus(1),
        SP(SliceNumRows).at(7, 12, 10).minus(1),
        SP(TileFlag24).at(7, 24, 1),
        SP(TileFlag25).at(7, 25, 1),
        SP(TileFlag26).at(7, 26, 1),
        SP(TileFlag27).at(7, 27, 1),
        SP(TileFlag28).at(7, 28, 1),
        SP(ToolBit4).at(7, 31, 1),
        SP(CoreFirstLcu).at(8, 0, 22).as(FieldKind::LcuAddress),
        SP(SearchRangeX).at(8, 24, 3).per(8).minus(1),
        SP(OptBit1).at(8, 27, 1),
        SP(SearchRangeY).at(8, 28, 3).per(8).minus(1),
        SP(CbPicQpOffset).at(9, 0, 5).twos(),
        SP(CrPicQpOffset).at(9, 5, 5).twos(),
        SP(ColRefL1IsLongTerm).at(9, 11, 1).only(FieldWhen::Avc),
        SP(ColRefInL0).at(9, 15, 1).only(FieldWhen::Avc),
        SP(ColRefL0IsLongTerm).at(9, 18, 1).only(FieldWhen::Avc),
        SP(LowDelay).at(9, 15, 1).only(FieldWhen::Hevc),
        SP(Flag101).at(9, 18, 1).only(FieldWhen::Hevc),
        SP(RcWordsEnable).at(9, 16, 1),
        SP(Flag100).at(9, 17, 1),
        SP(ToolBit6).at(9, 19, 1),
        SP(Flag103).at(9, 20, 1),
        SP(NotOptBit6).at(9, 22, 1),
        SP(NotOptBit7).at(9, 23, 1),
        SP(OptBit0).at(9, 24, 1),
        SP(FrameFlag0).at(9, 25, 1),
        SP(OptBit3).at(9, 26, 1),
        SP(Flag110).at(9, 27, 1),
        SP(OptBit2).at(9, 28, 1),
        SP(Flag112).at(9, 29, 1),
        SP(ToolBit5).at(9, 30, 1),
        SP(Flag114).at(9, 31, 1),
        SP(MaxLcuBits).at(10, 0, 16),
        SP(TileFirstCol).at(11, 0, 10),
        SP(TileCols).at(11, 12, 10).minus(1),
        SP(NumCore).at(11, 24, 2).minus(1),
        SP(NotFirstCore).at(11, 30, 1),
        SP(NotLastCore).at(11, 31, 1),
        SP(Poc).at(12, 0, 32),
        SP(Ref.RefAPoc).at(13, 0, 32),
        SP(Ref.RefBPoc).at(14, 0, 32),
        SP(Ref.ColPoc).at(15, 0, 32),
        SP(Ref.ColL0RefPoc).at(16, 0, 32),
        SP(Ref.ColL1RefPoc).at(17, 0, 32),
        SP(MeWindowX).at(18, 0, 10).per(64).minus(1),
        SP(MeWindowY).at(18, 12, 10).per(8).minus(1),
        SP(OptBit17).at(18, 30, 1),
        SP(Rc.NumA).at(20, 0, 6).minus(1).only(FieldWhen::RcWords),
        SP(Rc.NumB).at(20, 6, 10).minus(1).only(FieldWhen::RcWords),
        SP(Rc.Value20).at(20, 16, 8).only(FieldWhen::RcWords).unpack_only(),
        SP(Rc.Flags20).at(20, 26, 6).only(FieldWhen::RcWords),
        SP(Rc.Size21).at(21, 0, 24).only(FieldWhen::RcWords),
        SP(Rc.Mode21).at(21, 28, 2).only(FieldWhen::RcWords),
        SP(Rc.Flags21).at(21, 30, 2).only(FieldWhen::RcWords),
        SP(Rc.Size22).at(22, 0, 24).only(FieldWhen::RcWords),
        SP(Rc.Value22).at(22, 24, 8).per(32768).minus(1).only(FieldWhen::RcWords),
        SP(Rc.Qp23[0]).at(23, 0, 6).only(FieldWhen::RcWords),
        SP(Rc.Qp23[1]).at(23, 8, 6).only(FieldWhen::RcWords),
        SP(Rc.Qp23[2]).at(23, 16, 6).only(FieldWhen::RcWords),
        SP(Rc.Qp23[3]).at(23, 24, 6).only(FieldWhen::RcWords),
        SP(Rc.Value24).at(24, 0, 16).per(8).only(FieldWhen::RcWords),
        SP(Rc.Byte24).at(24, 20, 8).only(FieldWhen::RcWords),
        SP(Rc.Flags24).at(24, 30, 2).only(FieldWhen::RcWords),
        SP(SliceSize).at(25, 0, 16),
        SP(SliceSizeMargin).at(25, 16, 8),
        SP(FrameValueA).at(26, 0, 10),
        SP(FrameModeA).at(26, 28, 2),
        SP(GmvL0X).at(96, 0, 16).twos(),
        SP(GmvL0Y).at(96, 16, 16).twos(),
        SP(GmvL1X).at(97, 0, 16).twos(),
        SP(GmvL1Y).at(97, 16, 16).twos(),
        SP(SrdValue).at(110, 0, 8),
        SP(SrdFlag).at(110, 28, 1),
};

// Several members repeat Enc1 ones in narrower fields: MaxLcuBits has 13 bits here against 16 in
// word 10, and SliceQp 6 against 8.
constexpr CmdField kEnc2Fields[] = {
        SP(MaxLcuBits).at(27, 0, 13),
        SP(Enc2Value).at(27, 16, 10),
        SP(LumaBitDepth).at(27, 28, 2).as(FieldKind::LowBitsOr8),
        SP(ChromaBitDepth).at(27, 30, 2).as(FieldKind::LowBitsOr8),
        SP(EncFlag246).at(28, 2, 1),
        SP(ToolBit6).at(28, 3, 1),
        SP(NumCore).at(28, 4, 2).minus(1),
        SP(CabacInitIdc).at(28, 8, 2),
        SP(EntropyMode).at(28, 10, 1),
        SP(UseAllCores).at(28, 11, 1),
        SP(SliceQp).at(28, 16, 6),
        SP(ChromaMode).at(28, 24, 2),
        SP(SliceType).at(28, 28, 2),
        SP(NumRefIdxL0Minus1).at(29, 24, 4),
        SP(NumRefIdxL1Minus1).at(29, 28, 4),
        SP(NumLcu).at(30, 0, 20).minus(1),
        SP(HdrTailBits).at(30, 24, 5),
        SP(HdrTailData).at(31, 0, 32),
};

constexpr CmdField kJpegFields[] = {
        JP(ChromaMode).at(0, 0, 2),
        JP(NumComponents).at(0, 4, 2),
        JP(uOne).at(0, 8, 1),
        JP(LossLess).at(0, 9, 1),
        JP(AspectRatioUnit).at(0, 12, 2),
        JP(RestartInterval).at(0, 16, 16),
        JP(Height).at(1, 0, 16).minus(1),
        JP(Width).at(1, 16, 16).minus(1),
        JP(Y_Density).at(2, 0, 16),
        JP(X_Density).at(2, 16, 16),
        JP(Pitch).at(3, 0, 16),
};

#undef SP
#undef JP

// Word 0's constant 0x11 and word 2's bit 13 tell the core the block's layout.
constexpr uint32_t kWord0Layout = 0x11;
// Covers bits 0 to 2 and 4 to 6, so bits 3 and 7 are left as found.
constexpr uint32_t kWord0LayoutMask = 0x77;
constexpr uint32_t kWord2Layout = 1u << 13;

// Enc2 word 28 bit 1: 8x8 transforms; word 29: the slice's first macroblock row and the width.
constexpr uint32_t kEnc2Transform8x8 = 1u << 1;
// Row and width are ten-bit fields at bits 0 and 12 of word 29; bits 10 and 11 between them belong
// to neither.
constexpr int kEnc2AxisBits = 10;
constexpr int kEnc2WidthBit = 12;
constexpr uint32_t kEnc2AxisMask = (1u << kEnc2AxisBits) - 1;

// Converts a size in units of 8 pixels to LCUs, rounding up so that a partial LCU counts: 135
// units are 1080 pixels, which with 64-pixel LCUs (log2 6) gives 17.
uint16_t lcu_count_of_size8(uint32_t size8, uint32_t log2_lcu)
{
	// The cap keeps the shift defined for any log2 value, and 64-bit arithmetic keeps the product
	// and the rounding from overflowing.
	uint64_t lcu = uint64_t(1) << std::min<uint32_t>(log2_lcu, 31);
	return uint16_t((uint64_t(size8) * 8 + lcu - 1) / lcu);
}

// Derives what the conditional and address rows depend on from the record itself. Unpacking passes
// this function instead of a finished context, because the members it reads are themselves decoded
// from the words.
FieldContext slice_context(const void *record)
{
	const auto *pSP = static_cast<const TSliceParam *>(record);
	FieldContext ctx;
	ctx.codec = pSP->Codec;
	ctx.rc_words = pSP->RcWordsEnable != 0;
	ctx.lcu_width = lcu_count_of_size8(pSP->PicWidth, pSP->MaxCuSize);
	// A PicWidth of 0 yields 0 columns, which must not reach the field code as a picture width.
	if (ctx.lcu_width == 0)
		ctx.lcu_width = 1;
	return ctx;
}

// The Enc2 and JPEG rows hold in every record.
FieldContext no_context(const void *)
{
	return FieldContext{};
}

void put_address(uint32_t &word, const TSliceBufDesc *pBufs, int entry, bool chroma)
{
	word = chroma ? pBufs[entry].uPhysAddrC : pBufs[entry].uPhysAddr;
}

} // namespace

extern "C" {

void SliceParamToCmdRegsEnc1(const TSliceParam *pSP, uint32_t *pCmdRegs, const TSliceBufDesc *pBufs)
{
	AL_Assert(pSP && pCmdRegs);
	AL_Assert(pSP->LcuWidth != 0);
	FieldContext ctx = slice_context(pSP);
	// Packing takes the column count the caller put in the record, not the one derived from the
	// picture size; unpacking has just the derived one.
	ctx.lcu_width = pSP->LcuWidth;
	// Old layout bits are cleared before the constant goes in, so a reused word is corrected: 0x9A
	// becomes 0x99, with bits 3 and 7 kept. No table row covers these bits.
	pCmdRegs[0] = (pCmdRegs[0] & ~kWord0LayoutMask) | kWord0Layout;
	pCmdRegs[2] |= kWord2Layout;
	alcodec::pack_fields(kEnc1Fields, pSP, pCmdRegs, ctx);
	// Without a buffer table the address words keep whatever the caller had in them.
	if (!pBufs)
		return;
	// Addresses fill whole words and bypass the table. The source map supplies both of its
	// addresses, the reconstructed and reference maps just the chroma one.
	put_address(pCmdRegs[100], pBufs, AL_SLICE_BUF_SRC_MAP, false);
	put_address(pCmdRegs[101], pBufs, AL_SLICE_BUF_SRC_MAP, true);
	put_address(pCmdRegs[103], pBufs, AL_SLICE_BUF_REC_MAP, true);
	put_address(pCmdRegs[104], pBufs, AL_SLICE_BUF_REF_A_MAP, true);
	put_address(pCmdRegs[105], pBufs, AL_SLICE_BUF_REF_B_MAP, true);
	put_address(pCmdRegs[111], pBufs, AL_SLICE_BUF_SRD, false);
}

void SliceParamToCmdRegsEnc2(const TSliceParam *pSP, uint32_t *pCmdRegs)
{
	AL_Assert(pSP && pCmdRegs);
	alcodec::pack_fields(kEnc2Fields, pSP, pCmdRegs, FieldContext{});
	uint32_t &w28 = pCmdRegs[28];
	// The bit is cleared explicitly as well as set, so a reused block cannot keep it from an
	// earlier slice. MaxTuSize is a log2 size, hence 3 for 8x8.
	w28 = pSP->MaxTuSize >= 3 ? (w28 | kEnc2Transform8x8) : (w28 & ~kEnc2Transform8x8);
	// The first LCU's row, for example 240 / 120 = 2; a column offset within the row is dropped. A
	// zero LcuWidth gives row 0 instead of a division by zero.
	uint32_t row = pSP->LcuWidth ? pSP->SliceFirstLcu / pSP->LcuWidth : 0;
	// PicWidth counts 8-pixel units and a macroblock spans two, so an odd width rounds up: 240
	// gives 119 and 135 gives 67.
	uint32_t mb_columns_minus1 = (uint32_t(pSP->PicWidth) + 1) / 2 - 1;
	uint32_t &w29 = pCmdRegs[29];
	// Both fields are emptied before being ORed in, while the reference counts in bits 24 to 31
	// stay. Row 2 with a stored width of 119 adds 0x77002.
	w29 &= ~(kEnc2AxisMask | (kEnc2AxisMask << kEnc2WidthBit));
	w29 |= (row & kEnc2AxisMask) | ((mb_columns_minus1 & kEnc2AxisMask) << kEnc2WidthBit);
}

void JpegParamToCtrlRegs(const TJpegParam *pJP, uint32_t *pCmdRegs)
{
	AL_Assert(pJP && pCmdRegs);
	alcodec::pack_fields(kJpegFields, pJP, pCmdRegs, FieldContext{});
}

void CmdRegsEnc1ToSliceParam(const uint32_t *pCmdRegs, TSliceParam *pSP)
{
	AL_Assert(pSP && pCmdRegs);
	alcodec::unpack_fields(kEnc1Fields, pCmdRegs, pSP, slice_context);
	// Neither LCU dimension has a row in the table, so both are recomputed from the picture and
	// LCU sizes, which must already be unpacked.
	pSP->LcuWidth = lcu_count_of_size8(pSP->PicWidth, pSP->MaxCuSize);
	pSP->LcuHeight = lcu_count_of_size8(pSP->PicHeight, pSP->MaxCuSize);
	pSP->MaxBitDepth = std::max(pSP->LumaBitDepth, pSP->ChromaBitDepth);
	// The slice's own count: the picture's would be wrong for every slice but a lone one.
	pSP->NumLcu = pSP->SliceLastLcu >= pSP->SliceFirstLcu
	                      ? pSP->SliceLastLcu - pSP->SliceFirstLcu + 1
	                      : 0;
	// Enc1 words carry no separate 8x8 transform flag, so for AVC it is inferred from the largest
	// transform size. For other codecs this step leaves the member alone.
	if (pSP->Codec == 0)
		pSP->Transform8x8 = pSP->MaxTuSize == 3;
}

void CmdRegsEnc2ToSliceParam(const uint32_t *pCmdRegs, TSliceParam *pSP)
{
	AL_Assert(pSP && pCmdRegs);
	alcodec::unpack_fields(kEnc2Fields, pCmdRegs, pSP, no_context);
	pSP->Transform8x8 = (pCmdRegs[28] & kEnc2Transform8x8) != 0;
	// Undoes the minus 1 of packing: a stored 119 means 120 columns. This must come before the two
	// LCU addresses, which are built from it.
	pSP->LcuWidth = uint16_t(((pCmdRegs[29] >> kEnc2WidthBit) & kEnc2AxisMask) + 1);
	// Word 29 holds the row alone, so the result is the first LCU of that row: row 2 of 120
	// columns gives 240.
	pSP->SliceFirstLcu = (pCmdRegs[29] & kEnc2AxisMask) * pSP->LcuWidth;
	// NumLcu was unpacked from word 30, where it is stored less 1. A slice starting at 240 with
	// 360 LCUs ends at 599.
	pSP->SliceLastLcu = pSP->SliceFirstLcu + pSP->NumLcu - 1;
	// The slice size members have no Enc2 row, so they keep their earlier values when UseAllCores,
	// just read from word 28, is set, and are zeroed otherwise.
	if (!pSP->UseAllCores) {
		pSP->SliceSize = 0;
		pSP->SliceSizeMargin = 0;
	}
}

void CtrlRegsToJpegParam(const uint32_t *pCmdRegs, TJpegParam *pJP)
{
	AL_Assert(pJP && pCmdRegs);
	alcodec::unpack_fields(kJpegFields, pCmdRegs, pJP, no_context);
}

// Reads the picture size straight from word 1 without unpacking a whole record, so its shifts and
// masks must match the PicWidth and PicHeight rows of the Enc1 table. The results are in 8-pixel
// units from 1 to 2048: 0x860EF gives 240 by 135, or 1920 by 1080 pixels.
TPicDim8 *GetPicDimFromCmdRegsEnc1(TPicDim8 *pDim, const uint32_t *pCmdRegs)
{
	pDim->uWidth = (pCmdRegs[1] & 0x7FF) + 1;
	pDim->uHeight = ((pCmdRegs[1] >> 12) & 0x7FF) + 1;
	return pDim;
}
}
