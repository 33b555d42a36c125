/*
 * Checks the DPB one rule at a time: when pictures are output and their buffers released, how
 * references are marked and dropped, and how the AVC and HEVC reference lists are built. Tests
 * store pictures through a harness that records outputs, releases and the holds on each buffer,
 * then compare those records or query the DPB directly. The list tests state the wanted reference
 * POCs in a query and read back the lists, the modification commands and the POC tables. The death
 * tests cover calls that break a precondition.
 */
#include <gtest/gtest.h>

#include <vector>

#include "tests/vov/video/alcodec/support/dpb_harness.h"

namespace alcodec::test {
namespace {

using V = std::vector<int32_t>;
constexpr int32_t B = AL_PICT_TYPE_B;
constexpr int32_t PictP = AL_PICT_TYPE_P;
constexpr int32_t PictI = AL_PICT_TYPE_I;
constexpr int32_t SKIP = AL_PICT_TYPE_SKIP;

TPictureInfo ref(int32_t eType, int32_t iPOC, int32_t iFrameNum)
{
	return DpbHarness::picture(eType, iPOC, iFrameNum);
}

TPictureInfo nonref(int32_t eType, int32_t iPOC, int32_t iFrameNum)
{
	return DpbHarness::picture(eType, iPOC, iFrameNum, false);
}

// An IDR restarts the frame numbers, so it has frame number 0 whatever its POC.
TPictureInfo idr(int32_t iPOC)
{
	return DpbHarness::picture(PictI, iPOC, 0, true, true);
}

TEST(Dpb, NonReferenceBelowEveryWaitingPictureLeavesAtOnceWithItsBuffer)
{
	DpbHarness h(AL_DPB_CODEC_HEVC, 2, 2);
	h.store(idr(0), 0);
	h.store(ref(PictP, 4, 1), 1);
	// Dropping earlier records leaves just the outputs caused by storing the B picture.
	h.outputs.clear();
	h.store(nonref(B, 2, 2), 2);
	// POC 0 leaves first to make room, then the B goes before the waiting POC 4.
	EXPECT_EQ(h.output_pocs(), (V{0, 2}));
	// The B picture is output during its own store and its buffer 2 is let go at once. POC 0 has
	// been output too, but it stays in the list as a reference, so two buffers remain.
	EXPECT_EQ(h.holds[2], 0);
	EXPECT_EQ(h.released, (std::vector<uint8_t>{2}));
	EXPECT_EQ(h.dpb.iNumBufInList, 2);
}

TEST(Dpb, AvcIdrOutputsEveryStoredPictureInPocOrderBeforeItself)
{
	DpbHarness h(AL_DPB_CODEC_AVC, 6, 4);
	h.store(idr(0), 0);
	h.store(ref(PictP, 6, 1), 1);
	h.store(nonref(B, 2, 2), 2);
	h.store(nonref(B, 4, 2), 3);
	// Four pictures fit below the limit of six, so nothing has been forced out yet.
	EXPECT_TRUE(h.outputs.empty());
	h.store(idr(0), 4);
	// The 0 in this list is the first IDR. The new one also has POC 0 but still waits, so the old
	// pictures must be output before it is inserted.
	EXPECT_EQ(h.output_pocs(), (V{0, 2, 4, 6}));
	for (uint8_t id = 0; id < 4; id++)
		EXPECT_EQ(h.holds[id], 0) << int(id);
	EXPECT_EQ(h.holds[4], 1);
	EXPECT_EQ(h.dpb.iNumRefPics, 1);
}

TEST(Dpb, NewLongTermPictureReplacesThePreviousOne)
{
	DpbHarness h(AL_DPB_CODEC_AVC, 5, 3);
	h.store(DpbHarness::picture(PictI, 0, 0, true, true, true), 0);
	h.store(ref(PictP, 2, 1), 1);
	// The long-term IDR is found by its POC and keeps its frame number. Nothing has been replaced
	// so far.
	EXPECT_EQ(AL_DPB_GetFirstLongTermPOC(&h.dpb), 0);
	EXPECT_EQ(AL_DPB_GetLongTermFrameNum(&h.dpb, 0), 0);
	EXPECT_EQ(AL_DPB_GetLongTermReplaced(&h.dpb), 0);
	h.store(DpbHarness::picture(PictP, 4, 2, true, false, true), 2);
	EXPECT_EQ(AL_DPB_GetLongTermReplaced(&h.dpb), 1);
	// Three different answers: 0 for a picture that has lost its long-term marking, 1 for the
	// current long-term picture, and 2 for a POC that is not in the DPB.
	EXPECT_EQ(AL_DPB_IsLongTermPOC(&h.dpb, 0), 0);
	EXPECT_EQ(AL_DPB_IsLongTermPOC(&h.dpb, 4), 1);
	EXPECT_EQ(AL_DPB_IsLongTermPOC(&h.dpb, 3), 2);
	EXPECT_EQ(AL_DPB_GetFirstLongTermPOC(&h.dpb), 4);
	EXPECT_EQ(h.avail_pocs(ref(PictP, 6, 3)), (V{4, 2}));
	// The replaced flag stays set until it is cleared, so the caller can still see it after the
	// store.
	AL_DPB_ClearLongTermReplaced(&h.dpb);
	EXPECT_EQ(AL_DPB_GetLongTermReplaced(&h.dpb), 0);
}

TEST(Dpb, MmcoNamesThePictureTheFullWindowLoses)
{
	DpbHarness h(AL_DPB_CODEC_AVC, 4, 2);
	h.store(idr(0), 0);
	h.store(ref(PictP, 2, 1), 1);
	TPictureInfo next = ref(PictP, 4, 2);
	TRefPicSet set{};
	// The window of two holds POC 0 and 2, and the set keeps just POC 0. The sliding window would
	// drop the older POC 0, so the check names frame 1, which is POC 2.
	set.tRef = {1, {0}};
	EXPECT_EQ(AL_DPB_AVC_CheckMMCO(&h.dpb, &next, &set), 1);
	// The store carries out the removal found by the check, so POC 2 goes and POC 0 survives
	// although it is older.
	h.store(next, 2);
	EXPECT_EQ(h.avail_pocs(ref(PictP, 6, 3)), (V{4, 0}));
	// Keeping the newest one instead leaves the oldest to the sliding window: no MMCO.
	set.tRef = {1, {4}};
	TPictureInfo after = ref(PictP, 6, 3);
	EXPECT_EQ(AL_DPB_AVC_CheckMMCO(&h.dpb, &after, &set), -1);
	EXPECT_EQ(h.dpb.iMMCOFrameNum, -1);
}

TEST(Dpb, FirstKeepEntryIsUnmarkedButStays)
{
	DpbHarness h(AL_DPB_CODEC_HEVC, 4, 3);
	h.store(idr(0), 0);
	h.store(ref(PictP, 1, 1), 1);
	TRefPicSet set{};
	// POC 1 is to be used by the current picture, while POC 0 is kept for later ones. The kept
	// picture stays in its buffer and remains available, but it does not appear in L0 below.
	set.tRef = {1, {1}};
	set.tKeep = {1, {0}};
	AL_DPB_HEVC_ApplyRefSet(&h.dpb, &set);
	EXPECT_EQ(AL_DPB_GetBufIdFromPOC(&h.dpb, 0), 0);
	EXPECT_EQ(h.avail_pocs(ref(PictP, 2, 2)), (V{1, 0}));
	RefQuery q;
	q.want(AL_REF_ENTRY_L0, 1);
	TPictureInfo cur = ref(PictP, 2, 2);
	AL_DPB_HEVC_GetRefInfo(&h.dpb, &cur, &q.refs, &q.info, 1);
	EXPECT_EQ(q.l0_pocs(), (V{1}));
}

TEST(Dpb, UnlistedLongTermPictureLeavesAsADecoderDropsIt)
{
	DpbHarness h(AL_DPB_CODEC_HEVC, 4, 3);
	h.store(DpbHarness::picture(PictI, 0, 0, true, true, true), 0);
	h.store(ref(PictP, 1, 1), 1);
	// The set lists POC 1 alone. POC 0 is in none of its lists, and being long-term does not
	// protect it. It is output as it leaves, so the picture is not lost.
	TRefPicSet set{};
	set.tRef = {1, {1}};
	AL_DPB_HEVC_ApplyRefSet(&h.dpb, &set);
	EXPECT_EQ(AL_DPB_IsLongTermPOC(&h.dpb, 0), 2);
	EXPECT_EQ(h.holds[0], 0);
	EXPECT_EQ(h.output_pocs(), (V{0}));
	EXPECT_EQ(h.dpb.iNumRefPics, 1);
}

TEST(Dpb, FlushOutputsInPocOrderAndReleasesEveryBuffer)
{
	DpbHarness h(AL_DPB_CODEC_HEVC, 5, 4);
	h.store(idr(0), 0);
	h.store(ref(PictP, 3, 1), 1);
	h.store(nonref(B, 1, 2), 2);
	h.store(nonref(B, 2, 2), 3);
	// A flush with 2 outputs POC 0 and 1 and leaves 2 and 3 waiting; the larger value below takes
	// out the rest.
	EXPECT_TRUE(AL_DPB_Flush(&h.dpb, 2));
	EXPECT_EQ(h.output_pocs(), (V{0, 1}));
	EXPECT_TRUE(AL_DPB_Flush(&h.dpb, 20));
	EXPECT_EQ(h.output_pocs(), (V{0, 1, 2, 3}));
	// An empty DPB reports false, which lets a caller repeat the flush until nothing is left.
	EXPECT_FALSE(AL_DPB_Flush(&h.dpb, 20));
	for (uint8_t id = 0; id < 4; id++)
		EXPECT_EQ(h.holds[id], 0) << int(id);
	EXPECT_EQ(h.dpb.iNumBufInList, 0);
	// Every slot is back in the free list, so the DPB can be filled again from the start.
	EXPECT_EQ(h.dpb.iNumFreePic, AL_DPB_NUM_PIC);
}

// Both references precede POC 8, so L0 and L1 would both start as 4, 0. For AVC, a B picture whose
// L1 has more than one entry and equals L0 gets its first two L1 entries swapped. That puts the
// wanted POC 0 first in L1, so no modification command is needed.
TEST(RefList, AvcBWhoseL1EqualsL0SwapsItsFirstTwoEntries)
{
	DpbHarness h(AL_DPB_CODEC_AVC, 5, 3);
	h.store(idr(0), 0);
	h.store(ref(PictP, 4, 1), 1);
	RefQuery q;
	q.want(AL_REF_ENTRY_L0, 4);
	q.want(AL_REF_ENTRY_L1, 0);
	TPictureInfo cur = nonref(B, 8, 2);
	AL_DPB_AVC_GetRefInfo(&h.dpb, &cur, &q.refs, &q.info);
	EXPECT_EQ(q.l0_pocs(), (V{4, 0}));
	EXPECT_EQ(q.l1_pocs(), (V{0, 4}));
	EXPECT_EQ(q.refs.bRefPicListModifL0, 0);
	EXPECT_EQ(q.refs.bRefPicListModifL1, 0);
	// The co-located picture of a B picture is the first entry of L1 after the swap.
	EXPECT_EQ(q.info.tCol.iPOC, 0);
	EXPECT_EQ(q.info.tCol.uBufId, 0);
}

// Each case gives the list after modification and the commands that lead to it. In the second case
// the current frame number is 4 and the wanted one 0; AVC codes the difference minus one, so the
// subtract command carries 3.
TEST(RefList, AvcModificationTable)
{
	struct Case {
		const char *name;
		int32_t iCurFrameNum;
		int32_t iWantedPOC;
		V l0;
		uint8_t bFlag;
		std::vector<TReorderCmd> cmds;
	};
	// References: POC 0 frame 0, POC 2 frame 3 (the most recent, first in L0).
	const Case cases[] = {
	        {"wanted first: no command", 4, 2, {2, 0}, 0, {{3, 0}}},
	        {"older picture: subtract", 4, 0, {0, 2}, 1, {{0, 3}, {3, 0}}},
	        {"frame number equal to the predictor", 0, 0, {0, 2}, 1, {{0, 2}, {3, 0}}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		DpbHarness h(AL_DPB_CODEC_AVC, 5, 3);
		h.store(idr(0), 0);
		h.store(ref(PictP, 2, 3), 1);
		RefQuery q;
		q.want(AL_REF_ENTRY_L0, c.iWantedPOC);
		TPictureInfo cur = ref(PictP, 4, c.iCurFrameNum);
		AL_DPB_AVC_GetRefInfo(&h.dpb, &cur, &q.refs, &q.info);
		EXPECT_EQ(q.l0_pocs(), c.l0);
		EXPECT_EQ(q.refs.bRefPicListModifL0, c.bFlag);
		for (size_t i = 0; i < c.cmds.size(); i++) {
			EXPECT_EQ(q.refs.tL0Cmd[i].uCmd, c.cmds[i].uCmd) << i;
			// The end command has no operand, so its value is not compared.
			if (c.cmds[i].uCmd != AL_REORDER_END) {
				EXPECT_EQ(q.refs.tL0Cmd[i].uValue, c.cmds[i].uValue) << i;
			}
		}
		EXPECT_EQ(q.refs.tL1Cmd[0].uCmd, AL_REORDER_END);
		EXPECT_EQ(q.info.tL0.iPOC, c.iWantedPOC);
		EXPECT_EQ(q.info.tL0.uIdx, 0);
		// For a P picture the co-located picture is the first entry of the final L0, not of the
		// initial one.
		EXPECT_EQ(q.info.tCol.iPOC, c.l0[0]);
	}
}

TEST(RefList, AvcModificationAddsWhenTheFrameNumberIsAbove)
{
	DpbHarness h(AL_DPB_CODEC_AVC, 5, 3);
	h.store(idr(0), 0);
	h.store(ref(PictP, 2, 3), 1);
	h.store(ref(PictP, 4, 5), 2);
	RefQuery q;
	q.want(AL_REF_ENTRY_L0, 2);
	// The current frame number is 1 and the wanted picture has 3, so the difference is positive
	// and is coded as 3 - 1 - 1 = 1. The initial list 4, 2, 0 then becomes 2, 4, 0.
	TPictureInfo cur = ref(PictP, 6, 1);
	AL_DPB_AVC_GetRefInfo(&h.dpb, &cur, &q.refs, &q.info);
	EXPECT_EQ(q.l0_pocs(), (V{2, 4, 0}));
	EXPECT_EQ(q.refs.tL0Cmd[0].uCmd, AL_REORDER_ADD);
	EXPECT_EQ(q.refs.tL0Cmd[0].uValue, 1);
}

// The table has 16 words for L0 followed by 16 for L1. With two references, L0 ends at word 2 and
// L1 at word 18, and the rest of each half is filled with -1.
TEST(RefList, PocTablesStopAtSixteenEntries)
{
	for (int32_t eCodec : {AL_DPB_CODEC_AVC, AL_DPB_CODEC_HEVC}) {
		DpbHarness h(eCodec, 5, 3);
		h.store(idr(0), 0);
		h.store(ref(PictP, 4, 1), 1);
		RefQuery q;
		q.want(AL_REF_ENTRY_L0, 0);
		q.want(AL_REF_ENTRY_L1, 4);
		TPictureInfo cur = nonref(B, 2, 2);
		if (eCodec == AL_DPB_CODEC_AVC)
			AL_DPB_AVC_GetRefInfo(&h.dpb, &cur, &q.refs, &q.info);
		else
			AL_DPB_HEVC_GetRefInfo(&h.dpb, &cur, &q.refs, &q.info, 1);
		EXPECT_EQ(q.mv[2], -1);
		EXPECT_EQ(q.mv[16], 4);
		EXPECT_EQ(q.mv[18], -1);
		EXPECT_EQ(q.mv[31], -1);
		// The words from 32 on keep the harness's fill pattern, which shows that nothing is
		// written past the two tables.
		for (size_t i = 32; i < q.mv.size(); i++)
			EXPECT_EQ(q.mv[i], 0x5A5A5A5A) << i;
	}
}

TEST(RefList, HevcPWhoseL0StartsWithNeitherWantedReferenceIsReordered)
{
	DpbHarness h(AL_DPB_CODEC_HEVC, 5, 4);
	h.store(idr(0), 0);
	h.store(ref(PictP, 1, 1), 1);
	h.store(ref(PictP, 2, 2), 2);
	RefQuery q;
	q.want(AL_REF_ENTRY_L0, 0);
	q.want(AL_REF_ENTRY_L1, 1);
	TPictureInfo cur = ref(PictP, 3, 3);
	AL_DPB_HEVC_GetRefInfo(&h.dpb, &cur, &q.refs, &q.info, 1);
	// The initial L0 is 2, 1, 0 and starts with neither wanted picture, so POC 0 is moved to the
	// front.
	EXPECT_EQ(q.l0_pocs(), (V{0, 2, 1}));
	EXPECT_EQ(q.refs.bRefPicListModifL0, 1);
	// HEVC commands are indices into the initial list: entry 2 is POC 0, entry 0 is POC 2 and
	// entry 1 is POC 1.
	EXPECT_EQ(q.refs.tL0Cmd[0].uCmd, 2);
	EXPECT_EQ(q.refs.tL0Cmd[1].uCmd, 0);
	EXPECT_EQ(q.refs.tL0Cmd[2].uCmd, 1);
	EXPECT_EQ(q.refs.tL1Cmd[0].uCmd, AL_REORDER_END);
	EXPECT_EQ(q.info.tL0.uIdx, 0);
	// A P picture has no L1, so its second reference is given as an index into L0, where POC 1 is
	// now last.
	EXPECT_EQ(q.info.tL1.uIdx, 2);
	EXPECT_EQ(q.info.tL1.uBufId, 1);
	EXPECT_EQ(q.refs.bColFromL0, 1);
	EXPECT_EQ(q.info.tCol.iPOC, 0);

	// The second reference already first is enough for a P picture.
	RefQuery second;
	second.want(AL_REF_ENTRY_L0, 0);
	second.want(AL_REF_ENTRY_L1, 2);
	AL_DPB_HEVC_GetRefInfo(&h.dpb, &cur, &second.refs, &second.info, 1);
	EXPECT_EQ(second.l0_pocs(), (V{2, 1, 0}));
	EXPECT_EQ(second.refs.bRefPicListModifL0, 0);
	// The list is not changed here, so the first reference is used from where it stands, at the
	// end of 2, 1, 0.
	EXPECT_EQ(second.info.tL0.uIdx, 2);
}

TEST(RefList, SkippedPicturesCopyTheirWantedReferenceAtL0Zero)
{
	for (int32_t eCodec : {AL_DPB_CODEC_AVC, AL_DPB_CODEC_HEVC}) {
		SCOPED_TRACE(eCodec);
		DpbHarness h(eCodec, 5, 3);
		h.store(idr(0), 0);
		h.store(ref(PictP, 4, 1), 1);
		h.store(ref(PictP, 8, 2), 2);
		// A B picture turned into a skip between its two references.
		RefQuery q;
		q.want(AL_REF_ENTRY_L0, 4);
		// The picture at POC 6 has references on both sides, yet it is treated like a P picture:
		// L0 starts with the nearest earlier one, POC 4, and L1 stays empty.
		TPictureInfo cur = nonref(SKIP, 6, 3);
		if (eCodec == AL_DPB_CODEC_AVC)
			AL_DPB_AVC_GetRefInfo(&h.dpb, &cur, &q.refs, &q.info);
		else
			AL_DPB_HEVC_GetRefInfo(&h.dpb, &cur, &q.refs, &q.info, 1);
		EXPECT_EQ(q.l0_pocs()[0], 4);
		EXPECT_EQ(q.info.tL0.uIdx, 0);
		EXPECT_EQ(q.info.tL0.uBufId, 1);
		EXPECT_EQ(q.l1.iNumRef, 0);
		// The codecs differ here: AVC gives a skipped picture no co-located picture, while HEVC
		// takes the first entry of L0.
		if (eCodec == AL_DPB_CODEC_AVC) {
			EXPECT_EQ(q.info.tCol.uBufId, AL_DPB_NO_SLOT);
		} else {
			EXPECT_EQ(q.refs.bColFromL0, 1);
			EXPECT_EQ(q.info.tCol.iPOC, 4);
		}
	}
}

TEST(RefList, HevcIPictureHasNoModificationAndOnlyItsL1TableEmpty)
{
	DpbHarness h(AL_DPB_CODEC_HEVC, 5, 3);
	h.store(idr(0), 0);
	RefQuery q;
	// A value the call has to overwrite, so the zero below cannot be left over from the setup.
	q.refs.tL0Cmd[0].uCmd = 9;
	TPictureInfo cur = ref(PictI, 4, 1);
	AL_DPB_HEVC_GetRefInfo(&h.dpb, &cur, &q.refs, &q.info, 0);
	EXPECT_EQ(q.refs.tL0Cmd[0].uCmd, 0);
	EXPECT_EQ(q.refs.bAllRefsPrecede, 1);
	EXPECT_EQ(q.mv[16], -1);
	EXPECT_EQ(q.info.tCol.uBufId, AL_DPB_NO_SLOT);
}

using DpbDeathTest = ::testing::Test;

TEST(DpbDeathTest, DpbFullOfReferencesFailsInsteadOfLooping)
{
	EXPECT_DEATH(
	        {
		        DpbHarness h(AL_DPB_CODEC_HEVC, 2, 3);
		        h.store(idr(0), 0);
		        h.store(ref(PictP, 1, 1), 1);
		        h.store(ref(PictP, 2, 2), 2);
	        },
	        "DPB full of references");
}

TEST(DpbDeathTest, MissingWantedPocFailsInsteadOfTakingTheNearestLower)
{
	for (int32_t eCodec : {AL_DPB_CODEC_AVC, AL_DPB_CODEC_HEVC}) {
		// POC 3 lies between the stored POCs 2 and 4. The search must match exactly, and 0xff is
		// the slot value that means nothing was found.
		EXPECT_DEATH(
		        {
			        DpbHarness h(eCodec, 5, 3);
			        h.store(idr(0), 0);
			        h.store(ref(PictP, 2, 1), 1);
			        h.store(ref(PictP, 4, 2), 2);
			        RefQuery q;
			        q.want(AL_REF_ENTRY_L0, 3);
			        TPictureInfo cur = ref(PictP, 6, 3);
			        if (eCodec == AL_DPB_CODEC_AVC)
				        AL_DPB_AVC_GetRefInfo(&h.dpb, &cur, &q.refs, &q.info);
			        else
				        AL_DPB_HEVC_GetRefInfo(&h.dpb, &cur, &q.refs, &q.info, 1);
		        },
		        "\\(\\(pPicPtr\\) != 0xff\\)");
	}
}

TEST(DpbDeathTest, BufferLimitBeyondTheSlotsFails)
{
	TDpb dpb;
	// The argument checks come before anything else, so the null callbacks do not matter.
	EXPECT_DEATH(
	        AL_DPB_Init(&dpb, AL_DPB_CODEC_AVC, 17, 4, 0, nullptr, nullptr, nullptr, nullptr),
	        "iBufLimit");
	EXPECT_DEATH(
	        AL_DPB_Init(nullptr, AL_DPB_CODEC_AVC, 4, 4, 0, nullptr, nullptr, nullptr, nullptr),
	        "pCtx");
}

TEST(DpbDeathTest, AvcCurrentPictureWantedAsItsOwnReferenceFails)
{
	// The stored reference and the current picture share POC 4. A picture cannot predict from
	// itself, so the list builder rejects the request.
	EXPECT_DEATH(
	        {
		        DpbHarness h(AL_DPB_CODEC_AVC, 5, 3);
		        h.store(idr(0), 0);
		        h.store(ref(PictP, 4, 1), 1);
		        RefQuery q;
		        q.want(AL_REF_ENTRY_L0, 4);
		        TPictureInfo cur = nonref(B, 4, 2);
		        AL_DPB_AVC_GetRefInfo(&h.dpb, &cur, &q.refs, &q.info);
	        },
	        "iPOC != pPict->iPOC");
}

} // namespace
} // namespace alcodec::test
