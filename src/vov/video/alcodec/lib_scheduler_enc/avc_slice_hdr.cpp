// The AVC slice header (H.264 7.3.3) of a slice the core codes, and the whole slice of a skipped
// CAVLC picture.
#include <algorithm>
#include <cstring>

#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/slice_hdr_fields.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/slice_hdr_writer.h"

namespace {

using namespace alcodec::slice_hdr;

constexpr uint8_t kNalIdr = 5;
constexpr uint8_t kNalSlice = 1;
constexpr uint8_t kNalPrefix = 14;
// H.264's slice_type of our B, P and I.
constexpr uint32_t kAvcSliceTypeCode[3] = {1, 0, 2};
// The most header bits the core writes in front of CAVLC data.
constexpr int kMaxTailBits = 23;

// Writes the reference marking of a reference picture. An IDR picture has just two flags; others
// have a flag and, when it is set, a list of memory management commands, each a code followed by
// its operand.
void write_marking(TBitStreamLite *pBS, const TAvcSliceHdr *pSH, const TSliceHdrChan *pCtx,
                   const TSliceHdrFrame *pFrame)
{
	const TPictureInfo &pic = pFrame->pPic->tInfo;
	const TPictureRefs &refs = *pFrame->pRefs;
	if (pSH->nal_unit_type == kNalIdr) {
		AL_BitStreamLite_PutBit(pBS, pSH->no_output_of_prior_pics_flag);
		AL_BitStreamLite_PutBit(pBS, pSH->long_term_reference_flag);
		return;
	}
	AL_BitStreamLite_PutBit(pBS, pSH->adaptive_ref_pic_marking_mode_flag);
	if (!pSH->adaptive_ref_pic_marking_mode_flag)
		return;
	bool long_term = pic.iLongTerm == 1;
	if (refs.iMMCORemoveFrameNum != -1) {
		// Modulo the frame_num range, so that a wrapped frame_num still names the picture.
		uint32_t max_frame_num = 1u << frame_num_bits(pCtx);
		// With 4-bit frame numbers, current 2 and picture 15 to remove: 2 - 15 - 1 = -14, masked
		// with 15 gives 2, the distance minus one from 18 back to 15.
		uint32_t diff = uint32_t(pic.iFrameNum - refs.iMMCORemoveFrameNum - 1) &
		                (max_frame_num - 1);
		AL_BitStreamLite_PutUE(pBS, 1);
		AL_BitStreamLite_PutUE(pBS, diff);
	}
	// Command 4 with operand 1 limits the long-term indices to index 0, the one that command 6
	// below assigns.
	if (long_term || refs.bRemoveLongTerm) {
		AL_BitStreamLite_PutUE(pBS, 4);
		AL_BitStreamLite_PutUE(pBS, 1);
	}
	// The old long-term picture is dropped before the current one can take index 0.
	if (refs.bRemoveLongTerm) {
		AL_BitStreamLite_PutUE(pBS, 2);
		AL_BitStreamLite_PutUE(pBS, 0);
	}
	if (long_term) {
		AL_BitStreamLite_PutUE(pBS, 6);
		AL_BitStreamLite_PutUE(pBS, 0);
	}
	// Code 0 ends the command list and has no operand.
	AL_BitStreamLite_PutUE(pBS, 0);
}

TAvcSliceHdr build_header(const TSliceHdrChan *pCtx, const TSliceHdrFrame *pFrame,
                          const TSliceParam *pSP)
{
	const TPictureInfo &pic = pFrame->pPic->tInfo;
	const TPictureRefs &refs = *pFrame->pRefs;
	TAvcSliceHdr sh;
	// Fields not set below go out as zero, direct_spatial_mv_pred_flag among them.
	std::memset(&sh, 0, sizeof(sh));
	bool idr = (pic.uFlags & AL_PICT_INFO_IS_IDR) != 0;
	sh.nal_unit_type = idr ? kNalIdr : kNalSlice;
	sh.nal_ref_idc = (pic.uFlags & AL_PICT_INFO_IS_REF) ? 1 : 0;
	sh.first_mb_in_slice = pSP->SliceFirstLcu;
	sh.slice_type = pSP->SliceType;
	sh.pic_parameter_set_id = pCtx->uParamSetId;
	sh.frame_num = idr ? 0 : uint32_t(pic.iFrameNum) & ((1u << frame_num_bits(pCtx)) - 1);
	sh.idr_pic_id = pFrame->pPic->uIdrPicId;
	// The mask also wraps negative values: with 4 bits, a POC of -2 is sent as 14.
	sh.pic_order_cnt_lsb = uint32_t(pic.iPOC) & ((1u << poc_lsb_bits(pCtx)) - 1);
	if (sh.slice_type != kSliceI) {
		sh.num_ref_idx_l0_active_minus1 = pSP->NumRefIdxL0Minus1;
		sh.num_ref_idx_l1_active_minus1 = pSP->NumRefIdxL1Minus1;
		sh.num_ref_idx_active_override_flag = active_override(pCtx, pSP);
		sh.ref_pic_list_modification_flag_l0 = refs.bRefPicListModifL0 != 0;
		sh.ref_pic_list_modification_flag_l1 = refs.bRefPicListModifL1 != 0;
	}
	sh.long_term_reference_flag = pic.iLongTerm == 1;
	// The same three conditions make write_marking emit commands, so a set flag always comes with
	// at least one. Keep both places in step.
	sh.adaptive_ref_pic_marking_mode_flag =
	        pic.iLongTerm == 1 || refs.iMMCORemoveFrameNum != -1 || refs.bRemoveLongTerm;
	sh.cabac_init_idc = pSP->CabacInitIdc;
	// The slice QP is sent as a difference from the frame's uFrameInfoValue: 30 against 26 gives
	// 4.
	sh.slice_qp_delta = int32_t(pSP->SliceQp) - int32_t(pFrame->uFrameInfoValue);
	// 1 turns the filter off, 0 filters across slice edges too, and 2 stops at them.
	if (pSP->DisableLoopFilter)
		sh.disable_deblocking_filter_idc = 1;
	else
		sh.disable_deblocking_filter_idc =
		        (pCtx->uPpsParam & kPpsAvcFilterAcrossSlices) ? 0 : 2;
	sh.slice_alpha_c0_offset_div2 = pSP->TcOffset;
	sh.slice_beta_offset_div2 = pSP->BetaOffset;
	return sh;
}

// The prefix unit of a pyramidal GOP's slices: svc_extension_flag 1 and the SVC header
// extension of a base layer with this picture's temporal id.
int32_t write_prefix(uint8_t *pEnd, const uint8_t *pLowest, const TSliceHdrFrame *pFrame)
{
	// The IDR flag lands in bit 6 of the first byte and the temporal id in the top three bits of
	// the last: id 2 gives 0x47.
	uint8_t idr = (pFrame->pPic->tInfo.uFlags & AL_PICT_INFO_IS_IDR) ? 1 : 0;
	uint8_t temporal_id = pFrame->pPic->uTempId & 7;
	// svc_extension_flag, idr_flag, priority_id 0; no_inter_layer_pred_flag, dependency_id 0,
	// quality_id 0; temporal_id, use_ref_base_pic_flag 0, discardable_flag 0, output_flag 1,
	// reserved_three_2bits.
	uint8_t ext[3] = {uint8_t(0x80 | (idr << 6)), 0x80, uint8_t((temporal_id << 5) | 0x07)};
	return WriteNalHeaderBackward(pEnd, pLowest, 0, kNalPrefix, 0, 0, ext, 3, 0, 1);
}

} // namespace

extern "C" {

void WriteAvcRefPicListModification(TBitStreamLite *pBS, const TReorderCmd *pCmd)
{
	// Each command is a code and its value, except the end code, which stands alone.
	for (int i = 0; i < AL_DPB_NUM_REORDER_CMD; ++i) {
		AL_BitStreamLite_PutUE(pBS, pCmd[i].uCmd);
		if (pCmd[i].uCmd == AL_REORDER_END)
			return;
		AL_BitStreamLite_PutUE(pBS, pCmd[i].uValue);
	}
	// A full table still ends the loop for the decoder.
	AL_BitStreamLite_PutUE(pBS, AL_REORDER_END);
}

// Writes the fields in the order the syntax fixes. Decoders derive the presence of later fields
// from earlier ones and the parameter sets, so each condition here must match what those announce.
void WriteAvcSliceSegmentHdr(TBitStreamLite *pBS, const TAvcSliceHdr *pSH,
                             const TSliceHdrChan *pCtx, const TSliceHdrFrame *pFrame)
{
	// The type indexes a table of three codes.
	AL_Assert(pSH->slice_type < 3);
	AL_BitStreamLite_PutUE(pBS, pSH->first_mb_in_slice);
	AL_BitStreamLite_PutUE(pBS, kAvcSliceTypeCode[pSH->slice_type]);
	AL_BitStreamLite_PutUE(pBS, pSH->pic_parameter_set_id);
	AL_BitStreamLite_PutU(pBS, uint8_t(frame_num_bits(pCtx)), pSH->frame_num);
	if (pSH->nal_unit_type == kNalIdr)
		AL_BitStreamLite_PutUE(pBS, pSH->idr_pic_id);
	AL_BitStreamLite_PutU(pBS, uint8_t(poc_lsb_bits(pCtx)), pSH->pic_order_cnt_lsb);
	bool b = pSH->slice_type == kSliceB;
	bool inter = pSH->slice_type != kSliceI;
	if (b)
		AL_BitStreamLite_PutBit(pBS, pSH->direct_spatial_mv_pred_flag);
	if (inter) {
		AL_BitStreamLite_PutBit(pBS, pSH->num_ref_idx_active_override_flag);
		if (pSH->num_ref_idx_active_override_flag) {
			AL_BitStreamLite_PutUE(pBS, pSH->num_ref_idx_l0_active_minus1);
			if (b)
				AL_BitStreamLite_PutUE(pBS, pSH->num_ref_idx_l1_active_minus1);
		}
		AL_BitStreamLite_PutBit(pBS, pSH->ref_pic_list_modification_flag_l0);
		if (pSH->ref_pic_list_modification_flag_l0)
			WriteAvcRefPicListModification(pBS, pFrame->pRefs->tL0Cmd);
		if (b) {
			AL_BitStreamLite_PutBit(pBS, pSH->ref_pic_list_modification_flag_l1);
			if (pSH->ref_pic_list_modification_flag_l1)
				WriteAvcRefPicListModification(pBS, pFrame->pRefs->tL1Cmd);
		}
	}
	if (pSH->nal_ref_idc)
		write_marking(pBS, pSH, pCtx, pFrame);
	bool cabac = pCtx->eEntropyMode != 0;
	if (cabac && inter)
		AL_BitStreamLite_PutUE(pBS, pSH->cabac_init_idc);
	AL_BitStreamLite_PutSE(pBS, pSH->slice_qp_delta);
	// The parameter set tells the decoder whether these fields exist; writing them without that
	// flag would shift everything after them.
	if (pCtx->uPpsParam & kPpsAvcDeblockingControl) {
		AL_BitStreamLite_PutUE(pBS, pSH->disable_deblocking_filter_idc);
		if (pSH->disable_deblocking_filter_idc != 1) {
			AL_BitStreamLite_PutSE(pBS, pSH->slice_alpha_c0_offset_div2);
			AL_BitStreamLite_PutSE(pBS, pSH->slice_beta_offset_div2);
		}
	}
	// CABAC slice data starts on a byte boundary, and the padding before it is made of one bits.
	if (cabac)
		AL_BitStreamLite_AlignWithBits(pBS, 1);
}

// Builds the header in the channel's scratch memory, then places its whole bytes so that they end
// at the destination offset. Returns the bytes placed before that offset, any prefix unit
// included, or -1 when the scratch or the destination lacks room. CAVLC bits that do not go in
// front are handed over in HdrTailBits and HdrTailData.
int32_t GenerateAvcSliceHeader(TSliceHdrChan *pCtx, const TSliceHdrFrame *pFrame, TSliceParam *pSP,
                               const TSliceHdrDest *pDest, uint8_t bFullHeader)
{
	TAvcSliceHdr sh = build_header(pCtx, pFrame, pSP);
	pSP->NalUnitType = sh.nal_unit_type;

	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, pCtx->Scratch, AL_SLICE_HDR_SCRATCH);
	WriteAvcSliceSegmentHdr(&bs, &sh, pCtx, pFrame);
	bool cavlc = pCtx->eEntropyMode == 0;
	bool skip = pFrame->pPic->tInfo.eType == AL_PICT_TYPE_SKIP && cavlc;
	if (skip) {
		// One skip run covers all macroblocks of the slice, 8160 for 120 by 68. The one bit and
		// zero padding then end the unit, so no tail is left for the core.
		AL_BitStreamLite_PutUE(&bs, uint32_t(pSP->LcuHeight) * pSP->LcuWidth);
		AL_BitStreamLite_PutBit(&bs, 1);
		AL_BitStreamLite_AlignWithBits(&bs, 0);
	}
	if (bs.isOverflow)
		return -1;

	int bits = AL_BitStreamLite_GetBitsCount(&bs);
	int tail = 0;
	// A long CAVLC header leaves 16 to 23 bits, chosen so that the rest is whole bytes: 45 bits
	// give a tail of 16 + 5 = 21 and a front of 3 bytes. Headers of up to 23 bits go entirely into
	// the tail. CABAC and skipped slices are already aligned and have none.
	if (cavlc && !skip)
		tail = bits <= kMaxTailBits ? bits : 16 + bits % 8;
	int front = (bits - tail) / 8;
	int tail_bytes = (tail + 7) / 8;
	pSP->HdrTailBits = uint8_t(tail);
	pSP->HdrTailData = tail_bits(pCtx->Scratch, bits, tail);

	uint8_t *pEnd = pDest->pBase + pDest->iOffset;
	// The lower limit is capped at the offset, so it cannot lie above the end that the backward
	// writing starts from.
	const uint8_t *pLowest = pDest->pBase + std::min(pDest->iMinOffset, pDest->iOffset);
	// The room for the tail is checked before anything is written to the destination.
	if (bFullHeader && tail_bytes > 0) {
		if (int64_t(pDest->iEnd) - pDest->iOffset < tail_bytes)
			return -1;
	}
	int32_t size =
	        WriteNalHeaderBackward(pEnd, pLowest, 0, sh.nal_unit_type, 0, 0, pCtx->Scratch,
	                               front, sh.nal_ref_idc, pSP->SliceFirstLcu == 0);
	if (size < 0)
		return -1;
	// The prefix unit must precede its slice in the stream. Writing backward, it comes second and
	// ends where the slice unit begins, which is known only once that size is.
	if (pCtx->uGopMode & kGopPyramidal) {
		int32_t prefix = write_prefix(pEnd - size, pLowest, pFrame);
		if (prefix < 0)
			return -1;
		size += prefix;
	}
	// The tail bytes lie from the offset onward and are not counted in the returned size.
	if (bFullHeader && tail_bytes > 0)
		std::memcpy(pEnd, pCtx->Scratch + front, size_t(tail_bytes));
	return size;
}
}
