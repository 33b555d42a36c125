/*
 * Builds the reference lists L0 and L1 of the current picture from the decoded-picture buffer, and
 * works out the commands that tell a decoder how to change its default lists to match. Both entry
 * points share get_ref_info, which runs in a fixed order: default lists, then modification, then
 * results. The order matters because indices, POC tables and the co-located picture are read from
 * the lists as modified. The lists hold picture slot numbers and last for one call; the buffer
 * itself is only read.
 */
#include <array>

#include "src/vov/video/alcodec/lib_buf_mngt/dpb.h"
#include "src/vov/video/alcodec/lib_buf_mngt/dpb_slots.h"

namespace {

using namespace alcodec::dpb;

constexpr uint8_t kNone = AL_DPB_NO_SLOT;

// The first iCount entries are valid and the rest hold kNone. Reordering replaces entries but
// leaves iCount alone.
struct RefList {
	std::array<uint8_t, AL_DPB_MAX_REF_LIST> pic;
	int iCount = 0;

	RefList() { pic.fill(kNone); }
};

void fail(const char *text, const char *function)
{
	alcodec::assert_failed(text, __FILE__, __LINE__, function);
}

// Adds the first picture of the buffer that pPicPtr belongs to. Unreferenced pictures, kept ones
// and those of the other term are passed over, so callers make two passes to put short-term
// references ahead of long-term ones.
void AL_sDPB_AddPicToList(TDpb &ctx, uint8_t pPicPtr, bool bLongTermPass, RefList &list)
{
	uint8_t p1stPic = buf(ctx, pic(ctx, pPicPtr).pBuf).pPic[0];
	if (p1stPic == kNone)
		fail("p1stPic != ((void *)0)", "AL_sDPB_AddPicToList");
	const TDpbPicture &picture = pic(ctx, p1stPic);
	if (!picture.bUsedForReference || picture.bKept || bool(picture.bLongTerm) != bLongTermPass)
		return;
	AL_Assert(list.iCount < AL_DPB_MAX_REF_LIST);
	list.pic[list.iCount++] = p1stPic;
}

void walk(TDpb &ctx, uint8_t pStart, bool bForward, bool bLongTermPass, RefList &list)
{
	for (uint8_t p = pStart; p != kNone;
	     p = bForward ? pic(ctx, p).pNextPtr : pic(ctx, p).pPrevPtr)
		AL_sDPB_AddPicToList(ctx, p, bLongTermPass, list);
}

// Before the current POC nearest first, then after it nearest first; L1 the other way round.
void build_split_lists(TDpb &ctx, const TPictureInfo &cur, RefList &l0, RefList &l1)
{
	// The picture list runs in rising POC order. With POCs 0, 2, 6, 8 and a current POC of 4,
	// pBackward stops at 2 and pForward at 6, giving L0 {2, 0, 6, 8} and, for a B picture, L1 {6,
	// 8, 2, 0}.
	uint8_t pBackward = ctx.pLastPicPtr;
	while (pBackward != kNone && pic(ctx, pBackward).iPOC > cur.iPOC)
		pBackward = pic(ctx, pBackward).pPrevPtr;
	uint8_t pForward = pBackward == kNone ? ctx.pFirstPicPtr : pic(ctx, pBackward).pNextPtr;
	for (bool bLongTerm : {false, true}) {
		walk(ctx, pBackward, false, bLongTerm, l0);
		walk(ctx, pForward, true, bLongTerm, l0);
	}
	if (cur.eType != AL_PICT_TYPE_B)
		return;
	for (bool bLongTerm : {false, true}) {
		walk(ctx, pForward, true, bLongTerm, l1);
		walk(ctx, pBackward, false, bLongTerm, l1);
	}
	// AVC swaps the first two L1 entries when L1 would equal L0, as happens when all references
	// precede the current picture: {2, 0} in both makes L1 {0, 2}.
	if (ctx.eCodec != AL_DPB_CODEC_AVC || l0.iCount == 0 || l1.iCount < 2)
		return;
	for (int i = 0; i < l0.iCount; i++)
		if (l0.pic[i] != l1.pic[i])
			return;
	std::swap(l1.pic[0], l1.pic[1]);
}

// Most recently coded first, as a decoder orders P references by picture number.
void build_avc_p_list(TDpb &ctx, RefList &l0)
{
	for (bool bLongTerm : {false, true})
		for (uint8_t b = ctx.pLastRefBufPtr; b != kNone; b = buf(ctx, b).pPrevPtr) {
			uint8_t p1stPic = buf(ctx, b).pPic[0];
			if (p1stPic == kNone)
				fail("p1stPic", "AL_sDPB_BuildRefList");
			AL_sDPB_AddPicToList(ctx, p1stPic, bLongTerm, l0);
		}
}

// The default lists before any modification: an AVC P picture orders by picture number, every
// other picture by POC.
void AL_sDPB_BuildRefList(TDpb &ctx, const TPictureInfo &cur, RefList &l0, RefList &l1)
{
	bool bPLike = cur.eType == AL_PICT_TYPE_P || cur.eType == AL_PICT_TYPE_SKIP;
	if (ctx.eCodec == AL_DPB_CODEC_AVC && bPLike)
		build_avc_p_list(ctx, l0);
	else
		build_split_lists(ctx, cur, l0, l1);
}

int index_of_poc(TDpb &ctx, const RefList &list, int32_t iPOC)
{
	for (int i = 0; i < list.iCount; i++)
		if (pic(ctx, list.pic[i]).iPOC == iPOC)
			return i;
	return -1;
}

// The wanted reference first, then the default order without it.
int wanted_order(TDpb &ctx, const RefList &list, int32_t iWantedPOC, int32_t *pOrder)
{
	// For a list of POCs {8, 4, 0}, wanting 4 gives {4, 8, 0}; wanting 2, which is absent, gives
	// {2, 8, 4} and drops the last. An empty list returns 0, so the entry written here is then
	// ignored.
	int n = 0;
	pOrder[n++] = iWantedPOC;
	for (int i = 0; i < list.iCount && n < list.iCount; i++) {
		int32_t iPOC = pic(ctx, list.pic[i]).iPOC;
		if (iPOC != iWantedPOC)
			pOrder[n++] = iPOC;
	}
	return list.iCount;
}

// Puts the picture at position i; a later copy of it leaves, or else the last entry.
void move_to(RefList &list, int i, uint8_t pPicPtr)
{
	// j ends at the picture's old position, or at the last entry if it is not found. The shift
	// then overwrites just that entry: moving C to 0 in {A, B, C, D} gives {C, A, B, D}.
	int j = i;
	while (j < list.iCount - 1 && list.pic[j] != pPicPtr)
		j++;
	for (; j > i; j--)
		list.pic[j] = list.pic[j - 1];
	list.pic[i] = pPicPtr;
}

uint8_t wanted_pic(TDpb &ctx, int32_t iPOC, const char *function)
{
	uint8_t pPicPtr = AL_sDPB_FindPicByPOC(ctx, iPOC);
	if (pPicPtr == kNone)
		fail("((pPicPtr) != 0xff)", function);
	return pPicPtr;
}

bool holds_from(TDpb &ctx, const RefList &list, int i, const int32_t *pWanted, int n)
{
	for (; i < n; i++)
		if (list.pic[i] == kNone || pic(ctx, list.pic[i]).iPOC != pWanted[i])
			return false;
	return true;
}

void AL_sDPB_AVC_Reordering(TDpb &ctx, const TPictureInfo &cur, const int32_t *pWanted, int n,
                            RefList &list, TReorderCmd *pCmd, uint8_t &bFlag)
{
	// Frame numbers are coded as steps from the previous short-term one, starting at the current
	// picture's. From frame 10, wanted frames 7 and then 9 give SUB 2 (10 - 7 - 1) and ADD 1 (9 -
	// 7 - 1).
	int32_t iPred = cur.iFrameNum;
	int i = 0;
	for (; i < n; i++) {
		uint8_t pPicPtr = wanted_pic(ctx, pWanted[i], "AL_sDPB_AVC_Reordering");
		const TDpbPicture &picture = pic(ctx, pPicPtr);
		AL_Assert(picture.bUsedForReference);
		if (picture.iPOC == cur.iPOC)
			fail("(*pReoList)[i].iPOC != pPict->iPOC", "AL_sDPB_AVC_Reordering");
		// Entries after the last command keep their order, so the commands stop as soon as the
		// rest fits: {4, 2, 0} wanted as {2, 4, 0} needs only one.
		if (holds_from(ctx, list, i, pWanted, n))
			break;
		// Leaves room for the AL_REORDER_END that follows the last command.
		AL_Assert(i < AL_DPB_NUM_REORDER_CMD - 1);
		move_to(list, i, pPicPtr);
		// A long-term entry leaves iPred alone, so the next short-term step still counts from the
		// last short-term frame.
		if (picture.bLongTerm) {
			pCmd[i] = TReorderCmd{AL_REORDER_LONG_TERM, 0};
			continue;
		}
		int32_t f = picture.iFrameNum;
		// The value is one less than the step, so a step of zero cannot be written; an equal frame
		// number is reached by subtracting a whole iMaxRefFrameNum instead.
		if (f < iPred)
			pCmd[i] = TReorderCmd{AL_REORDER_SUB, uint16_t(iPred - f - 1)};
		else if (f == iPred)
			pCmd[i] = TReorderCmd{AL_REORDER_SUB, uint16_t(ctx.iMaxRefFrameNum - 1)};
		else
			pCmd[i] = TReorderCmd{AL_REORDER_ADD, uint16_t(f - iPred - 1)};
		iPred = f;
	}
	bFlag = i > 0;
	pCmd[i].uCmd = AL_REORDER_END;
}

void AL_sDPB_HEVC_Reordering(TDpb &ctx, const int32_t *pWanted, int n, RefList &list,
                             TReorderCmd *pCmd, uint8_t &bFlag)
{
	AL_Assert(n <= AL_DPB_NUM_REORDER_CMD);
	// Commands are positions in the default list, so an untouched copy is searched while list
	// changes. Defaults {8, 4, 0} wanted as {4, 8, 0} give 1, 0, 2 and set the flag; an unchanged
	// order gives 0, 1, 2 and leaves it clear.
	const RefList defaults = list;
	bFlag = 0;
	for (int i = 0; i < n; i++) {
		uint8_t pPicPtr = wanted_pic(ctx, pWanted[i], "AL_sDPB_HEVC_Reordering");
		const TDpbPicture &picture = pic(ctx, pPicPtr);
		AL_Assert(picture.bUsedForReference || picture.bLongTerm);
		int j = index_of_poc(ctx, defaults, pWanted[i]);
		// The wanted picture has to be in the default list, since a command can only name a
		// position there.
		AL_Assert(j >= 0);
		pCmd[i].uCmd = uint16_t(j);
		if (j != i)
			bFlag = 1;
		move_to(list, i, defaults.pic[j]);
	}
}

bool has_ref(const TRefPicEntry &entry)
{
	return entry.eRefMode != AL_REF_MODE_NONE;
}

void fill_entry(TDpb &ctx, const RefList &list, int i, TRefInfoEntry &entry)
{
	const TDpbPicture &picture = pic(ctx, list.pic[i]);
	entry.iPOC = picture.iPOC;
	entry.iZero = 0;
	entry.uIdx = uint8_t(i);
	entry.uBufId = buf(ctx, picture.pBuf).uBufId;
}

void write_pocs(TDpb &ctx, const RefList &list, int32_t *pPOC)
{
	if (!pPOC)
		return;
	for (int i = 0; i < AL_DPB_POC_TABLE_SIZE; i++)
		pPOC[i] = i < list.iCount ? pic(ctx, list.pic[i]).iPOC : -1;
}

struct Request {
	int32_t order[AL_DPB_MAX_REF_LIST];
	int n = 0;
};

void modify_lists(TDpb &ctx, const TPictureInfo &cur, TPictureRefs &refs, const TRefInfo &info,
                  RefList &l0, RefList &l1)
{
	bool bAvc = ctx.eCodec == AL_DPB_CODEC_AVC;
	const TRefPicEntry &e0 = refs.RefPic[AL_REF_ENTRY_L0];
	const TRefPicEntry &e1 = refs.RefPic[AL_REF_ENTRY_L1];
	TReorderCmd *pCmd0 = info.pL0->pCmd;
	TReorderCmd *pCmd1 = info.pL1->pCmd;
	Request r0, r1;
	// A list without a wanted reference keeps n = 0: its default order stands, and AVC writes just
	// the end command.
	if (cur.eType == AL_PICT_TYPE_B) {
		if (has_ref(e0))
			r0.n = wanted_order(ctx, l0, e0.iPOC, r0.order);
		if (has_ref(e1))
			r1.n = wanted_order(ctx, l1, e1.iPOC, r1.order);
		if (bAvc) {
			AL_sDPB_AVC_Reordering(ctx, cur, r0.order, r0.n, l0, pCmd0,
			                       refs.bRefPicListModifL0);
			AL_sDPB_AVC_Reordering(ctx, cur, r1.order, r1.n, l1, pCmd1,
			                       refs.bRefPicListModifL1);
		} else {
			AL_sDPB_HEVC_Reordering(ctx, r0.order, r0.n, l0, pCmd0,
			                        refs.bRefPicListModifL0);
			AL_sDPB_HEVC_Reordering(ctx, r1.order, r1.n, l1, pCmd1,
			                        refs.bRefPicListModifL1);
		}
		return;
	}
	pCmd1[0].uCmd = AL_REORDER_END;
	if (bAvc) {
		// A single entry that is already the wanted one needs no commands; the end command written
		// earlier by get_ref_info then stands.
		if (has_ref(e0) && l0.iCount > 0 &&
		    (l0.iCount > 1 || pic(ctx, l0.pic[0]).iPOC != e0.iPOC)) {
			r0.n = wanted_order(ctx, l0, e0.iPOC, r0.order);
			AL_sDPB_AVC_Reordering(ctx, cur, r0.order, r0.n, l0, pCmd0,
			                       refs.bRefPicListModifL0);
		}
		return;
	}
	int32_t iFirstPOC = l0.iCount > 0 ? pic(ctx, l0.pic[0]).iPOC : -1;
	bool bInOrder = l0.iCount > 0 && has_ref(e0) && iFirstPOC == e0.iPOC;
	// The skip copies L0[0], which must be its wanted reference; a P picture only needs one of
	// its two references first.
	if (cur.eType == AL_PICT_TYPE_P && !bInOrder)
		bInOrder = l0.iCount > 0 && has_ref(e1) && iFirstPOC == e1.iPOC;
	if (bInOrder || l0.iCount == 0)
		return;
	const TRefPicEntry &wanted = has_ref(e0) ? e0 : e1;
	if (!has_ref(wanted))
		return;
	r0.n = wanted_order(ctx, l0, wanted.iPOC, r0.order);
	AL_sDPB_HEVC_Reordering(ctx, r0.order, r0.n, l0, pCmd0, refs.bRefPicListModifL0);
}

void fill_from_lists(TDpb &ctx, const TPictureInfo &cur, TPictureRefs &refs, TRefInfo &info,
                     const RefList &l0, const RefList &l1)
{
	bool bB = cur.eType == AL_PICT_TYPE_B;
	const TRefPicEntry &e0 = refs.RefPic[AL_REF_ENTRY_L0];
	const TRefPicEntry &e1 = refs.RefPic[AL_REF_ENTRY_L1];
	// The first match wins. A reference that is not found keeps the AL_DPB_NO_SLOT buffer id
	// preset by get_ref_info.
	bool bL0Found = false, bL1Found = false;
	bool bAllPrecede = true;
	for (int i = 0; i < l0.iCount; i++) {
		if (l0.pic[i] == kNone)
			fail("pPic", __func__);
		int32_t iPOC = pic(ctx, l0.pic[i]).iPOC;
		if (has_ref(e0) && !bL0Found && iPOC == e0.iPOC) {
			fill_entry(ctx, l0, i, info.tL0);
			bL0Found = true;
		}
		if (!bB && has_ref(e1) && !bL1Found && iPOC == e1.iPOC) {
			fill_entry(ctx, l0, i, info.tL1);
			bL1Found = true;
		}
		bAllPrecede &= iPOC <= cur.iPOC;
	}
	for (int i = 0; bB && i < l1.iCount; i++) {
		if (l1.pic[i] == kNone)
			fail("pPic", __func__);
		int32_t iPOC = pic(ctx, l1.pic[i]).iPOC;
		if (has_ref(e1) && !bL1Found && iPOC == e1.iPOC) {
			fill_entry(ctx, l1, i, info.tL1);
			bL1Found = true;
		}
	}
	write_pocs(ctx, l0, info.pL0->pPOC);
	write_pocs(ctx, bB ? l1 : RefList{}, info.pL1->pPOC);
	info.pL0->iNumRef = l0.iCount;
	info.pL1->iNumRef = bB ? l1.iCount : 0;
	if (ctx.eCodec != AL_DPB_CODEC_HEVC)
		return;
	refs.bAllRefsPrecede = bAllPrecede;
	refs.bL0LongTerm = l0.iCount > 0 && pic(ctx, l0.pic[0]).bLongTerm;
	refs.bL1LongTerm = bB && l1.iCount > 0 && pic(ctx, l1.pic[0]).bLongTerm;
}

void set_colocated(TDpb &ctx, const TPictureInfo &cur, TPictureRefs &refs, TRefInfo &info,
                   const RefList &l0, const RefList &l1)
{
	const RefList *pList = nullptr;
	if (ctx.eCodec == AL_DPB_CODEC_AVC) {
		if (cur.eType == AL_PICT_TYPE_P)
			pList = &l0;
		else if (cur.eType == AL_PICT_TYPE_B)
			pList = &l1;
	} else if (cur.eType == AL_PICT_TYPE_P || cur.eType == AL_PICT_TYPE_SKIP) {
		refs.bColFromL0 = 1;
		pList = &l0;
	} else if (cur.eType == AL_PICT_TYPE_B) {
		const TRefPicEntry &e1 = refs.RefPic[AL_REF_ENTRY_L1];
		refs.bColFromL0 = e1.ePicType == AL_PICT_TYPE_I ? 1 : e1.iPOC < cur.iPOC;
		pList = refs.bColFromL0 ? &l0 : &l1;
	}
	if (!pList)
		return;
	if (pList->iCount == 0 || pList->pic[0] == kNone)
		fail("pPic", __func__);
	fill_entry(ctx, *pList, 0, info.tCol);
}

int get_ref_info(TDpb &ctx, const TPictureInfo &cur, TPictureRefs &refs, TRefInfo &info,
                 bool bInter)
{
	bool bAvc = ctx.eCodec == AL_DPB_CODEC_AVC;
	// Preset so that an entry not filled below reads as having no buffer.
	info.tL0.uBufId = info.tL1.uBufId = info.tCol.uBufId = kNone;
	refs.bColFromL0 = 0;
	refs.bRefPicListModifL0 = refs.bRefPicListModifL1 = 0;
	RefList l0, l1;
	AL_sDPB_BuildRefList(ctx, cur, l0, l1);
	if (bAvc) {
		info.pL0->pCmd[0].uCmd = AL_REORDER_END;
		info.pL1->pCmd[0].uCmd = AL_REORDER_END;
	}
	// Without inter prediction the default lists and their counts are still reported, but nothing
	// is reordered and no co-located picture is set. Here pCmd is checked for null because HEVC
	// has not written through it yet.
	if (!bInter) {
		for (TRefListOut *pOut : {info.pL0, info.pL1})
			if (pOut->pCmd)
				pOut->pCmd[0].uCmd = bAvc ? AL_REORDER_END : 0;
	} else {
		modify_lists(ctx, cur, refs, info, l0, l1);
	}
	fill_from_lists(ctx, cur, refs, info, l0, l1);
	if (bInter)
		set_colocated(ctx, cur, refs, info, l0, l1);
	return 1;
}

} // namespace

extern "C" {

int AL_DPB_AVC_GetRefInfo(TDpb *pCtx, const TPictureInfo *pPict, TPictureRefs *pRefs,
                          TRefInfo *pRefInfo)
{
	return get_ref_info(*pCtx, *pPict, *pRefs, *pRefInfo, pPict->eType != AL_PICT_TYPE_I);
}

// The caller decides through bInter whether the lists are modified, whereas the AVC variant
// derives it from the picture type.
int AL_DPB_HEVC_GetRefInfo(TDpb *pCtx, const TPictureInfo *pPict, TPictureRefs *pRefs,
                           TRefInfo *pRefInfo, uint8_t bInter)
{
	return get_ref_info(*pCtx, *pPict, *pRefs, *pRefInfo, bInter != 0);
}

} // extern "C"
