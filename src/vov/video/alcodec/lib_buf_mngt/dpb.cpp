/*
 * Tracks the pictures an encoder has to hold back, either as references or until their turn in
 * output order. Pictures and buffers live in fixed pools and link to each other by slot number:
 * one list holds buffers in coding order, another holds pictures by ascending POC, and a window
 * over the buffer list spans the references. For AVC, AL_DPB_AVC_CheckMMCO comes before
 * AL_DPB_Insert, which then drops references itself; for HEVC, AL_DPB_HEVC_ApplyRefSet does the
 * dropping beforehand. Buffers go back through the release callback, and AL_DPB_Flush empties the
 * lists at the end of the stream.
 */
#include "src/vov/video/alcodec/lib_buf_mngt/dpb.h"

#include "src/vov/video/alcodec/lib_buf_mngt/dpb_slots.h"

namespace alcodec::dpb {

uint8_t AL_sDPB_FindPicByPOC(const TDpb &ctx, int32_t iPOC)
{
	uint8_t pFound = AL_DPB_NO_SLOT;
	// Walks from the highest POC down, so the search can stop at the first lower one. If several
	// pictures share the POC, a held one wins; otherwise it is the one nearest the end of the
	// list, which was inserted last.
	for (uint8_t p = ctx.pLastPicPtr; p != AL_DPB_NO_SLOT; p = ctx.PicPool[p].pPrevPtr) {
		const TDpbPicture &picture = ctx.PicPool[p];
		if (picture.iPOC < iPOC)
			break;
		if (picture.iPOC != iPOC)
			continue;
		if (is_held(picture))
			return p;
		if (pFound == AL_DPB_NO_SLOT)
			pFound = p;
	}
	return pFound;
}

} // namespace alcodec::dpb

namespace {

using namespace alcodec::dpb;

constexpr uint8_t kNone = AL_DPB_NO_SLOT;

[[noreturn]] void fail(const char *text)
{
	alcodec::assert_failed(text, __FILE__, __LINE__, "AL_DPB_Insert");
}

bool is_avc(const TDpb &ctx)
{
	return ctx.eCodec == AL_DPB_CODEC_AVC;
}

bool in_list(const TPocList &list, int32_t iPOC)
{
	// The second bound keeps a count above 16 from reading past the list.
	for (int i = 0; i < list.iNum && i < 16; i++)
		if (list.iPOC[i] == iPOC)
			return true;
	return false;
}

// Gives back the hold taken by pfnIncrementBufID and returns the slot to the free stack. The links
// are wiped as well, so a caller must unlink the buffer, or read its successor, before this call.
void release_buf(TDpb &ctx, uint8_t pBufPtr)
{
	TDpbBuffer &b = buf(ctx, pBufPtr);
	ctx.pfnReleaseBufId(ctx.pUser, b.uBufId);
	b.pPic[0] = b.pPic[1] = kNone;
	b.uBufId = kNone;
	b.pPrevPtr = b.pNextPtr = kNone;
	ctx.FreeBuf[ctx.iNumFreeBuf++] = pBufPtr;
}

void free_pic(TDpb &ctx, uint8_t pPicPtr)
{
	TDpbPicture &p = pic(ctx, pPicPtr);
	p = TDpbPicture{};
	// Slot 0 is a valid slot, so after the zeroing above the links need the explicit "none" value.
	p.pPrevPtr = p.pNextPtr = p.pBuf = kNone;
	p.iPOC = AL_DPB_FREE_POC;
	ctx.FreePic[ctx.iNumFreePic++] = pPicPtr;
}

// Unlinks the picture from the POC list only; its slot stays taken until free_pic.
void erase_pic(TDpb &ctx, uint8_t pPicPtr)
{
	TDpbPicture &p = pic(ctx, pPicPtr);
	if (p.pPrevPtr == kNone)
		AL_Assert(pPicPtr == ctx.pFirstPicPtr);
	if (p.pNextPtr == kNone)
		AL_Assert(pPicPtr == ctx.pLastPicPtr);
	if (p.pPrevPtr == kNone)
		ctx.pFirstPicPtr = p.pNextPtr;
	else
		pic(ctx, p.pPrevPtr).pNextPtr = p.pNextPtr;
	if (p.pNextPtr == kNone)
		ctx.pLastPicPtr = p.pPrevPtr;
	else
		pic(ctx, p.pNextPtr).pPrevPtr = p.pPrevPtr;
	p.pPrevPtr = p.pNextPtr = kNone;
}

// Held by its first picture; a buffer without pictures holds nothing.
bool buf_is_held(TDpb &ctx, uint8_t pBufPtr)
{
	uint8_t p1st = buf(ctx, pBufPtr).pPic[0];
	return p1st != kNone && is_held(pic(ctx, p1st));
}

// Pulls both ends of the window inwards to the nearest held buffer. Buffers inside it may be
// unheld, so a walk over the window still has to check each one. It must run after any change that
// can end a hold.
void update_ref_window(TDpb &ctx)
{
	while (ctx.pFirstRefBufPtr != kNone && !buf_is_held(ctx, ctx.pFirstRefBufPtr))
		ctx.pFirstRefBufPtr = buf(ctx, ctx.pFirstRefBufPtr).pNextPtr;
	if (ctx.pFirstRefBufPtr == kNone) {
		ctx.pLastRefBufPtr = kNone;
		return;
	}
	while (ctx.pLastRefBufPtr != kNone && !buf_is_held(ctx, ctx.pLastRefBufPtr))
		ctx.pLastRefBufPtr = buf(ctx, ctx.pLastRefBufPtr).pPrevPtr;
}

void erase_buf(TDpb &ctx, uint8_t pBufPtr)
{
	TDpbBuffer &b = buf(ctx, pBufPtr);
	for (uint8_t &pPic : b.pPic) {
		if (pPic == kNone)
			continue;
		// A flush at the end of the stream erases references too.
		if (pic(ctx, pPic).bUsedForReference)
			ctx.iNumRefPics--;
		erase_pic(ctx, pPic);
		free_pic(ctx, pPic);
		pPic = kNone;
	}
	// This buffer has no pictures left and so counts as not held, which lets the window step over
	// it. That works only while its links are intact, hence before the unlinking; otherwise the
	// window could keep pointing at a freed slot.
	update_ref_window(ctx);
	if (b.pPrevPtr == kNone)
		AL_Assert(pBufPtr == ctx.pFirstBufPtr);
	if (b.pNextPtr == kNone)
		AL_Assert(pBufPtr == ctx.pLastBufPtr);
	if (b.pPrevPtr == kNone)
		ctx.pFirstBufPtr = b.pNextPtr;
	else
		buf(ctx, b.pPrevPtr).pNextPtr = b.pNextPtr;
	if (b.pNextPtr == kNone)
		ctx.pLastBufPtr = b.pPrevPtr;
	else
		buf(ctx, b.pNextPtr).pPrevPtr = b.pPrevPtr;
	ctx.iNumBufInList--;
	AL_Assert(ctx.iNumBufInList >= 0);
	// Comes last because it wipes the links used above.
	release_buf(ctx, pBufPtr);
}

// The count follows the marking, so a picture unmarked twice (an output picture that a later
// reference set again leaves out) is counted off once.
void unmark(TDpb &ctx, TDpbPicture &picture)
{
	if (!picture.bUsedForReference)
		return;
	picture.bUsedForReference = 0;
	ctx.iNumRefPics--;
	AL_Assert(ctx.iNumRefPics >= 0);
}

void mark(TDpb &ctx, TDpbPicture &picture)
{
	if (picture.bUsedForReference)
		return;
	picture.bUsedForReference = 1;
	ctx.iNumRefPics++;
}

// Ends the reference role of a buffer's first picture. The picture stays in both lists, as it may
// still wait for output; remove_free_buffers or bump erases it later.
void remove_ref(TDpb &ctx, uint8_t pBufPtr)
{
	if (pBufPtr == kNone)
		fail("pRef != ((void *)0)");
	TDpbPicture &p = first_pic(ctx, pBufPtr);
	p.bLongTerm = 0;
	p.bKept = 0;
	unmark(ctx, p);
	update_ref_window(ctx);
}

uint8_t oldest_short_term_ref(TDpb &ctx)
{
	// With a single buffer in the window, or none, the result is returned unchecked: it may be a
	// long-term picture or "none". Callers that need a marked picture have to test it.
	if (ctx.pFirstRefBufPtr == ctx.pLastRefBufPtr)
		return ctx.pFirstRefBufPtr;
	for (uint8_t b = ctx.pFirstRefBufPtr; b != kNone; b = buf(ctx, b).pNextPtr) {
		const TDpbPicture &p = first_pic(ctx, b);
		if (p.bUsedForReference && !p.bLongTerm)
			return b;
	}
	return kNone;
}

// The oldest marked buffer, short-term ones first: an IDR unmarks until none is left.
uint8_t oldest_marked_ref(TDpb &ctx)
{
	// The mark is tested again because a window of one buffer comes back unchecked.
	uint8_t pShort = oldest_short_term_ref(ctx);
	if (pShort != kNone && first_pic(ctx, pShort).bUsedForReference)
		return pShort;
	for (uint8_t b = ctx.pFirstRefBufPtr; b != kNone; b = buf(ctx, b).pNextPtr)
		if (first_pic(ctx, b).bUsedForReference)
			return b;
	return kNone;
}

// Among short-term references only: a non-reference picture coded after a reference shares its
// frame number.
uint8_t mmco_remove_pic(TDpb &ctx)
{
	for (uint8_t b = ctx.pFirstRefBufPtr; b != kNone; b = buf(ctx, b).pNextPtr) {
		const TDpbPicture &p = first_pic(ctx, b);
		if (p.bUsedForReference && !p.bLongTerm && p.iFrameNum == ctx.iMMCOFrameNum)
			return b;
	}
	alcodec::assert_failed("0", __FILE__, __LINE__, "AL_sDPB_GetMMCORemovePic");
}

bool is_pic_free(TDpb &ctx, uint8_t pPicPtr)
{
	// A missing second picture counts as free, so a buffer with one picture is judged by that one
	// alone.
	if (pPicPtr == kNone)
		return true;
	const TDpbPicture &p = pic(ctx, pPicPtr);
	return !p.bWaitOutput && !is_held(p);
}

// True when the callback was called.
bool output_pic(TDpb &ctx, uint8_t pPicPtr)
{
	TDpbPicture &p = pic(ctx, pPicPtr);
	bool bOutput = ctx.pfnOutput && p.pBuf != kNone && p.bWaitOutput;
	if (bOutput)
		ctx.pfnOutput(ctx.pUser, buf(ctx, p.pBuf).uBufId, p.uOutputTag, p.iPOC);
	// Clearing the flag makes a repeated call harmless: the callback runs at most once for a
	// stored picture.
	p.bWaitOutput = 0;
	return bOutput;
}

uint8_t first_waiting_pic(const TDpb &ctx)
{
	// The list ascends by POC, so the first waiting picture is the next in output order.
	for (uint8_t p = ctx.pFirstPicPtr; p != kNone; p = ctx.PicPool[p].pNextPtr)
		if (ctx.PicPool[p].bWaitOutput)
			return p;
	return kNone;
}

// True when it output or erased something. A picture still held (a reference, or kept for later
// pictures) is output but stays.
bool bump(TDpb &ctx, bool bFlag)
{
	if (ctx.pFirstPicPtr == kNone)
		return false;
	// With nothing waiting, the picture of lowest POC becomes the candidate for erasure.
	uint8_t pPicPtr = first_waiting_pic(ctx);
	if (pPicPtr == kNone)
		pPicPtr = ctx.pFirstPicPtr;
	uint8_t pBufPtr = pic(ctx, pPicPtr).pBuf;
	TDpbPicture &p = first_pic(ctx, pBufPtr);
	bool bOutput = output_pic(ctx, buf(ctx, pBufPtr).pPic[0]);
	// A long-term picture survives an ordinary bump even when nothing else holds it; only a caller
	// emptying the whole list passes the flag that lets it go.
	if (is_held(p) || (p.bLongTerm && !bFlag))
		return bOutput;
	erase_buf(ctx, pBufPtr);
	return true;
}

// For loops that need progress: a bump that neither outputs nor erases would do the same next
// time, and the loop would never end.
void bump_or_fail(TDpb &ctx, bool bFlag)
{
	if (!bump(ctx, bFlag))
		fail("DPB full of references");
}

void remove_free_buffers(TDpb &ctx, bool bFlag)
{
	uint8_t pNext;
	for (uint8_t b = ctx.pFirstBufPtr; b != kNone; b = pNext) {
		// Read before erase_buf, which clears the links of the erased buffer.
		pNext = buf(ctx, b).pNextPtr;
		const TDpbBuffer &entry = buf(ctx, b);
		if (is_pic_free(ctx, entry.pPic[0]) && is_pic_free(ctx, entry.pPic[1]))
			erase_buf(ctx, b);
		else if (b == ctx.pFirstRefBufPtr && !buf_is_held(ctx, b))
			update_ref_window(ctx);
	}
	// A new reference is already linked at this point but not yet counted, and its picture is not
	// in the POC list, so emptying the list leaves it alone.
	while (bFlag && ctx.iNumBufInList > 0)
		bump_or_fail(ctx, true);
}

// Appending keeps the buffer list in coding order, which is what makes the first match in the
// reference window the oldest.
void push_buf(TDpb &ctx, uint8_t pBufPtr)
{
	TDpbBuffer &b = buf(ctx, pBufPtr);
	if (ctx.pLastBufPtr == kNone) {
		if (ctx.pFirstBufPtr != kNone)
			fail("!((pCtx->pFirstBufPtr) != 0xff)");
		ctx.pFirstBufPtr = pBufPtr;
	} else {
		buf(ctx, ctx.pLastBufPtr).pNextPtr = pBufPtr;
	}
	b.pPrevPtr = ctx.pLastBufPtr;
	b.pNextPtr = kNone;
	ctx.pLastBufPtr = pBufPtr;
}

void insert_pic(TDpb &ctx, uint8_t pPicPtr)
{
	TDpbPicture &p = pic(ctx, pPicPtr);
	if (ctx.pLastPicPtr == kNone) {
		if (ctx.pFirstPicPtr != kNone)
			fail("!((pCtx->pFirstPicPtr) != 0xff)");
		ctx.pFirstPicPtr = ctx.pLastPicPtr = pPicPtr;
		return;
	}
	// Searches back from the end for the first POC not above the new one. With 0, 4, 8 in the
	// list, a new 2 passes 8 and 4 and lands after 0; an equal POC goes behind the one already
	// there.
	uint8_t pAfter = ctx.pLastPicPtr;
	while (pAfter != kNone && pic(ctx, pAfter).iPOC > p.iPOC)
		pAfter = pic(ctx, pAfter).pPrevPtr;
	// Every stored POC is higher, so the picture becomes the new head; its own previous link is
	// still "none" from free_pic.
	if (pAfter == kNone) {
		TDpbPicture &first = pic(ctx, ctx.pFirstPicPtr);
		if (first.pPrevPtr != kNone)
			fail("!((pFirst->pPrevPtr) != 0xff)");
		first.pPrevPtr = pPicPtr;
		p.pNextPtr = ctx.pFirstPicPtr;
		ctx.pFirstPicPtr = pPicPtr;
		return;
	}
	TDpbPicture &after = pic(ctx, pAfter);
	p.pPrevPtr = pAfter;
	p.pNextPtr = after.pNextPtr;
	if (after.pNextPtr == kNone)
		ctx.pLastPicPtr = pPicPtr;
	else
		pic(ctx, after.pNextPtr).pPrevPtr = pPicPtr;
	after.pNextPtr = pPicPtr;
}

// Keeps at most one long-term picture: the old one loses its role before the new one enters the
// list. The flag raised here stays up until AL_DPB_ClearLongTermReplaced.
void replace_long_term(TDpb &ctx)
{
	for (uint8_t p = ctx.pFirstPicPtr; p != kNone; p = pic(ctx, p).pNextPtr) {
		TDpbPicture &picture = pic(ctx, p);
		if (!picture.bLongTerm)
			continue;
		picture.bLongTerm = 0;
		picture.bKept = 0;
		unmark(ctx, picture);
		ctx.bLongTermReplaced = 1;
	}
	update_ref_window(ctx);
}

// Room for a reference: an IDR unmarks everything, a full window loses the picture the MMCO of
// the slice header names or else its oldest short-term reference.
void avc_make_room(TDpb &ctx, const TPictureInfo &pict)
{
	if (pict.uFlags & AL_PICT_INFO_IS_IDR) {
		// Each pass takes one mark away, so the loop ends once the count is 0; a count without a
		// marked buffer in the window ends in remove_ref's failure.
		while (ctx.iNumRefPics > 0)
			remove_ref(ctx, oldest_marked_ref(ctx));
		// Frame numbers start again at an IDR.
		ctx.iMaxRefFrameNum = 0;
		return;
	}
	if (ctx.iNumRefPics < ctx.iMaxRef)
		return;
	// The frame number comes from the last AL_DPB_AVC_CheckMMCO, which resets it on entry.
	// Skipping that call for a picture would leave the previous picture's choice in force.
	if (ctx.iMMCOFrameNum != -1)
		remove_ref(ctx, mmco_remove_pic(ctx));
	else
		remove_ref(ctx, oldest_short_term_ref(ctx));
}

// A non-reference picture that comes before every waiting one in output order leaves at once.
bool output_at_once(TDpb &ctx, int32_t iThreshold, const TDpbPicture &p)
{
	// Each bump outputs one waiting picture, so the loop ends even if references keep their
	// buffers. With 4 and 8 waiting in a full list and a new 6, POC 4 goes out first; if its
	// buffer stays as a reference, 8 is next, and 6 leaves ahead of it.
	while (ctx.iNumBufInList >= iThreshold) {
		uint8_t pWaiting = first_waiting_pic(ctx);
		if (pWaiting == kNone || p.iPOC < pic(ctx, pWaiting).iPOC)
			return true;
		bump(ctx, false);
	}
	return false;
}

// Pops the top of a free stack; false when the stack is empty.
bool take_slot(uint8_t *pStack, int32_t &iCount, uint8_t &pSlot)
{
	if (iCount <= 0)
		return false;
	pSlot = pStack[--iCount];
	return pSlot != kNone;
}

} // namespace

extern "C" {

int AL_DPB_Init(TDpb *pCtx, int32_t eCodec, int32_t iBufLimit, int32_t iMaxRef, int32_t iLayerId,
                void *pUser, AL_DPB_IncrementBufID pfnIncrementBufID,
                AL_DPB_ReleaseBufId pfnReleaseBufId, AL_DPB_Output pfnOutput)
{
	AL_Assert(pCtx);
	AL_Assert(iBufLimit >= 0 && iBufLimit + 1 <= AL_DPB_NUM_BUF);
	TDpb &ctx = *pCtx;
	ctx = TDpb{};
	for (int i = 0; i < AL_DPB_NUM_BUF; i++) {
		ctx.BufPool[i] = TDpbBuffer{kNone, kNone, {kNone, kNone}, kNone};
		// The stack is popped from index iBufLimit down. With a limit of 4, entries 4 to 0 are
		// used, which hand out slots AL_DPB_NUM_BUF - 5 to AL_DPB_NUM_BUF - 1.
		ctx.FreeBuf[i] = uint8_t(AL_DPB_NUM_BUF - 1 - i);
	}
	// One slot more than the limit, because a new picture takes its buffer before room is made for
	// it.
	ctx.iNumFreeBuf = iBufLimit + 1;
	ctx.iNumFreePic = 0;
	// Counts down so that slot 0 ends on top of the stack; the free count has to be 0 before the
	// loop, as free_pic pushes each slot.
	for (int i = AL_DPB_NUM_PIC - 1; i >= 0; i--)
		free_pic(ctx, uint8_t(i));
	ctx.iBufLimit = iBufLimit;
	ctx.iMaxRef = iMaxRef;
	ctx.eCodec = eCodec;
	ctx.iMMCOFrameNum = -1;
	ctx.iLayerId = iLayerId;
	ctx.pFirstBufPtr = ctx.pLastBufPtr = kNone;
	ctx.pFirstRefBufPtr = ctx.pLastRefBufPtr = kNone;
	ctx.pFirstPicPtr = ctx.pLastPicPtr = kNone;
	ctx.pUser = pUser;
	ctx.pfnIncrementBufID = pfnIncrementBufID;
	ctx.pfnReleaseBufId = pfnReleaseBufId;
	ctx.pfnOutput = pfnOutput;
	return 1;
}

// Releases the listed buffers without output, so waiting pictures must be flushed first if they
// are wanted. The POC list and picture slots are not rebuilt here; AL_DPB_Init has to run before
// the record is used again.
int AL_DPB_Deinit(TDpb *pCtx)
{
	TDpb &ctx = *pCtx;
	uint8_t pNext;
	for (uint8_t b = ctx.pFirstBufPtr; b != kNone; b = pNext) {
		pNext = buf(ctx, b).pNextPtr;
		release_buf(ctx, b);
	}
	ctx.pFirstBufPtr = ctx.pLastBufPtr = kNone;
	ctx.pFirstRefBufPtr = ctx.pLastRefBufPtr = kNone;
	ctx.iNumBufInList = 0;
	return 1;
}

// Takes the slots, makes room, and then either stores the picture or, if it is no reference, may
// hand it out directly. Returns 0 without touching the lists when no picture slot is free; a
// missing buffer slot or a list that cannot be emptied far enough is a failed assertion instead.
int AL_DPB_Insert(TDpb *pCtx, const TPictureInfo *pPict, uint8_t uBufId)
{
	TDpb &ctx = *pCtx;
	uint8_t pPicPtr;
	if (!take_slot(ctx.FreePic, ctx.iNumFreePic, pPicPtr))
		return 0;
	bool bRef = pPict->uFlags & AL_PICT_INFO_IS_REF;
	bool bIdr = pPict->uFlags & AL_PICT_INFO_IS_IDR;
	TDpbPicture &p = pic(ctx, pPicPtr);
	p.bUsedForReference = 0;
	p.bWaitOutput = 1;
	p.iPOC = pPict->iPOC;
	p.iFrameNum = pPict->iFrameNum;
	p.uOutputTag = pPict->uOutputTag;
	p.ePicType = pPict->eType;
	p.bLongTerm = pPict->iLongTerm == 1;
	// The new picture is not in the POC list yet, so its own long-term flag survives this call.
	if (p.bLongTerm)
		replace_long_term(ctx);

	uint8_t pBufPtr;
	if (!take_slot(ctx.FreeBuf, ctx.iNumFreeBuf, pBufPtr))
		fail("pNewBuf");
	TDpbBuffer &b = buf(ctx, pBufPtr);
	b.uBufId = uBufId;
	b.pPic[0] = pPicPtr;
	b.pPic[1] = kNone;
	p.pBuf = pBufPtr;
	// Takes the hold on the buffer that release_buf later gives back.
	ctx.pfnIncrementBufID(ctx.pUser, uBufId);

	if (bRef) {
		// Room is made before the new picture is marked, otherwise it would count itself and could
		// be picked for removal. HEVC references are not dropped here; the reference set has done
		// that by now.
		if (is_avc(ctx))
			avc_make_room(ctx, *pPict);
		push_buf(ctx, pBufPtr);
		ctx.pLastRefBufPtr = pBufPtr;
		if (ctx.pFirstRefBufPtr == kNone)
			ctx.pFirstRefBufPtr = pBufPtr;
		mark(ctx, p);
		if (pPict->iFrameNum > ctx.iMaxRefFrameNum)
			ctx.iMaxRefFrameNum = pPict->iFrameNum;
	}
	if (is_avc(ctx))
		remove_free_buffers(ctx, bIdr);

	// The new buffer is not counted yet. With a limit of 4, AVC goes on until at most 2 others
	// remain and HEVC until at most 3, so the list then holds 3 or 4.
	int32_t iThreshold = is_avc(ctx) ? ctx.iBufLimit - 1 : ctx.iBufLimit;
	if (bRef) {
		// Output alone does not shrink the list when the picture is still held, so this repeats
		// until the count is low enough; an IDR goes on until no earlier buffer is left.
		for (;;) {
			if (ctx.iNumBufInList >= iThreshold)
				bump_or_fail(ctx, bIdr);
			else if (bIdr && ctx.iNumBufInList > 0)
				bump_or_fail(ctx, true);
			else
				break;
		}
	} else if (output_at_once(ctx, iThreshold, p)) {
		// Output comes first, as free_pic wipes the tag and POC and release_buf the buffer id. The
		// picture was never linked into a list, so nothing needs unlinking.
		output_pic(ctx, pPicPtr);
		free_pic(ctx, pPicPtr);
		release_buf(ctx, pBufPtr);
		return 1;
	}

	// A reference was linked above already; only a non-reference picture is appended here.
	if (ctx.pLastBufPtr != pBufPtr)
		push_buf(ctx, pBufPtr);
	ctx.iNumBufInList++;
	insert_pic(ctx, pPicPtr);
	return 1;
}

int AL_DPB_GetAvailRef(TDpb *pCtx, const TPictureInfo *pPict, TAvailRefs *pAvailRef)
{
	if (!pAvailRef)
		alcodec::assert_failed("pAvailRef", __FILE__, __LINE__, __func__);
	TDpb &ctx = *pCtx;
	pAvailRef->iNumShortTerm = 0;
	pAvailRef->iNumLongTerm = 0;
	if (pPict->eType == AL_PICT_TYPE_I && is_avc(ctx))
		return 1;
	for (uint8_t p = ctx.pLastPicPtr; p != kNone; p = pic(ctx, p).pPrevPtr) {
		const TDpbPicture &picture = pic(ctx, p);
		if (!is_held(picture))
			continue;
		int i = pAvailRef->iNumShortTerm + pAvailRef->iNumLongTerm;
		AL_Assert(i < AL_DPB_MAX_REF_LIST);
		pAvailRef->iPOC[i] = picture.iPOC;
		pAvailRef->bLongTerm[i] = picture.bLongTerm ? 1 : 0;
		pAvailRef->ePicType[i] = picture.ePicType;
		if (picture.bLongTerm)
			pAvailRef->iNumLongTerm++;
		else
			pAvailRef->iNumShortTerm++;
	}
	return 1;
}

// Decides whether the reference about to be dropped has to be named in the slice header. Returns
// its frame number, or -1 if none is needed, and keeps the result for the next AL_DPB_Insert.
int32_t AL_DPB_AVC_CheckMMCO(TDpb *pCtx, const TPictureInfo *pPict, const TRefPicSet *pRefSet)
{
	TDpb &ctx = *pCtx;
	ctx.iMMCOFrameNum = -1;
	// Only a short-term reference with the other low flag bit clear, arriving at a full window,
	// can need a removal.
	if (!is_avc(ctx) || (pPict->uFlags & 3) != AL_PICT_INFO_IS_REF || pPict->iLongTerm == 1 ||
	    ctx.iNumRefPics < ctx.iMaxRef)
		return -1;
	uint8_t pOldest = oldest_short_term_ref(ctx);
	for (uint8_t b = ctx.pFirstRefBufPtr; b != kNone; b = buf(ctx, b).pNextPtr) {
		const TDpbPicture &p = first_pic(ctx, b);
		if (p.bLongTerm || !p.bUsedForReference)
			continue;
		if (in_list(pRefSet->tKeep, p.iPOC) || in_list(pRefSet->tRef, p.iPOC))
			continue;
		// The oldest one is dropped by default, so it needs no command. With frame numbers 3, 4, 5
		// in a full window, a set that omits 4 returns 4, while one that omits 3 returns -1.
		if (b == pOldest)
			return -1;
		ctx.iMMCOFrameNum = p.iFrameNum;
		return ctx.iMMCOFrameNum;
	}
	return -1;
}

// Brings the marks in line with the reference set of the picture about to be coded. Call it before
// that picture is inserted: a stored picture missing from the set loses its mark and is output.
int AL_DPB_HEVC_ApplyRefSet(TDpb *pCtx, const TRefPicSet *pRefSet)
{
	TDpb &ctx = *pCtx;
	const TPocList &keep = pRefSet->tKeep;
	for (uint8_t p = ctx.pFirstPicPtr; p != kNone; p = pic(ctx, p).pNextPtr) {
		TDpbPicture &picture = pic(ctx, p);
		bool bKept = in_list(keep, picture.iPOC);
		picture.bKept = bKept;
		if (bKept || in_list(pRefSet->tRef, picture.iPOC) ||
		    in_list(pRefSet->tLongTerm, picture.iPOC)) {
			// The first entry of the keep list loses its reference mark but has bKept set, so it
			// is retained without counting as a reference.
			if (keep.iNum > 0 && picture.iPOC == keep.iPOC[0])
				unmark(ctx, picture);
			else
				mark(ctx, picture);
			continue;
		}
		// A decoder drops every picture its reference set does not list, long-term ones
		// too.
		picture.bLongTerm = 0;
		unmark(ctx, picture);
		// Pictures with lower positions in output order go out first, or this one would overtake
		// them. Those already output are skipped by output_pic.
		for (uint8_t q = ctx.pFirstPicPtr; q != p; q = pic(ctx, q).pNextPtr)
			output_pic(ctx, q);
		output_pic(ctx, p);
	}
	update_ref_window(ctx);
	// Erasing waits until the loop is over, since the walk depends on the links of the pictures it
	// passes.
	remove_free_buffers(ctx, false);
	return 1;
}

// Hands out at most iMaxOutputs waiting pictures by ascending POC and erases buffers along the
// way, references included. With a limit above 0, false means nothing was waiting. Erasing an
// already output picture does not use up the limit: with POC 0 done, POC 4 waiting and a limit of
// 1, both go and 4 is output.
bool AL_DPB_Flush(TDpb *pCtx, int32_t iMaxOutputs)
{
	TDpb &ctx = *pCtx;
	bool bOutput = false;
	uint8_t p = ctx.pFirstPicPtr;
	while (iMaxOutputs > 0 && p != kNone) {
		if (pic(ctx, p).bWaitOutput) {
			output_pic(ctx, p);
			iMaxOutputs--;
			bOutput = true;
		}
		uint8_t pBufPtr = pic(ctx, p).pBuf;
		const TDpbBuffer &b = buf(ctx, pBufPtr);
		bool bWaits = false;
		for (uint8_t q : b.pPic)
			bWaits |= q != kNone && pic(ctx, q).bWaitOutput;
		// A buffer shared by two pictures stays until both have been output.
		if (bWaits) {
			p = pic(ctx, p).pNextPtr;
			continue;
		}
		erase_buf(ctx, pBufPtr);
		// The erased picture's links are gone, so the walk starts again at the head.
		p = ctx.pFirstPicPtr;
	}
	return bOutput;
}

// Returns AL_DPB_NO_SLOT when no stored picture has this POC; for equal POCs the one inserted last
// wins.
uint8_t AL_DPB_GetBufIdFromPOC(const TDpb *pCtx, int32_t iPOC)
{
	for (uint8_t p = pCtx->pLastPicPtr; p != kNone; p = pCtx->PicPool[p].pPrevPtr) {
		const TDpbPicture &picture = pCtx->PicPool[p];
		if (picture.iPOC == iPOC && picture.pBuf != kNone)
			return pCtx->BufPool[picture.pBuf].uBufId;
	}
	return kNone;
}

// Has three results: 1 long-term, 0 not, 2 when the POC is not stored. The value must not be used
// as a plain truth value.
uint8_t AL_DPB_IsLongTermPOC(const TDpb *pCtx, int32_t iPOC)
{
	for (uint8_t p = pCtx->pFirstPicPtr; p != kNone; p = pCtx->PicPool[p].pNextPtr)
		if (pCtx->PicPool[p].iPOC == iPOC)
			return pCtx->PicPool[p].bLongTerm ? 1 : 0;
	return 2;
}

int32_t AL_DPB_GetFirstLongTermPOC(const TDpb *pCtx)
{
	for (uint8_t p = pCtx->pFirstPicPtr; p != kNone; p = pCtx->PicPool[p].pNextPtr)
		if (pCtx->PicPool[p].bLongTerm)
			return pCtx->PicPool[p].iPOC;
	return -1;
}

// Matches long-term pictures only, so a short-term picture with this POC also gives -1.
int32_t AL_DPB_GetLongTermFrameNum(const TDpb *pCtx, int32_t iPOC)
{
	for (uint8_t p = pCtx->pFirstPicPtr; p != kNone; p = pCtx->PicPool[p].pNextPtr)
		if (pCtx->PicPool[p].bLongTerm && pCtx->PicPool[p].iPOC == iPOC)
			return pCtx->PicPool[p].iFrameNum;
	return -1;
}

uint8_t AL_DPB_GetLongTermReplaced(const TDpb *pCtx)
{
	return pCtx->bLongTermReplaced;
}

void AL_DPB_ClearLongTermReplaced(TDpb *pCtx)
{
	pCtx->bLongTermReplaced = 0;
}

} // extern "C"
