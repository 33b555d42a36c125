// Change requests applied to a channel's members, and the global-motion ring.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_changes.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/gmv_ring.h"
#include "tests/vov/video/alcodec/support/gop_driver.h"

namespace alcodec::test {
namespace {

// Feeds tables of motion hints to the global-motion ring and compares the summed vectors, then
// applies encode requests to the GOP manager, rate control and ring that make up a channel. The
// ring cases add their hints first, attach POCs by picture number and then ask for the motion. The
// request tests share a fixture that sets up those members and watches a request's effect mostly
// through the pictures the GOP manager hands out next. A picture stays current until it is
// committed, so the place of the commit decides which picture a request reaches.
struct Hint {
	int32_t iPicNum;
	int16_t iX, iY;
	int32_t iPOC; // -1: never launched
};

// expected holds x and y towards L0, then x and y towards L1. With POCs of twice the picture
// number, picture 3 against POC 2 (picture 1) sums the hints of pictures 2 and 3, 10 + 10 = 20.
// Against POC 10 (picture 5) it sums those of 4 and 5 and negates them, -20.
struct GmvCase {
	const char *name;
	std::vector<Hint> hints;
	int32_t ePicType;
	int32_t iPicNum, iL0POC, iL1POC;
	bool bL1Past;
	bool bFound;
	std::array<int16_t, 4> expected;
};

std::vector<Hint> run_of(int32_t iFirst, int32_t iLast, int16_t iX, int16_t iY)
{
	std::vector<Hint> hints;
	for (int32_t n = iFirst; n <= iLast; n++)
		hints.push_back({n, iX, iY, 2 * n});
	return hints;
}

TEST(GmvRing, MotionSummedTowardsEachReference)
{
	// Eighteen hints meet 17 entries: picture 17 lands in entry 0 over picture 0, so the sum for
	// pictures 15 to 17 has to step from the last entry back to the first.
	std::vector<Hint> wrapped = run_of(0, 17, 10, 1);
	// Picture 1's entry was overwritten by picture 18's hint, which keeps no stale POC.
	std::vector<Hint> stale = run_of(1, 17, 10, 0);
	stale.push_back({18, 7, 0, -1});
	// clang-format off
	const GmvCase cases[] = {
	        {"two hints to the L0 reference", run_of(1, 3, 10, 0), AL_PICT_TYPE_P, 3, 2, -1, false, true, {20, 0, 0, 0}},
	        {"clamped above", run_of(1, 3, 750, -750), AL_PICT_TYPE_P, 3, 2, -1, false, true, {1024, -1024, 0, 0}},
	        {"a later L1 reference moves the other way", run_of(1, 5, 10, 3), AL_PICT_TYPE_B, 3, 2, 10, false, true, {20, 6, -20, -6}},
	        {"low-delay B: both references earlier", run_of(1, 3, 10, 0), AL_PICT_TYPE_B, 3, 4, 2, true, true, {10, 0, 20, 0}},
	        {"a P picture needs no L1 entry", run_of(1, 3, 10, 0), AL_PICT_TYPE_P, 3, 2, 99, false, true, {20, 0, 0, 0}},
	        {"sums across the ring's end", wrapped, AL_PICT_TYPE_P, 17, 2 * 14, -1, false, true, {30, 3, 0, 0}},
	        {"an I picture has none", run_of(1, 3, 10, 0), AL_PICT_TYPE_I, 3, 2, -1, false, true, {0, 0, 0, 0}},
	        {"no entry for the picture", run_of(1, 3, 10, 0), AL_PICT_TYPE_P, 9, 2, -1, false, false, {0, 0, 0, 0}},
	        {"no entry for the L1 reference", run_of(1, 3, 10, 0), AL_PICT_TYPE_B, 3, 2, 20, false, false, {0, 0, 0, 0}},
	        {"picture 255 is not an empty entry", {}, AL_PICT_TYPE_P, 255, -1, -1, false, false, {0, 0, 0, 0}},
	        {"an overwritten entry keeps no POC", stale, AL_PICT_TYPE_P, 18, 2, -1, false, false, {0, 0, 0, 0}},
	};
	// clang-format on
	for (const GmvCase &c : cases) {
		TGmvRing ring;
		AL_GmvRing_Init(&ring);
		for (const Hint &h : c.hints)
			AL_GmvRing_Add(&ring, h.iPicNum, h.iX, h.iY);
		// POCs are set once all hints are in. An overwritten picture has no entry left to receive
		// one, so the result is not checked here; -1 leaves an entry without a POC.
		for (const Hint &h : c.hints)
			if (h.iPOC >= 0)
				AL_GmvRing_SetPoc(&ring, h.iPicNum, h.iPOC);
		// Starting from ones shows that the zeros expected in the failing cases are written by the
		// call and not left over.
		std::array<int16_t, 4> gmv{1, 1, 1, 1};
		EXPECT_EQ(AL_GmvRing_Compute(&ring, c.ePicType, c.iPicNum, c.iL0POC, c.iL1POC,
		                             gmv.data(), c.bL1Past),
		          c.bFound)
		        << c.name;
		EXPECT_EQ(gmv, c.expected) << c.name;
	}
}

TEST(GmvRing, EighteenthHintOverwritesTheFirst)
{
	TGmvRing ring;
	AL_GmvRing_Init(&ring);
	EXPECT_EQ(ring.tEntries[0].iPicNum, -1);
	EXPECT_EQ(ring.tEntries[0].iPOC, -1);
	for (int32_t n = 0; n < 18; n++)
		AL_GmvRing_Add(&ring, n, 1, 1);
	// The result tells whether the picture still has an entry; picture 17 took the place of
	// picture 0.
	EXPECT_FALSE(AL_GmvRing_SetPoc(&ring, 0, 0));
	EXPECT_TRUE(AL_GmvRing_SetPoc(&ring, 17, 34));
	EXPECT_EQ(ring.tEntries[0].iPicNum, 17);
	EXPECT_EQ(ring.iWriteIdx, 1);
}

class ChannelChanges : public testing::Test {
protected:
	void SetUp() override
	{
		TEncSettings settings;
		AL_Settings_SetDefaults(&settings);
		ch = settings.tChParam[0];
		ch.eProfile = AL_PROFILE_HEVC_MAIN;
		ch.tGopParam = gop_param(2, 30, 0);
		ASSERT_TRUE(AL_GopMngr_Init(&gop, AL_GetDefaultAllocator(), 2, 0));
		gop.pOps->pfnSetStream(&gop, AL_CODEC_HEVC, 0, 60, 34);
		gop.pOps->pfnSetParam(&gop, &ch.tGopParam, AL_CODEC_HEVC);
		// With a constant QP the picture's QP follows iInitialQP, which makes a parameter change
		// visible.
		ASSERT_TRUE(
		        AL_RateCtrl_Init(&rc, AL_GetDefaultAllocator(), AL_RC_MODE_CONST_QP, 0));
		rc.pOps->pfnSetResolution(&rc, 1920, 1080);
		rc.pOps->pfnSetParam(&rc, &ch.tRCParam, &ch.tGopParam);
		AL_GmvRing_Init(&ring);
	}
	void TearDown() override
	{
		AL_RateCtrl_Deinit(&rc);
		AL_GopMngr_Deinit(&gop);
	}
	// Calling this again without code() in between returns the same picture.
	TPictureInfoExt next()
	{
		TPictureInfoExt pict;
		gop.pOps->pfnGetNextPicture(&gop, &pict);
		return pict;
	}
	void code(TPictureInfoExt &pict) { gop.pOps->pfnCommitPicture(&gop, &pict); }

	TEncChanParam ch{};
	TGopMngr gop{};
	TRateCtrl rc{};
	TGmvRing ring{};
	TDeblockOffsets saved{};
};

TEST_F(ChannelChanges, ParameterChangeAndMotionHintTogether)
{
	TEncRequestInfo req{};
	req.uFlags = AL_REQ_PARAM_CHANGE | AL_REQ_GLOBAL_MOTION;
	req.RCParam = ch.tRCParam;
	req.RCParam.iInitialQP = 20;
	req.GopParam = gop_param(2, 3, 0);
	req.uGmPicNum = 4;
	req.iGmX = 12;
	AL_ChannelMngr_ApplyParamChange(&rc, &gop, &ch, &req);
	AL_ChannelMngr_ApplyGlobalMotion(&ring, &req);
	EXPECT_EQ(ch.tRCParam.iInitialQP, 20);
	EXPECT_EQ(ch.tGopParam.uGopLength, 3);
	EXPECT_EQ(ring.tEntries[0].iPicNum, 4);
	EXPECT_EQ(ring.tEntries[0].iX, 12);
	// The rate control took the new QP and the GOP manager the new I period.
	TPictureInfoExt pict = next();
	uint8_t iQp = 0;
	rc.pOps->pfnGetPictureQP(&rc, &pict, &iQp);
	EXPECT_EQ(iQp, 20);
	std::vector<int32_t> types;
	for (int n = 0; n < 4; n++) {
		pict = next();
		types.push_back(pict.tInfo.eType);
		code(pict);
	}
	EXPECT_EQ(types, (std::vector<int32_t>{AL_PICT_TYPE_I, AL_PICT_TYPE_P, AL_PICT_TYPE_P,
	                                       AL_PICT_TYPE_I}));
}

TEST_F(ChannelChanges, RequestsWithoutTheirBitChangeNothing)
{
	// Values are filled in but uFlags stays 0, so each apply call has to test its own bit before
	// it touches a member.
	TEncRequestInfo req{};
	req.RCParam.iInitialQP = 20;
	req.iQP = 10;
	req.iBetaOffset = 3;
	req.uGmPicNum = 1;
	TEncChanParam before = ch;
	TPictureInfoExt frame{};
	AL_ChannelMngr_ApplyParamChange(&rc, &gop, &ch, &req);
	AL_ChannelMngr_ApplyGopEvents(&gop, &req, 0);
	AL_ChannelMngr_ApplyGlobalMotion(&ring, &req);
	AL_ChannelMngr_ApplyPictureRequest(&gop, &saved, &req, &frame);
	EXPECT_EQ(ch.tRCParam.iInitialQP, before.tRCParam.iInitialQP);
	EXPECT_EQ(ring.tEntries[0].iPicNum, -1);
	EXPECT_EQ(frame.bForceQp, 0);
	EXPECT_EQ(saved.iBetaOffset, 0);
}

TEST_F(ChannelChanges, PictureRequests)
{
	TPictureInfoExt frame{};
	TEncRequestInfo req{};
	req.uFlags = AL_REQ_SET_QP | AL_REQ_LOOP_FILTER_OFFSETS;
	// The low eight bits are kept: 0x11E is forced as 0x1E, which is 30.
	req.iQP = 0x11E;
	req.iBetaOffset = -2;
	req.iTcOffset = 1;
	AL_ChannelMngr_ApplyPictureRequest(&gop, &saved, &req, &frame);
	// Without the QP bit, this second request must leave the QP forced by the first one in place.
	req.uFlags = AL_REQ_LOOP_FILTER_OFFSETS;
	req.iBetaOffset = 4;
	req.iTcOffset = -3;
	AL_ChannelMngr_ApplyPictureRequest(&gop, &saved, &req, &frame);
	EXPECT_EQ(frame.bForceQp, 1);
	EXPECT_EQ(frame.uForcedQp, 0x1E);
	EXPECT_EQ(saved.iBetaOffset, 4) << "the second pair";
	EXPECT_EQ(saved.iTcOffset, -3);

	// 0x80 with the chosen picture: the next source becomes an I picture.
	TPictureInfoExt pict = next();
	code(pict);
	pict = next();
	ASSERT_EQ(pict.tInfo.uSrcOrder, 1u);
	req.uFlags = AL_REQ_GOP_EVENT;
	AL_ChannelMngr_ApplyPictureRequest(&gop, &saved, &req, &pict);
	EXPECT_EQ(next().tInfo.eType, AL_PICT_TYPE_P);
	code(pict);
	EXPECT_EQ(next().tInfo.eType, AL_PICT_TYPE_I);
}

TEST_F(ChannelChanges, GopEventsCountFromTheReadySources)
{
	TPictureInfoExt pict = next();
	code(pict);
	// Two sources are ready when the one with the request is taken: the IDR picture comes after
	// them, and an I picture one further.
	TEncRequestInfo req{};
	req.uFlags = AL_REQ_RESTART_GOP;
	AL_ChannelMngr_ApplyGopEvents(&gop, &req, 2);
	req.uFlags = AL_REQ_GOP_EVENT_AHEAD;
	req.iValue = 1;
	AL_ChannelMngr_ApplyGopEvents(&gop, &req, 2);
	std::vector<uint32_t> flags;
	for (int n = 0; n < 4; n++) {
		pict = next();
		flags.push_back(pict.tInfo.uFlags & AL_PICT_INFO_IS_IDR ? 'D'
		                : pict.tInfo.eType == AL_PICT_TYPE_I    ? 'I'
		                                                        : 'P');
		code(pict);
	}
	EXPECT_EQ(flags, (std::vector<uint32_t>{'P', 'P', 'D', 'I'}));
}

} // namespace
} // namespace alcodec::test
