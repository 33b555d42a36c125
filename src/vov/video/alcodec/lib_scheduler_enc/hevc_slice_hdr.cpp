// The HEVC slice segment header (H.265 7.3.6.1) of a slice the core codes or of a skipped
// picture.
#include <algorithm>
#include <cstring>

#include "src/vov/video/alcodec/lib_encode/nal_header.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/slice_hdr_fields.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/slice_hdr_writer.h"

namespace {

using namespace alcodec::slice_hdr;

constexpr uint8_t kNalIdrWRadl = 19;
// Types 16 to 23 are the IRAP range, the only ones whose header carries
// no_output_of_prior_pics_flag.
constexpr uint8_t kNalBlaWLp = 16;
constexpr uint8_t kNalIrapLast = 23;
// As uSpsRpsIdx, this value means that the picture names no set of the SPS, so its own set goes
// into the slice header.
constexpr uint8_t kNoSpsSet = 255;
// Entries of the reference decisions that may be in the set, and which of them the picture uses.
constexpr int kRpsEntries[] = {AL_REF_ENTRY_L0, AL_REF_ENTRY_L1, AL_REF_ENTRY_KEEP,
                               AL_REF_ENTRY_KEEP + 1, AL_REF_ENTRY_KEEP + 2};
// merge_idx is coded in a skipped picture, so it needs two candidates.
constexpr uint8_t kSkipMinMergeCand = 2;

// Bits needed to code any value from 0 to n - 1: n = 4 gives floorLog2(3) + 1 = 2, n = 5 gives
// floorLog2(4) + 1 = 3. An n of 0 or 1 gives 0 bits, as there is nothing to tell apart.
int ceil_log2(uint64_t n)
{
	return n <= 1 ? 0 : floorLog2(n - 1) + 1;
}

// The KEEP entries are listed only so that the decoder holds those pictures for later ones; they
// go out with a used flag of 0.
bool is_used_entry(int entry)
{
	return entry == AL_REF_ENTRY_L0 || entry == AL_REF_ENTRY_L1;
}

// Builds the set that the slice header spells out. AddRefToStRps ignores a POC it already holds,
// so L0 and L1 must come before the KEEP entries: a picture both used and kept then stays marked
// as used. With current POC 8, L0 at 4, L1 at 12 and a KEEP entry at 0, the negatives are 4 (used)
// and 0 (not used), and the positive is 12 (used).
void build_rps(THevcSliceHdr &sh, const TSliceHdrFrame *pFrame)
{
	const TPictureRefs &refs = *pFrame->pRefs;
	int32_t poc = pFrame->pPic->tInfo.iPOC;
	for (int entry : kRpsEntries)
		AddRefToStRps(poc, refs.RefPic[entry].iPOC, refs.RefPic[entry].eRefMode,
		              &sh.num_negative_pics, &sh.num_positive_pics, sh.iNegPoc, sh.iPosPoc,
		              sh.bNegUsed, sh.bPosUsed, !is_used_entry(entry));
	// H.265 7.4.8: negative pictures by decreasing POC, positive ones by increasing POC.
	auto order = [](int32_t *pPoc, uint8_t *pUsed, int n, bool ascending) {
		// Insertion sort over a handful of entries. The used flags move with their POCs, since the
		// two arrays are matched by index.
		for (int i = 1; i < n; ++i)
			for (int j = i; j > 0 && ((pPoc[j] < pPoc[j - 1]) == ascending); --j) {
				std::swap(pPoc[j], pPoc[j - 1]);
				std::swap(pUsed[j], pUsed[j - 1]);
			}
	};
	order(sh.iNegPoc, sh.bNegUsed, sh.num_negative_pics, false);
	order(sh.iPosPoc, sh.bPosUsed, sh.num_positive_pics, true);
}

// At most one long-term picture is written: the first long-term entry in the order of kRpsEntries.
// A picture both used and kept is therefore found through L0 or L1 first and gets the used flag.
void build_long_term(THevcSliceHdr &sh, const TSliceHdrChan *pCtx, const TSliceHdrFrame *pFrame)
{
	for (int entry : kRpsEntries) {
		const TRefPicEntry &ref = pFrame->pRefs->RefPic[entry];
		if (ref.eRefMode != AL_REF_MODE_LONG_TERM)
			continue;
		sh.num_long_term_pics = 1;
		// Only the low bits of the POC are sent. The unsigned cast makes a negative POC wrap as
		// the syntax expects: with 4 bits, POC 20 gives 4 and POC -1 gives 15.
		sh.poc_lsb_lt = uint32_t(ref.iPOC) & ((1u << poc_lsb_bits(pCtx)) - 1);
		sh.used_by_curr_pic_lt_flag = is_used_entry(entry);
		return;
	}
}

// Counts the entries the current picture may refer to; kept ones have a used flag of 0 and add
// nothing. lists_in_range and write_independent_part both take the total from here, so the range
// checked and the width written agree.
int num_pic_total_curr(const THevcSliceHdr &sh, const TSliceHdrChan *pCtx)
{
	int n = 0;
	for (int i = 0; i < sh.num_negative_pics; ++i)
		n += sh.bNegUsed[i];
	for (int i = 0; i < sh.num_positive_pics; ++i)
		n += sh.bPosUsed[i];
	// Without long-term pictures in the SPS the writer leaves them out of the header, so one must
	// not count here either.
	if (pCtx->uSpsParam & kSpsLongTerm)
		n += sh.num_long_term_pics && sh.used_by_curr_pic_lt_flag;
	return n;
}

// A list_entry names one of the NumPicTotalCurr pictures of the set written; one past them (a
// wanted POC listed twice collapses in the set) cannot be written.
bool lists_in_range(const THevcSliceHdr &sh, const TSliceHdrChan *pCtx)
{
	int total = num_pic_total_curr(sh, pCtx);
	// In these cases write_independent_part puts out no list_entry, so the values don't matter.
	// Keep this test in step with the one there.
	if (sh.slice_type == kSliceI || !(pCtx->uPpsParam & kPpsListsModification) || total <= 1)
		return true;
	// A list whose flag is 0 passes whatever its entries hold, because they are not written. With
	// a total of 2, entries 0 and 1 fit and an entry of 2 is refused.
	auto fits = [total](uint8_t flag, const uint8_t *pEntries, int count) {
		for (int i = 0; flag && i < count; ++i)
			if (pEntries[i] >= total)
				return false;
		return true;
	};
	return fits(sh.ref_pic_list_modification_flag_l0, sh.list_entry_l0,
	            sh.num_ref_idx_l0_active_minus1 + 1) &&
	       (sh.slice_type != kSliceB ||
	        fits(sh.ref_pic_list_modification_flag_l1, sh.list_entry_l1,
	             sh.num_ref_idx_l1_active_minus1 + 1));
}

// The substream sizes in front of each entry point; false when one is empty or WPP meets a
// skipped picture.
bool build_entry_points(THevcSliceHdr &sh, const TSliceHdrChan *pCtx, const TSliceParam *pSP,
                        const TSliceParts *pParts, bool skip)
{
	// The count of entry points stays 0 from the memset in build_header; with either tool on, the
	// writer still puts out that 0.
	if (!(pCtx->eEncTools & (kToolWpp | kToolTiles)) || pSP->SliceSize != 0)
		return true;
	uint32_t sizes[AL_SLICE_MAX_ENTRY_POINTS];
	int n = 0;
	if (skip) {
		if (pCtx->eEncTools & kToolWpp)
			return false;
		// The last substream ends with the slice and needs no size, so 4 tiles give 3 entries.
		n = std::clamp(pCtx->iNumSkipTiles - 1, 0, AL_SLICE_MAX_ENTRY_POINTS);
		for (int i = 0; i < n; ++i)
			sizes[i] = pCtx->pSkipTileSizes[i];
	} else if (!pParts) {
		// The sizes of a coded slice come from its parts, so without them the header cannot be
		// completed.
		return false;
	} else if (pCtx->eEncTools & kToolWpp) {
		int cores = std::clamp<int>(pSP->NumCore, 1, AL_SLICE_MAX_CORES);
		uint32_t first_row = pSP->SliceFirstLcu / pSP->LcuWidth;
		uint32_t last_row = pSP->SliceLastLcu / pSP->LcuWidth;
		// Every row but the last gets an entry: a slice over rows 2 to 6 has 4.
		n = std::min<int>(int(last_row - first_row), AL_SLICE_MAX_ENTRY_POINTS);
		// Rows, counted from the slice's first, are dealt out to the cores in turn, and each core
		// stores its own rows one after another. With 4 cores, row 5 is entry 1 of core 1. The low
		// 16 bits hold the size.
		for (int j = 0; j < n; ++j)
			sizes[j] = pParts->pCoreRows[j % cores][j / cores] & 0xFFFF;
	} else {
		// Here each core yields one substream, and the last core's needs no entry.
		n = std::clamp<int>(pSP->NumCore - 1, 0, AL_SLICE_MAX_CORES - 1);
		for (int i = 0; i < n; ++i)
			sizes[i] = pParts->uCoreBytes[i];
	}
	uint32_t largest = 0;
	for (int i = 0; i < n; ++i) {
		// The syntax codes the size minus 1, so a size of 0 has no code and would wrap to the
		// largest 32-bit value.
		if (sizes[i] == 0)
			return false;
		sh.entry_point_offset_minus1[i] = sizes[i] - 1;
		largest = std::max(largest, sizes[i] - 1);
	}
	sh.num_entry_point_offsets = uint16_t(n);
	// One width serves all offsets and must fit the largest. If that is 300, floorLog2 gives 8 and
	// each offset takes 9 bits; if all are 0, one bit each is enough.
	sh.offset_len_minus1 = uint8_t(largest ? floorLog2(largest) : 0);
	return true;
}

// Fills every field but PicSizeInCtbsY, which the caller must set afterwards because the memset
// here clears it. The reference set and the list fields have to be complete before lists_in_range
// looks at them. False means that the header cannot be expressed, and nothing has been written by
// then.
bool build_header(THevcSliceHdr &sh, const TSliceHdrChan *pCtx, const TSliceHdrFrame *pFrame,
                  const TSliceParam *pSP, const TSliceParts *pParts)
{
	const TPictureInfoExt &ext = *pFrame->pPic;
	const TPictureInfo &pic = ext.tInfo;
	const TPictureRefs &refs = *pFrame->pRefs;
	bool skip = pic.eType == AL_PICT_TYPE_SKIP;
	std::memset(&sh, 0, sizeof(sh));
	// Other pictures get types 0 to 3: TRAIL_N and TRAIL_R in temporal layer 0, TSA_N and TSA_R
	// above it, the odd one of each pair being a reference. A reference picture with temporal id 1
	// gives 1 + 2 = 3.
	if (pic.uFlags & AL_PICT_INFO_IS_IDR)
		sh.nal_unit_type = kNalIdrWRadl;
	else
		sh.nal_unit_type = uint8_t(((pic.uFlags & AL_PICT_INFO_IS_REF) ? 1 : 0) +
		                           (ext.uTempId != 0 ? 2 : 0));
	sh.nuh_temporal_id_plus1 = uint8_t(ext.uTempId + 1);
	sh.first_slice_segment_in_pic_flag = pSP->SliceFirstLcu == 0;
	sh.slice_segment_address = pSP->SliceFirstLcu;
	// The first segment of a picture can't be dependent, and the PPS must allow the rest to be.
	// When this is set, the writer leaves out the whole independent part.
	sh.dependent_slice_segment_flag = !sh.first_slice_segment_in_pic_flag &&
	                                  (pCtx->uPpsParam & kPpsDependentSlices) &&
	                                  pSP->FrameFlag4;
	sh.slice_pic_parameter_set_id = pCtx->uParamSetId;
	sh.slice_type = uint8_t(pSP->SliceType);
	sh.slice_pic_order_cnt_lsb = uint32_t(pic.iPOC) & ((1u << poc_lsb_bits(pCtx)) - 1);

	// A cleared request's index 0 names no set when the SPS has none.
	if (ext.uSpsRpsIdx != kNoSpsSet && ext.uSpsRpsIdx < sps_rps_count(pCtx)) {
		sh.short_term_ref_pic_set_sps_flag = 1;
		sh.short_term_ref_pic_set_idx = ext.uSpsRpsIdx;
	} else {
		build_rps(sh, pFrame);
	}
	build_long_term(sh, pCtx, pFrame);
	// A skipped picture copies its reference: no temporal candidate may move it.
	sh.slice_temporal_mvp_enabled_flag = !skip && pSP->TmvpEnable;
	sh.inter_layer_pred_enabled_flag = 0;

	sh.num_ref_idx_l0_active_minus1 = pSP->NumRefIdxL0Minus1;
	sh.num_ref_idx_l1_active_minus1 = pSP->NumRefIdxL1Minus1;
	sh.num_ref_idx_active_override_flag = active_override(pCtx, pSP);
	sh.ref_pic_list_modification_flag_l0 = refs.bRefPicListModifL0 != 0;
	sh.ref_pic_list_modification_flag_l1 = refs.bRefPicListModifL1 != 0;
	// All commands are copied, but the range check and the writer look only at the active ones of
	// a list whose flag is set.
	for (int i = 0; i < AL_DPB_NUM_REORDER_CMD; ++i) {
		sh.list_entry_l0[i] = uint8_t(refs.tL0Cmd[i].uCmd);
		sh.list_entry_l1[i] = uint8_t(refs.tL1Cmd[i].uCmd);
	}
	// The syntax element is a single bit, so only 0 and 1 can be coded.
	AL_Assert(pSP->CabacInitIdc <= 1);
	sh.cabac_init_flag = pSP->CabacInitIdc;
	// A P slice has only list 0 and does not code this flag. It must still be 1 here, because the
	// writer uses it to pick the list whose size decides whether collocated_ref_idx is coded.
	sh.collocated_from_l0_flag = sh.slice_type == kSliceP || pSP->ColFromL0;
	sh.collocated_ref_idx = pSP->Ref.ColRefIdx;
	uint8_t merge =
	        skip ? std::max(pSP->MaxNumMergeCand, kSkipMinMergeCand) : pSP->MaxNumMergeCand;
	// The clamp keeps the coded value within 0 to 4; a skipped picture asking for 1 candidate is
	// raised to 2 and codes 3.
	sh.five_minus_max_num_merge_cand = uint8_t(5 - std::clamp<int>(merge, 1, 5));
	// The delta counts from the QP in the low byte of uFrameInfoValue: a slice QP of 32 against 26
	// gives 6.
	sh.slice_qp_delta = int32_t(pSP->SliceQp) - int32_t(pFrame->uFrameInfoValue & 0xFF);
	sh.slice_cb_qp_offset = pSP->CbSliceQpOffset;
	sh.slice_cr_qp_offset = pSP->CrSliceQpOffset;
	bool pps_disabled = (pCtx->uPpsParam & kPpsDeblockingDisabled) != 0;
	// Overriding costs extra bits, so it is chosen only when the slice differs from the channel's
	// values in the on/off state or in an offset, and only if the PPS permits it.
	sh.deblocking_filter_override_flag =
	        (pCtx->uPpsParam & kPpsDeblockingOverride) &&
	        ((pSP->DisableLoopFilter != 0) != pps_disabled ||
	         pSP->BetaOffset != pCtx->iBetaOffset || pSP->TcOffset != pCtx->iTcOffset);
	// Without an override the decoder applies the PPS state, so the field must mirror that rather
	// than the slice's wish; the writer later tests it.
	sh.slice_deblocking_filter_disabled_flag =
	        sh.deblocking_filter_override_flag ? pSP->DisableLoopFilter != 0 : pps_disabled;
	sh.slice_beta_offset_div2 = pSP->BetaOffset;
	sh.slice_tc_offset_div2 = pSP->TcOffset;
	sh.slice_loop_filter_across_slices_enabled_flag = pSP->LfAcrossSlices != 0;
	return lists_in_range(sh, pCtx) && build_entry_points(sh, pCtx, pSP, pParts, skip);
}

void write_st_rps(TBitStreamLite *pBS, const THevcSliceHdr *pSH, const TSliceHdrChan *pCtx,
                  int32_t iPoc)
{
	// inter_ref_pic_set_prediction_flag is coded only for a set whose index is above 0. A set in
	// the slice header takes the index after the last one of the SPS, so the bit is absent when
	// the SPS has none.
	if (sps_rps_count(pCtx) > 0)
		AL_BitStreamLite_PutBit(pBS, 0);
	AL_BitStreamLite_PutUE(pBS, pSH->num_negative_pics);
	AL_BitStreamLite_PutUE(pBS, pSH->num_positive_pics);
	// Each POC is coded as its distance from the previous one, minus 1. For POC 8 with negatives 4
	// and 0, that is 3 and 3. The entries must be sorted and distinct, as build_rps leaves them,
	// or the unsigned difference wraps.
	int32_t prev = iPoc;
	for (int i = 0; i < pSH->num_negative_pics; ++i) {
		AL_BitStreamLite_PutUE(pBS, uint32_t(prev - pSH->iNegPoc[i] - 1));
		AL_BitStreamLite_PutBit(pBS, pSH->bNegUsed[i]);
		prev = pSH->iNegPoc[i];
	}
	prev = iPoc;
	for (int i = 0; i < pSH->num_positive_pics; ++i) {
		AL_BitStreamLite_PutUE(pBS, uint32_t(pSH->iPosPoc[i] - prev - 1));
		AL_BitStreamLite_PutBit(pBS, pSH->bPosUsed[i]);
		prev = pSH->iPosPoc[i];
	}
}

void write_list_entries(TBitStreamLite *pBS, uint8_t flag, const uint8_t *pEntries, int count,
                        int bits)
{
	AL_BitStreamLite_PutBit(pBS, flag);
	if (!flag)
		return;
	for (int i = 0; i < count; ++i)
		AL_BitStreamLite_PutU(pBS, uint8_t(bits), pEntries[i]);
}

// A decoder parses these fields in exactly this order and decides from the SPS and PPS which are
// present. A field written without its flag, or left out despite it, shifts everything that
// follows.
void write_independent_part(TBitStreamLite *pBS, const THevcSliceHdr *pSH,
                            const TSliceHdrChan *pCtx, const TSliceHdrFrame *pFrame, bool idr)
{
	AL_BitStreamLite_PutUE(pBS, pSH->slice_type);
	// In the base layer an IDR picture's POC bits are inferred to be 0 and not sent; a higher
	// layer does send them.
	bool layered_idr = idr && pCtx->iLayerID > 0;
	if (!idr || layered_idr)
		AL_BitStreamLite_PutU(pBS, uint8_t(poc_lsb_bits(pCtx)),
		                      pSH->slice_pic_order_cnt_lsb);
	if (!idr) {
		AL_BitStreamLite_PutBit(pBS, pSH->short_term_ref_pic_set_sps_flag);
		// An index is needed only to choose among several sets: with 5 sets it takes 3 bits, with
		// 1 set none.
		if (!pSH->short_term_ref_pic_set_sps_flag)
			write_st_rps(pBS, pSH, pCtx, pFrame->pPic->tInfo.iPOC);
		else if (sps_rps_count(pCtx) > 1)
			AL_BitStreamLite_PutU(pBS,
			                      uint8_t(ceil_log2(uint64_t(sps_rps_count(pCtx)))),
			                      pSH->short_term_ref_pic_set_idx);
		if (pCtx->uSpsParam & kSpsLongTerm) {
			AL_BitStreamLite_PutUE(pBS, pSH->num_long_term_pics);
			if (pSH->num_long_term_pics) {
				AL_BitStreamLite_PutU(pBS, uint8_t(poc_lsb_bits(pCtx)),
				                      pSH->poc_lsb_lt);
				AL_BitStreamLite_PutBit(pBS, pSH->used_by_curr_pic_lt_flag);
				// delta_poc_msb_present_flag is 0, so the decoder must find the long-term picture
				// by the low POC bits alone.
				AL_BitStreamLite_PutBit(pBS, 0);
			}
		}
		if (pCtx->uSpsParam & kSpsTmvp)
			AL_BitStreamLite_PutBit(pBS, pSH->slice_temporal_mvp_enabled_flag);
	}
	if (pCtx->iLayerID > 0)
		AL_BitStreamLite_PutBit(pBS, pSH->inter_layer_pred_enabled_flag);
	bool b = pSH->slice_type == kSliceB;
	if (pSH->slice_type != kSliceI) {
		AL_BitStreamLite_PutBit(pBS, pSH->num_ref_idx_active_override_flag);
		if (pSH->num_ref_idx_active_override_flag) {
			AL_BitStreamLite_PutUE(pBS, pSH->num_ref_idx_l0_active_minus1);
			if (b)
				AL_BitStreamLite_PutUE(pBS, pSH->num_ref_idx_l1_active_minus1);
		}
		int total = num_pic_total_curr(*pSH, pCtx);
		if ((pCtx->uPpsParam & kPpsListsModification) && total > 1) {
			// A total of 3 gives 2 bits per entry.
			int bits = ceil_log2(uint64_t(total));
			write_list_entries(pBS, pSH->ref_pic_list_modification_flag_l0,
			                   pSH->list_entry_l0,
			                   pSH->num_ref_idx_l0_active_minus1 + 1, bits);
			if (b)
				write_list_entries(pBS, pSH->ref_pic_list_modification_flag_l1,
				                   pSH->list_entry_l1,
				                   pSH->num_ref_idx_l1_active_minus1 + 1, bits);
		}
		if (b)
			AL_BitStreamLite_PutBit(pBS, pSH->mvd_l1_zero_flag);
		if (pCtx->uPpsParam & kPpsCabacInitPresent)
			AL_BitStreamLite_PutBit(pBS, pSH->cabac_init_flag);
		// build_header sets the flag without looking at the SPS or at IDR, so both are tested
		// again here. Otherwise the collocated fields could follow a flag that was never written.
		if (pSH->slice_temporal_mvp_enabled_flag && (pCtx->uSpsParam & kSpsTmvp) && !idr) {
			if (b)
				AL_BitStreamLite_PutBit(pBS, pSH->collocated_from_l0_flag);
			int active = pSH->collocated_from_l0_flag
			                     ? pSH->num_ref_idx_l0_active_minus1
			                     : pSH->num_ref_idx_l1_active_minus1;
			// With one active picture in the chosen list the index can only be 0 and is not coded.
			if (active > 0)
				AL_BitStreamLite_PutUE(pBS, pSH->collocated_ref_idx);
		}
		AL_BitStreamLite_PutUE(pBS, pSH->five_minus_max_num_merge_cand);
	}
	AL_BitStreamLite_PutSE(pBS, pSH->slice_qp_delta);
	if (pSH->slice_cb_qp_offset != 0 || pSH->slice_cr_qp_offset != 0) {
		AL_BitStreamLite_PutSE(pBS, pSH->slice_cb_qp_offset);
		AL_BitStreamLite_PutSE(pBS, pSH->slice_cr_qp_offset);
	}
	if (pCtx->uPpsParam & kPpsDeblockingOverride)
		AL_BitStreamLite_PutBit(pBS, pSH->deblocking_filter_override_flag);
	// build_header sets this flag only when the PPS allows overriding, so it is never 1 without
	// having been written just above.
	if (pSH->deblocking_filter_override_flag) {
		AL_BitStreamLite_PutBit(pBS, pSH->slice_deblocking_filter_disabled_flag);
		if (!pSH->slice_deblocking_filter_disabled_flag) {
			AL_BitStreamLite_PutSE(pBS, pSH->slice_beta_offset_div2);
			AL_BitStreamLite_PutSE(pBS, pSH->slice_tc_offset_div2);
		}
	}
	// This writer never enables SAO, so only deblocking decides.
	if ((pCtx->eEncTools & kToolLfAcrossSlices) && !pSH->slice_deblocking_filter_disabled_flag)
		AL_BitStreamLite_PutBit(pBS, pSH->slice_loop_filter_across_slices_enabled_flag);
}

} // namespace

extern "C" {

// Adds one reference to the negative or positive side of a set, by its POC relative to the current
// picture. Entries that aren't short-term, or that have the current POC, are ignored. For a
// repeated POC the first call wins and its used flag stays, so callers add used pictures first.
// The caller's arrays must have room, as no limit is checked.
void AddRefToStRps(int32_t iCurPoc, int32_t iRefPoc, int32_t eRefMode, uint8_t *pNumNeg,
                   uint8_t *pNumPos, int32_t *pNegPoc, int32_t *pPosPoc, uint8_t *pNegUsed,
                   uint8_t *pPosUsed, uint8_t bNotUsed)
{
	if (eRefMode != AL_REF_MODE_SHORT_TERM || iRefPoc == iCurPoc)
		return;
	bool negative = iRefPoc < iCurPoc;
	uint8_t *pNum = negative ? pNumNeg : pNumPos;
	int32_t *pPoc = negative ? pNegPoc : pPosPoc;
	uint8_t *pUsed = negative ? pNegUsed : pPosUsed;
	for (int i = 0; i < *pNum; ++i)
		if (pPoc[i] == iRefPoc)
			return;
	pPoc[*pNum] = iRefPoc;
	pUsed[*pNum] = !bNotUsed;
	++*pNum;
}

// Writes the header's payload only; the start code, the NAL unit header and the emulation
// prevention bytes are added by WriteNalHeaderBackward. PicSizeInCtbsY must be set, since it gives
// the width of the segment address. Running out of buffer is left for the caller to check.
void WriteHevcSliceSegmentHdr(TBitStreamLite *pBS, const THevcSliceHdr *pSH,
                              const TSliceHdrChan *pCtx, const TSliceHdrFrame *pFrame)
{
	bool idr = AL_HEVC_IsIDR(pSH->nal_unit_type);
	AL_BitStreamLite_PutBit(pBS, pSH->first_slice_segment_in_pic_flag);
	if (pSH->nal_unit_type >= kNalBlaWLp && pSH->nal_unit_type <= kNalIrapLast)
		AL_BitStreamLite_PutBit(pBS, pSH->no_output_of_prior_pics_flag);
	AL_BitStreamLite_PutUE(pBS, pSH->slice_pic_parameter_set_id);
	if (!pSH->first_slice_segment_in_pic_flag) {
		if (pCtx->uPpsParam & kPpsDependentSlices)
			AL_BitStreamLite_PutBit(pBS, pSH->dependent_slice_segment_flag);
		// The address takes as many bits as the picture's LCU count requires: 30 x 17 = 510 LCUs
		// need 9.
		AL_BitStreamLite_PutU(pBS, uint8_t(ceil_log2(pSH->PicSizeInCtbsY)),
		                      pSH->slice_segment_address);
	}
	// A dependent segment takes these values from the slice segment before it.
	if (!pSH->dependent_slice_segment_flag)
		write_independent_part(pBS, pSH, pCtx, pFrame, idr);
	if (pCtx->eEncTools & (kToolWpp | kToolTiles)) {
		AL_BitStreamLite_PutUE(pBS, pSH->num_entry_point_offsets);
		if (pSH->num_entry_point_offsets > 0) {
			AL_BitStreamLite_PutUE(pBS, pSH->offset_len_minus1);
			for (int i = 0; i < pSH->num_entry_point_offsets; ++i)
				AL_BitStreamLite_PutU(pBS, uint8_t(pSH->offset_len_minus1 + 1),
				                      pSH->entry_point_offset_minus1[i]);
		}
	}
	// byte_alignment().
	AL_BitStreamLite_PutBit(pBS, 1);
	// The one bit and the zeros after it end the header on a whole byte, which lets the caller
	// divide the bit count by 8 without loss.
	AL_BitStreamLite_AlignWithBits(pBS, 0);
}

// Builds the header in the channel's scratch buffer, then copies it in front of the slice data.
// Returns the number of bytes placed there, or -1 when the header can't be expressed, overflows
// the scratch buffer or doesn't fit below the data.
int32_t GenerateHevcSliceHeader(TSliceHdrChan *pCtx, const TSliceHdrFrame *pFrame, TSliceParam *pSP,
                                const TSliceParts *pParts, const TSliceHdrDest *pDest)
{
	AL_Assert(pCtx->uNumCore != 0);
	AL_Assert(pSP->LcuWidth != 0);
	THevcSliceHdr sh;
	if (!build_header(sh, pCtx, pFrame, pSP, pParts))
		return -1;
	// Must follow build_header, which clears the whole structure.
	sh.PicSizeInCtbsY = uint32_t(pSP->LcuWidth) * pSP->LcuHeight;
	pSP->NalUnitType = sh.nal_unit_type;
	pSP->HdrTailBits = 0;
	pSP->HdrTailData = 0;

	TBitStreamLite bs;
	AL_BitStreamLite_Init(&bs, pCtx->Scratch, AL_SLICE_HDR_SCRATCH);
	WriteHevcSliceSegmentHdr(&bs, &sh, pCtx, pFrame);
	// An overflowed buffer holds an incomplete header, so nothing is copied to the destination.
	if (bs.isOverflow)
		return -1;
	uint8_t *pEnd = pDest->pBase + pDest->iOffset;
	// The header may reach down to iMinOffset: with iOffset 400 and iMinOffset 64 there are 336
	// bytes of room, start code and escapes included. The min keeps the lower bound from passing
	// the end.
	const uint8_t *pLowest = pDest->pBase + std::min(pDest->iMinOffset, pDest->iOffset);
	// The unit ends exactly at iOffset, where the slice data starts. The first segment of a
	// picture asks for the extra zero byte in front of its start code.
	return WriteNalHeaderBackward(pEnd, pLowest, 1, sh.nal_unit_type, pFrame->pPic->uTempId,
	                              uint8_t(pCtx->iLayerID), pCtx->Scratch,
	                              AL_BitStreamLite_GetBitsCount(&bs) / 8, 0,
	                              sh.first_slice_segment_in_pic_flag);
}
}
