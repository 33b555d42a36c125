/*
 * Tests the reference manager, which owns the buffer ids, counts their holders, feeds the DPB and
 * passes output pictures on through a ring. A buffer id is taken, its picture is stored and marked
 * as ready, and the taker's hold is released; the id becomes free again once the DPB, the output
 * ring and all other holders have let go. Most tests therefore end by taking all ids to show that
 * none leaked. The longer tests run whole GOPs for both codecs and race two threads against each
 * other.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "src/vov/video/alcodec/lib_buf_mngt/ref_manager.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_rec_buffer.h"
#include "tests/support/capture.h"
#include "tests/vov/video/alcodec/support/dpb_harness.h"
#include "tests/vov/video/alcodec/support/dpb_script.h"

namespace alcodec::test {
namespace {

// A made-up physical base. The tests compare addresses computed from it but do not access memory
// there.
constexpr uint32_t kBase = 0x10000000;

TEncChanParam channel(uint32_t uCodec)
{
	TEncChanParam param{};
	param.uEncWidth = 64;
	param.uEncHeight = 32;
	param.ePicFormat = (AL_CHROMA_4_2_0 << 8) | (8 << 4) | 8;
	param.eProfile = uCodec << 24;
	param.uMaxCuSize = uCodec == AL_CODEC_AVC ? 4 : 5;
	return param;
}

// A reference manager over NUM buffers of host memory whose physical addresses are made up.
class RefMngrFixture {
public:
	explicit RefMngrFixture(int iNum, uint32_t uCodec = AL_CODEC_HEVC, int iBufLimit = 4,
	                        int iMaxRef = 2)
	{
		TEncChanParam param = channel(uCodec);
		AL_RefMngr_Init(&ctx, &param, iMaxRef, iBufLimit);
		// Room for the maximum number of buffers whatever iNum is, so a test can add more of them
		// later.
		memory.resize(size_t(AL_RefMngr_GetFrameBufferSize(&ctx)) * AL_REF_MNGR_NUM_BUF);
		for (int i = 0; i < iNum; i++)
			EXPECT_TRUE(add(i));
	}
	// Runs before the memory member is destroyed, so the manager is shut down while its buffers
	// still exist.
	~RefMngrFixture() { AL_RefMngr_Deinit(&ctx); }

	// Buffer i sits at i times the frame size in both address spaces. uShort understates the size,
	// to test the refusal.
	bool add(int i, uint32_t uShort = 0)
	{
		uint32_t uSize = AL_RefMngr_GetFrameBufferSize(&ctx);
		return AL_RefMngr_AddBuffer(&ctx, kBase + uint32_t(i) * uSize,
		                            memory.data() + size_t(i) * uSize, uSize - uShort, 0,
		                            0);
	}

	// Takes ids until none is free and keeps them, so a second call returns just what was released
	// in between. Called at the end of a test, it shows which ids came back.
	std::vector<uint8_t> take_all()
	{
		std::vector<uint8_t> ids;
		for (uint8_t id; (id = AL_RefMngr_GetNewBufID(&ctx)) != uNUL;)
			ids.push_back(id);
		return ids;
	}

	TRefMngrCtx ctx;
	std::vector<uint8_t> memory;
};

TEST(RefMngr, TwentyOneBuffersOrOneByteShortAreRefused)
{
	RefMngrFixture f(0);
	// One byte too few is refused and takes no place, as buffer 0 can still be added below.
	EXPECT_FALSE(f.add(0, 1));
	for (int i = 0; i < AL_REF_MNGR_NUM_BUF; i++)
		EXPECT_TRUE(f.add(i)) << i;
	EXPECT_FALSE(f.add(AL_REF_MNGR_NUM_BUF));
	EXPECT_EQ(f.take_all().size(), size_t(AL_REF_MNGR_NUM_BUF));
}

TEST(RefMngr, IdReturnsAfterItsLastHolderInReleaseOrder)
{
	RefMngrFixture f(3);
	std::vector<uint8_t> ids = f.take_all();
	ASSERT_EQ(ids, (std::vector<uint8_t>{0, 1, 2}));
	// Id 0 now has two holders, so the first release leaves it in use and no id is free.
	AL_RefMngr_IncrementBufID(&f.ctx, 0);
	AL_RefMngr_ReleaseBufID(&f.ctx, 0);
	EXPECT_EQ(AL_RefMngr_GetNewBufID(&f.ctx), uNUL);
	// The ids are queued in the order in which their last holder lets go, 2, 0, 1, and are handed
	// out again in that order.
	AL_RefMngr_ReleaseBufID(&f.ctx, 2);
	AL_RefMngr_ReleaseBufID(&f.ctx, 0);
	AL_RefMngr_ReleaseBufID(&f.ctx, 1);
	EXPECT_EQ(f.take_all(), (std::vector<uint8_t>{2, 0, 1}));
	// uNUL stands for no buffer. Releasing or holding it does nothing, so callers need not test
	// for a missing reference.
	AL_RefMngr_ReleaseBufID(&f.ctx, uNUL);
	AL_RefMngr_IncrementBufID(&f.ctx, uNUL);
	EXPECT_FALSE(AL_RefMngr_MarkAsReady(&f.ctx, uNUL));
}

// Three pictures go through the DPB and out by the flush.
void store_three(RefMngrFixture &f)
{
	for (int32_t iPOC : {0, 1, 2}) {
		uint8_t id = AL_RefMngr_GetNewBufID(&f.ctx);
		TPictureInfo pict = DpbHarness::picture(iPOC ? AL_PICT_TYPE_P : AL_PICT_TYPE_I,
		                                        iPOC, iPOC, true, iPOC == 0);
		pict.uOutputTag = uint32_t(iPOC + 7);
		AL_RefMngr_StorePicture(&f.ctx, &pict, id);
		// POC 1 stays unfinished on purpose. A test that reads the output has to mark it as ready
		// itself.
		if (iPOC != 1)
			AL_RefMngr_MarkAsReady(&f.ctx, id);
		// Drops the hold that came with the new id. The DPB has its own hold since the store, so
		// the picture stays alive until it leaves there.
		AL_RefMngr_ReleaseBufID(&f.ctx, id);
	}
	AL_RefMngr_Flush(&f.ctx);
}

TEST(RefMngr, DisabledOutputLeavesNoTrace)
{
	// Output is not enabled, so pictures leaving the DPB are not queued. All four ids return even
	// though POC 1 was never finished.
	RefMngrFixture f(4);
	store_three(f);
	TRecPicture rec;
	EXPECT_FALSE(AL_RefMngr_GetNextRecPicture(&f.ctx, &rec));
	EXPECT_EQ(f.take_all().size(), 4u);
}

TEST(RefMngr, UnfinishedReconstructionHoldsBackTheOutputRing)
{
	RefMngrFixture f(4);
	AL_RefMngr_EnableRecOut(&f.ctx);
	store_three(f);
	TRecPicture rec;
	ASSERT_TRUE(AL_RefMngr_GetNextRecPicture(&f.ctx, &rec));
	EXPECT_EQ(rec.iPOC, 0);
	EXPECT_EQ(rec.iOutputTag, 7);
	EXPECT_EQ(rec.iWidth, 64);
	EXPECT_EQ(rec.iHeight, 32);
	AL_RefMngr_ReleaseRecPicture(&f.ctx, uint8_t(rec.iBufId));
	// POC 2 is ready but sits behind the unfinished POC 1. The ring keeps its order and does not
	// skip ahead.
	EXPECT_FALSE(AL_RefMngr_GetNextRecPicture(&f.ctx, &rec));
	// Ids were handed out from 0 upwards, so id 1 holds POC 1. Finishing it frees both waiting
	// pictures.
	AL_RefMngr_MarkAsReady(&f.ctx, 1);
	for (int32_t iPOC : {1, 2}) {
		ASSERT_TRUE(AL_RefMngr_GetNextRecPicture(&f.ctx, &rec));
		EXPECT_EQ(rec.iPOC, iPOC);
		AL_RefMngr_ReleaseRecPicture(&f.ctx, uint8_t(rec.iBufId));
	}
	EXPECT_EQ(f.take_all().size(), 4u);
}

TEST(RefMngr, OutputRingTakesMorePicturesThanBuffersAndDropsOnlyWhenFull)
{
	RefMngrFixture f(2);
	AL_RefMngr_EnableRecOut(&f.ctx);
	// Calls the DPB's output callback directly and queues buffer 0 again and again. The ring has
	// to accept this, because it counts pictures and not distinct buffers.
	for (int i = 0; i < AL_REF_MNGR_NUM_BUF; i++)
		f.ctx.tDpb.pfnOutput(&f.ctx, 0, 0, i);
	EXPECT_EQ(
	        zercam::test::written_to_stderr_by([&] { f.ctx.tDpb.pfnOutput(&f.ctx, 0, 0, 99); }),
	        "Reconstructed picture 99 dropped: output ring full\n");
	// The dropped picture leaves neither an entry nor a hold. Buffer 0 has one hold per queued
	// entry, so a drop that still took one would leak the id.
	EXPECT_EQ(f.ctx.iNumRecOut, AL_REF_MNGR_NUM_BUF);
	EXPECT_EQ(f.ctx.State[0].iRefCount, AL_REF_MNGR_NUM_BUF);
}

TEST(RefMngr, AddressesFollowTheBufferLayout)
{
	RefMngrFixture f(2, AL_CODEC_AVC);
	uint32_t uLuma, uChroma;
	TRecPlaneInfo info;
	ASSERT_TRUE(AL_RefMngr_GetFrameBufferAddrs(&f.ctx, 1, &uLuma, &uChroma, &info));
	uint32_t uSize = AL_RefMngr_GetFrameBufferSize(&f.ctx);
	EXPECT_EQ(uLuma, kBase + uSize);
	// Chroma follows the whole luma raster.
	EXPECT_EQ(uChroma, kBase + uSize + GetRasterFrameSize(64, 32, 8, AL_CHROMA_MONO, false));
	// The pitch is larger than the 64-pixel width, so a row must be stepped by pitch and not by
	// width.
	EXPECT_EQ(info.uPitchY, 256u);
	EXPECT_EQ(info.bMoreThan8Bits, 0);
	uint8_t *pMv;
	// The motion vector area is the last part of each buffer, so its address is the end of buffer
	// 1 minus the size of that area.
	EXPECT_EQ(AL_RefMngr_GetMvBufAddr(&f.ctx, 1, &pMv),
	          kBase + uSize + uSize - AL_RefMngr_GetMvBufferSize(&f.ctx));
	EXPECT_EQ(pMv, f.memory.data() + 2 * uSize - AL_RefMngr_GetMvBufferSize(&f.ctx));
	EXPECT_EQ(AL_RefMngr_GetBufferVirtAddr(&f.ctx, 1), f.memory.data() + uSize);
	// Id 2 was not added and uNUL is no buffer. Both give zero or null, and the address outputs
	// are cleared too.
	for (uint8_t id : {uint8_t(2), uint8_t(uNUL)}) {
		EXPECT_FALSE(AL_RefMngr_GetFrameBufferAddrs(&f.ctx, id, &uLuma, &uChroma, &info));
		EXPECT_EQ(uLuma, 0u);
		EXPECT_EQ(AL_RefMngr_GetBufferVirtAddr(&f.ctx, id), nullptr);
		EXPECT_EQ(AL_RefMngr_GetMvBufAddr(&f.ctx, id, &pMv), 0u);
		EXPECT_EQ(AL_RefMngr_GetMapBufAddr(&f.ctx, id), 0u);
	}
}

// The size is stored with the buffer when its id is taken. Pictures already in progress keep 64
// and later ones get 32x16.
TEST(RefMngr, NewSizeReachesPicturesTakenAfterIt)
{
	RefMngrFixture f(2);
	uint8_t first = AL_RefMngr_GetNewBufID(&f.ctx);
	AL_RefMngr_SetRecResolution(&f.ctx, 32, 16);
	uint8_t second = AL_RefMngr_GetNewBufID(&f.ctx);
	EXPECT_EQ(f.ctx.Buffers[first].iWidth, 64);
	EXPECT_EQ(f.ctx.Buffers[second].iWidth, 32);
	EXPECT_EQ(f.ctx.Buffers[second].iHeight, 16);
}

TEST(RefMngr, CoLocatedPictureBringsItsOwnReferencePocs)
{
	RefMngrFixture f(4);
	uint32_t eProfile = AL_CODEC_HEVC << 24;
	std::vector<uint8_t> held;
	for (int32_t iPOC : {0, 1}) {
		uint8_t id = AL_RefMngr_GetNewBufID(&f.ctx);
		uint8_t *pMv;
		AL_RefMngr_GetMvBufAddr(&f.ctx, id, &pMv);
		// The motion vector buffer also carries POC words for its picture, which are read back
		// when that picture becomes co-located.
		auto *pWords = reinterpret_cast<int32_t *>(pMv);
		TPictureInfo pict = DpbHarness::picture(iPOC ? AL_PICT_TYPE_P : AL_PICT_TYPE_I,
		                                        iPOC, iPOC, true, iPOC == 0, iPOC == 0);
		TPictureRefs refs{};
		for (TRefPicEntry &entry : refs.RefPic)
			entry.eRefMode = AL_REF_MODE_NONE;
		// POC 1 predicts from the long-term POC 0. The entry of the IDR stays without a reference.
		if (iPOC == 1)
			refs.RefPic[AL_REF_ENTRY_L0] = {
			        AL_PICT_TYPE_I, AL_REF_MODE_LONG_TERM, 0, {0, 0}};
		AL_RefMngr_GetRefInfo(&f.ctx, eProfile, &pict, &refs, pWords);
		// Filled in by hand here: POC 0 has no reference and gets -1, POC 1 gets 0. The L1 word is
		// -1 for both.
		pWords[AL_MV_WORD_OWN_L0_REF] = iPOC - 1;
		pWords[AL_MV_WORD_OWN_L1_REF] = -1;
		AL_RefMngr_StorePicture(&f.ctx, &pict, id);
		AL_RefMngr_ReleaseBufID(&f.ctx, id);
	}
	TRefPicSet set{};
	set.tRef = {1, {1}};
	// POC 0 stays in the DPB because the set lists it as long-term; a picture missing from the set
	// would be removed.
	set.tLongTerm = {1, {0}};
	AL_RefMngr_UpdateDPB(&f.ctx, &set);
	std::vector<int32_t> mv(64, 0);
	TPictureInfo pict = DpbHarness::picture(AL_PICT_TYPE_P, 2, 2);
	TPictureRefs refs{};
	for (TRefPicEntry &entry : refs.RefPic)
		entry.eRefMode = AL_REF_MODE_NONE;
	refs.RefPic[AL_REF_ENTRY_L0] = {AL_PICT_TYPE_P, AL_REF_MODE_SHORT_TERM, 1, {0, 0}};
	refs.bRemoveLongTerm = 1;
	AL_RefMngr_GetRefInfo(&f.ctx, eProfile, &pict, &refs, mv.data());
	// L0 is 1, 0, so the wanted POC 1 is at index 0 and is also the co-located picture. Its own L0
	// reference, POC 0, comes from the word written above.
	EXPECT_EQ(refs.uNumRefIdxL0, 2);
	EXPECT_EQ(refs.uRefIdxL0, 0);
	EXPECT_EQ(refs.RefPic[AL_REF_ENTRY_COL].iPOC, 1);
	EXPECT_EQ(refs.RefPic[AL_REF_ENTRY_COL].iColRefPOC[0], 0);
	EXPECT_EQ(refs.RefPic[AL_REF_ENTRY_COL].iColRefPOC[1], -1);
	// The reference of the co-located picture is judged against the current DPB: POC 0 is
	// long-term and is in the current L0. The missing L1 reference counts as not long-term.
	EXPECT_EQ(refs.bColL0RefLongTerm, 1);
	EXPECT_EQ(refs.bColL0RefInL0, 1);
	EXPECT_EQ(refs.bColL1RefLongTerm, 0);
	// The request was set to 1, but no long-term picture was replaced, so the call clears it.
	EXPECT_EQ(refs.bRemoveLongTerm, 0);
	EXPECT_EQ(mv[0], 1);
	EXPECT_EQ(mv[1], 0);
	EXPECT_EQ(mv[2], -1);
	EXPECT_EQ(AL_RefMngr_GetRefBufIdFromPOC(&f.ctx, 1), 1);
	TRefPicEntry entry{};
	// Without a motion vector buffer the reference POCs are -1, meaning none.
	AL_RefMngr_GetColRefPOCs(&f.ctx, nullptr, &entry);
	EXPECT_EQ(entry.iColRefPOC[0], -1);
	AL_RefMngr_GetColRefPOCs(&f.ctx, mv.data(), &entry);
	EXPECT_EQ(entry.iColRefPOC[0], 0);
}

// Scripted GOPs in the channel manager's order: a new id, the available references, the reference
// set or MMCO check, the lists, the references held while the picture is coded, ready, stored and
// released. Every picture comes out once, in POC order within its IDR period, and every id returns.
TEST(RefMngr, ScriptsInTheChannelManagersOrderGiveEveryIdBack)
{
	for (uint32_t uCodec : {AL_CODEC_AVC, AL_CODEC_HEVC}) {
		for (Script script :
		     {Script{"IBBP", 0, ibbp(40, 2)}, Script{"pyramid 7", 0, pyramid(4, 7)},
		      Script{"IPPP", 0, ippp(30, true)}}) {
			SCOPED_TRACE(script.name + (uCodec == AL_CODEC_AVC ? " AVC" : " HEVC"));
			script.eCodec = int32_t(uCodec);
			RefMngrFixture f(AL_REF_MNGR_NUM_BUF, uCodec, 12, 5);
			AL_RefMngr_EnableRecOut(&f.ctx);
			uint32_t eProfile = uCodec << 24;
			std::vector<int32_t> outputs;
			auto drain = [&] {
				TRecPicture rec;
				while (AL_RefMngr_GetNextRecPicture(&f.ctx, &rec)) {
					outputs.push_back(rec.iPOC);
					AL_RefMngr_ReleaseRecPicture(&f.ctx, uint8_t(rec.iBufId));
				}
			};
			for (PlannedPicture p : plan(script)) {
				uint8_t id = AL_RefMngr_GetNewBufID(&f.ctx);
				ASSERT_NE(id, uNUL);
				TAvailRefs avail;
				AL_RefMngr_GetAvailRef(&f.ctx, &p.pict, &avail);
				TPictureRefs refs{};
				// Works on a copy, because GetRefInfo writes its results into the same structure
				// that carries the wanted references.
				std::copy(p.wanted, p.wanted + AL_REF_NUM_ENTRIES, refs.RefPic);
				// This must come before the lists are built. AVC just works out which frame number
				// to remove and leaves the removal to the store, while HEVC applies the set to the
				// DPB at once.
				if (uCodec == AL_CODEC_AVC)
					refs.iMMCORemoveFrameNum =
					        AL_DPB_AVC_CheckMMCO(&f.ctx.tDpb, &p.pict, &p.set);
				else
					AL_RefMngr_UpdateDPB(&f.ctx, &p.set);
				uint8_t *pMv;
				AL_RefMngr_GetMvBufAddr(&f.ctx, id, &pMv);
				AL_RefMngr_GetRefInfo(&f.ctx, eProfile, &p.pict, &refs,
				                      reinterpret_cast<int32_t *>(pMv));
				std::vector<uint8_t> held;
				for (int e : {AL_REF_ENTRY_L0, AL_REF_ENTRY_L1, AL_REF_ENTRY_COL})
					if (refs.RefPic[e].eRefMode != AL_REF_MODE_NONE ||
					    e == AL_REF_ENTRY_COL)
						held.push_back(AL_RefMngr_GetRefBufIdFromPOC(
						        &f.ctx, refs.RefPic[e].iPOC));
				if (p.pict.eType == AL_PICT_TYPE_I)
					held.clear();
				// Storing the current picture may push a reference out of the DPB. The extra hold
				// keeps its buffer from being handed out again until the picture is finished.
				for (uint8_t ref : held)
					AL_RefMngr_IncrementBufID(&f.ctx, ref);
				AL_RefMngr_MarkAsReady(&f.ctx, id);
				ASSERT_EQ(AL_RefMngr_StorePicture(&f.ctx, &p.pict, id), 1);
				AL_RefMngr_ReleaseBufID(&f.ctx, id);
				for (uint8_t ref : held)
					AL_RefMngr_ReleaseBufID(&f.ctx, ref);
				drain();
			}
			// Each flush may fill the output ring, so it is drained between flushes until the DPB
			// reports that it is empty.
			while (AL_RefMngr_Flush(&f.ctx))
				drain();
			drain();
			ASSERT_EQ(outputs.size(), script.pictures.size());
			// Each IDR period restarts at POC 0.
			for (size_t i = 1; i < outputs.size(); i++)
				EXPECT_TRUE(outputs[i] == 0 || outputs[i] > outputs[i - 1]) << i;
			EXPECT_EQ(f.take_all().size(), size_t(AL_REF_MNGR_NUM_BUF));
		}
	}
}

// One thread takes ids and flushes while another releases them and reads reconstructed pictures.
TEST(RefMngrThreads, ReleasesAndRecReadsRaceIdsAndFlushes)
{
	RefMngrFixture f(AL_REF_MNGR_NUM_BUF);
	AL_RefMngr_EnableRecOut(&f.ctx);
	constexpr int kRounds = 2000;
	std::atomic<int> taken{0};
	// One flag per id passes it from the main thread to the releaser. An id cannot be taken again
	// before the releaser has dropped its hold, so a set flag is not overwritten.
	std::vector<std::atomic<int>> pending(AL_REF_MNGR_NUM_BUF);
	std::thread releaser([&] {
		TRecPicture rec;
		for (int done = 0; done < kRounds;) {
			for (int id = 0; id < AL_REF_MNGR_NUM_BUF; id++) {
				// The exchange reads and clears the flag in one step, so each stored picture is
				// released once.
				if (pending[id].exchange(0)) {
					AL_RefMngr_ReleaseBufID(&f.ctx, uint8_t(id));
					done++;
				}
			}
			while (AL_RefMngr_GetNextRecPicture(&f.ctx, &rec))
				AL_RefMngr_ReleaseRecPicture(&f.ctx, uint8_t(rec.iBufId));
		}
	});
	while (taken < kRounds) {
		uint8_t id = AL_RefMngr_GetNewBufID(&f.ctx);
		// All ids are held by the DPB, the ring or the releaser. Flushing pushes waiting pictures
		// out, and yielding lets the other thread give ids back.
		if (id == uNUL) {
			AL_RefMngr_Flush(&f.ctx);
			std::this_thread::yield();
			continue;
		}
		AL_RefMngr_MarkAsReady(&f.ctx, id);
		TPictureInfo pict = DpbHarness::picture(AL_PICT_TYPE_B, taken, 0, false);
		AL_RefMngr_StorePicture(&f.ctx, &pict, id);
		// Set after the store, when the DPB has its own hold. Set earlier, the releaser could drop
		// the last hold and free the id while it is still being stored.
		pending[id] = 1;
		taken++;
	}
	releaser.join();
	// The releaser has stopped, so the pictures still in the DPB and the ring are flushed and read
	// here. Otherwise their ids would be missing from the final count.
	AL_RefMngr_Flush(&f.ctx);
	TRecPicture rec;
	while (AL_RefMngr_GetNextRecPicture(&f.ctx, &rec))
		AL_RefMngr_ReleaseRecPicture(&f.ctx, uint8_t(rec.iBufId));
	EXPECT_EQ(f.take_all().size(), size_t(AL_REF_MNGR_NUM_BUF));
}

using RefMngrDeathTest = ::testing::Test;

TEST(RefMngrDeathTest, ReleaseBelowZeroFails)
{
	// Id 0 was added but not taken, so it has no holder and a release would bring its count to -1.
	EXPECT_DEATH(
	        {
		        RefMngrFixture f(1);
		        AL_RefMngr_ReleaseBufID(&f.ctx, 0);
	        },
	        "iRefCount >= 0");
	EXPECT_DEATH(AL_RefMngr_Init(nullptr, nullptr, 1, 1), "pCtx && pChParam");
}

} // namespace
} // namespace alcodec::test
