// The GOP manager of the default pattern: the picture types and coding order of each setting and
// request, and long runs whose decisions a decoder's reference rules accept.
#include <gtest/gtest.h>

#include <random>

#include "src/vov/video/alcodec/lib_common_enc/enc_utils.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "tests/vov/video/alcodec/support/counting_allocator.h"
#include "tests/vov/video/alcodec/support/gop_driver.h"

namespace alcodec::test {
namespace {

constexpr uint32_t kDefault = 2;
constexpr uint32_t kTwoRefs = 3;
constexpr uint32_t kLowDelayB = 9;
constexpr uint32_t kFixed = 16;
// Of the six modes only 4 and 5 have bit 2 set, and LongRunsWithRequestsPassTheModel tests that
// bit to choose its B counts.
constexpr uint32_t kPyramidal = 4;
constexpr uint32_t kPyramidalLowDelay = 5;

TEncRequestInfo request(uint32_t uFlags, int32_t iValue = 0)
{
	TEncRequestInfo req{};
	req.uFlags = uFlags;
	req.iValue = iValue;
	return req;
}

// The expected string lists pictures in coding order, each as its type and its source number, with
// D for an IDR picture. In D0 P3 B1 B2, source 3 is coded before sources 1 and 2, which refer to
// it. Requests are keyed by source number.
struct OrderCase {
	const char *name;
	TGopParam gop;
	uint32_t uNumSources;
	std::map<uint32_t, TEncRequestInfo> requests;
	const char *expected;
};

// In the default mode a B picture needs a later reference, so whatever cuts a mini-GOP short turns
// its last remaining source into a P picture. A restart at source 2 cancels the planned P3: source
// 1 is coded as P1, then D2 starts over. That run closes with P7 B6 because source 8 never comes.
TEST(GopMngr, CodingOrderOfEachSettingAndRequest)
{
	// clang-format off
	const OrderCase cases[] = {
	        {"P pictures only", gop_param(kDefault, 30, 0), 6, {}, "D0 P1 P2 P3 P4 P5"},
	        {"two B pictures, the last mini-GOP cut by the end", gop_param(kDefault, 30, 2), 8, {}, "D0 P3 B1 B2 P6 B4 B5 P7"},
	        {"at most four B pictures", gop_param(kDefault, 30, 7), 7, {}, "D0 P5 B1 B2 B3 B4 P6"},
	        {"I period", gop_param(kDefault, 4, 0), 9, {}, "D0 P1 P2 P3 I4 P5 P6 P7 I8"},
	        {"no B picture across an I picture", gop_param(kDefault, 4, 2), 10, {}, "D0 P3 B1 B2 I4 P7 B5 B6 I8 P9"},
	        {"IDR period", gop_param(kDefault, 30, 0, 3), 7, {}, "D0 P1 P2 D3 P4 P5 D6"},
	        {"all IDR", gop_param(kDefault, 30, 0, 1), 3, {}, "D0 D1 D2"},
	        {"all IDR at IDR period 0", gop_param(kDefault, 30, 2, 0), 3, {}, "D0 D1 D2"},
	        {"all intra", gop_param(kDefault, 1, 0), 3, {}, "D0 I1 I2"},
	        {"low-delay B: no I period", gop_param(kLowDelayB, 2, 0), 5, {}, "D0 P1 B2 B3 B4"},
	        {"fixed pattern", gop_param(kFixed, 30, 1), 5, {}, "D0 P2 B1 P4 B3"},
	        {"restart at a source", gop_param(kDefault, 30, 0), 8, {{5, request(AL_REQ_RESTART_GOP)}}, "D0 P1 P2 P3 P4 D5 P6 P7"},
	        {"restart at the first B picture of a mini-GOP", gop_param(kDefault, 30, 2), 8, {{4, request(AL_REQ_RESTART_GOP)}}, "D0 P3 B1 B2 D4 P7 B5 B6"},
	        {"restart inside a planned mini-GOP", gop_param(kDefault, 30, 2), 8, {{2, request(AL_REQ_RESTART_GOP)}}, "D0 P1 D2 P5 B3 B4 P7 B6"},
	        {"I picture three sources ahead", gop_param(kDefault, 30, 0), 8, {{2, request(AL_REQ_GOP_EVENT_AHEAD, 3)}}, "D0 P1 P2 P3 P4 I5 P6 P7"},
	        {"I picture at the request's own source", gop_param(kDefault, 30, 2), 8, {{5, request(AL_REQ_GOP_EVENT_AHEAD, 0)}}, "D0 P3 B1 B2 P4 I5 P7 B6"},
	        {"I picture after the chosen one", gop_param(kDefault, 30, 0), 8, {{3, request(AL_REQ_GOP_EVENT)}}, "D0 P1 P2 P3 I4 P5 P6 P7"},
	        {"I picture after a chosen P picture of a mini-GOP",
	         gop_param(kDefault, 30, 2),
	         8,
	         {{3, request(AL_REQ_GOP_EVENT)}},
	         "D0 P3 B1 B2 I4 P7 B5 B6"},
	        {"pyramid of 3", gop_param(kPyramidal, 30, 3), 9, {}, "D0 P4 B2 B1 B3 P8 B6 B5 B7"},
	        {"pyramid of 7, coded depth-first", gop_param(kPyramidal, 30, 7), 9, {}, "D0 P8 B4 B2 B1 B3 B6 B5 B7"},
	        {"pyramid of 5", gop_param(kPyramidal, 30, 5), 7, {}, "D0 P6 B3 B1 B2 B4 B5"},
	        {"pyramid cut by an I picture", gop_param(kPyramidal, 6, 7), 8, {}, "D0 P5 B2 B1 B3 B4 I6 P7"},
	};
	// clang-format on
	for (const OrderCase &c : cases) {
		GopSetup setup{AL_CODEC_AVC, c.gop, c.uNumSources, c.requests, {}, {}};
		GopRun run = run_gop(setup);
		// The string pins the order, while check_run() judges the same run by reference rules and
		// returns an empty string when it finds nothing wrong. EXPECT keeps the loop going, so
		// each failing case is named.
		EXPECT_EQ(coding_order(run), c.expected) << c.name;
		EXPECT_EQ(check_run(setup, run), "") << c.name;
	}
}

TEST(GopMngr, PictureRecords)
{
	GopSetup setup{AL_CODEC_AVC, gop_param(kDefault, 30, 2), 7, {}, {}, {}};
	GopRun run = run_gop(setup);
	ASSERT_EQ(coding_order(run), "D0 P3 B1 B2 P6 B4 B5");
	// POC counts two per source, so source 3 has POC 6. iFrameNum rises only after a reference
	// picture: P3 has 1, then B1, B2 and P6 all have 2. The output delay is iPOC + 2 - 2 * n at
	// coding position n: P3 gives 6 + 2 - 2 = 6 and B1 gives 2 + 2 - 4 = 0.
	struct Expected {
		uint32_t uFlags;
		int32_t iPOC;
		int32_t iFrameNum;
		uint32_t uDpbOutputDelay;
		int32_t iL0;
		int32_t iL1;
	};
	// Output two field periods after coding, one picture later when B pictures reorder.
	const Expected expected[] = {
	        {3, 0, 0, 2, kNoRef, kNoRef}, {2, 6, 1, 6, 0, kNoRef},  {0, 2, 2, 0, 0, 6},
	        {0, 4, 2, 0, 0, 6},           {2, 12, 2, 6, 6, kNoRef}, {0, 8, 3, 0, 6, 12},
	        {0, 10, 3, 0, 6, 12},
	};
	for (size_t n = 0; n < run.coded.size(); n++) {
		const CodedPicture &c = run.coded[n];
		SCOPED_TRACE(n);
		EXPECT_EQ(c.pict.tInfo.uFlags, expected[n].uFlags);
		EXPECT_EQ(c.pict.tInfo.iPOC, expected[n].iPOC);
		EXPECT_EQ(c.pict.tInfo.iFrameNum, expected[n].iFrameNum);
		EXPECT_EQ(c.pict.uDpbOutputDelay, expected[n].uDpbOutputDelay);
		EXPECT_EQ(c.pict.uSpsRpsIdx, 255);
		const TRefPicEntry *e = c.refs.RefPic;
		EXPECT_EQ(e[0].eRefMode == AL_REF_MODE_NONE ? kNoRef : e[0].iPOC, expected[n].iL0);
		EXPECT_EQ(e[1].eRefMode == AL_REF_MODE_NONE ? kNoRef : e[1].iPOC, expected[n].iL1);
	}
}

TEST(GopMngr, GoldenPictureIsTheSecondReferenceOfPPictures)
{
	TGopParam gop = gop_param(kTwoRefs, 30, 0);
	gop.uFreqGoldenRef = 4;
	for (uint32_t uCodec : {AL_CODEC_AVC, AL_CODEC_HEVC}) {
		GopSetup setup{uCodec, gop, 40, {}, {}, {}};
		GopRun run = run_gop(setup);
		ASSERT_EQ(check_run(setup, run), "");
		// P6 refers to P5 and to the golden P4; P9 to P8, which is golden itself, only.
		EXPECT_EQ(run.coded[6].refs.RefPic[1].iPOC, 8);
		EXPECT_EQ(run.coded[9].refs.RefPic[1].eRefMode, AL_REF_MODE_NONE);
		EXPECT_EQ(run.uNumRef, 2);
	}
}

TGopParam long_term_gop(uint32_t eMode, uint8_t uNumB, uint32_t uFreqLT)
{
	TGopParam gop = gop_param(eMode, 30, uNumB);
	gop.bEnableLT = 1;
	gop.uFreqLT = uFreqLT;
	return gop;
}

int32_t wanted_poc(const TRefPicEntry &e)
{
	return e.eRefMode == AL_REF_MODE_NONE ? kNoRef : e.iPOC;
}

// The sources of the long-term pictures, and of the P pictures whose second reference is
// long-term, with that reference's POC.
struct LongTermUse {
	std::vector<uint32_t> marked;
	std::map<uint32_t, int32_t> used;
};

LongTermUse long_term_use(const GopRun &run)
{
	LongTermUse use;
	for (const CodedPicture &c : run.coded) {
		if (c.pict.tInfo.iLongTerm == 1)
			use.marked.push_back(c.pict.tInfo.uSrcOrder);
		// Only P pictures count as users, since in a B picture this entry holds its L1 reference.
		const TRefPicEntry &second = c.refs.RefPic[AL_REF_ENTRY_L1];
		if (c.pict.tInfo.eType == AL_PICT_TYPE_P &&
		    second.eRefMode == AL_REF_MODE_LONG_TERM)
			use.used[c.pict.tInfo.uSrcOrder] = second.iPOC;
	}
	return use;
}

// In used, a source maps to a POC, twice the source referred to: with AL_REQ_LONG_TERM_2 at source
// 5 and AL_REQ_LONG_TERM_4 at 9, the entry is {9, 10}. The period counts from the last marked
// picture. With two B pictures and a period of 4, source 6 is marked, 6 + 4 = 10 is a B picture,
// and so the next one marked is 11.
struct LongTermCase {
	const char *name;
	TGopParam gop;
	uint32_t uNumSources;
	std::map<uint32_t, TEncRequestInfo> requests;
	std::vector<uint32_t> marked;
	std::map<uint32_t, int32_t> used;
};

// Every I picture is the long-term reference, a request or the period moves it to the next
// reference, and the next P picture after a request refers to it; it is kept in between. The
// requests travel with the picture chosen.
TEST(GopMngr, LongTermReferences)
{
	// clang-format off
	const LongTermCase cases[] = {
	        {"I pictures", long_term_gop(kDefault, 0, 0), 12, {}, {0}, {}},
	        {"I period moves it", [] { TGopParam gop = long_term_gop(kDefault, 0, 0); gop.uGopLength = 5; return gop; }(), 12, {}, {0, 5, 10}, {}},
	        {"period", long_term_gop(kDefault, 0, 4), 12, {}, {0, 4, 8}, {}},
	        {"period with B pictures: the next reference", long_term_gop(kDefault, 2, 4), 12, {}, {0, 6, 11}, {}},
	        {"the replaced one stays while B pictures refer to it", long_term_gop(kDefault, 2, 3), 13, {}, {0, 6, 12}, {}},
	        {"requests",
	         long_term_gop(kDefault, 0, 0),
	         12,
	         {{3, request(AL_REQ_LONG_TERM_4)},
	          {5, request(AL_REQ_LONG_TERM_2)},
	          {9, request(AL_REQ_LONG_TERM_4)}},
	         {0, 5},
	         {{3, 0}, {9, 10}}},
	        {"requests with B pictures",
	         long_term_gop(kDefault, 2, 0),
	         13,
	         {{1, request(AL_REQ_LONG_TERM_2)}, {7, request(AL_REQ_LONG_TERM_4)}},
	         {0, 6},
	         {{12, 12}}},
	        {"low-delay B", long_term_gop(kLowDelayB, 0, 3), 8, {}, {0, 3, 6}, {}},
	        {"two references", long_term_gop(kTwoRefs, 0, 0), 8, {{4, request(AL_REQ_LONG_TERM_4)}}, {0}, {{2, 0}, {4, 0}}},
	};
	// clang-format on
	for (const LongTermCase &c : cases)
		for (uint32_t uCodec : {AL_CODEC_AVC, AL_CODEC_HEVC}) {
			SCOPED_TRACE(testing::Message() << c.name << ", codec " << uCodec);
			GopSetup setup{uCodec, c.gop, c.uNumSources, c.requests, {}, {}};
			GopRun run = run_gop(setup);
			ASSERT_EQ(check_run(setup, run), "") << coding_order(run);
			LongTermUse use = long_term_use(run);
			EXPECT_EQ(use.marked, c.marked);
			EXPECT_EQ(use.used, c.used);
			// Held from its coding to its replacement.
			for (size_t n = 1; n < run.coded.size(); n++) {
				const CodedPicture &coded = run.coded[n];
				// A long-term picture counts as held in any of these entries, even if the coded
				// picture does not refer to it. A picture that becomes the new long-term one is
				// let off, since the old one may leave with it.
				bool bHeld = false;
				for (int e : {0, 1, 3, 4, 5})
					bHeld |= coded.refs.RefPic[e].eRefMode ==
					         AL_REF_MODE_LONG_TERM;
				EXPECT_TRUE(bHeld || coded.pict.tInfo.iLongTerm == 1) << n;
			}
		}
}

// A HEVC long-term reference leaves once the POC distance reaches half the LSB range; an AVC one
// stays.
TEST(GopMngr, HevcLongTermLeavesBeforeItsPocIsAmbiguous)
{
	TGopParam gop = long_term_gop(kDefault, 0, 0);
	gop.uGopLength = 1000;
	std::map<uint32_t, TEncRequestInfo> requests = {{200, request(AL_REQ_LONG_TERM_4)},
	                                                {300, request(AL_REQ_LONG_TERM_4)}};
	for (uint32_t uCodec : {AL_CODEC_AVC, AL_CODEC_HEVC}) {
		GopSetup setup{uCodec, gop, 400, requests, {}, {}};
		GopRun run = run_gop(setup);
		ASSERT_EQ(check_run(setup, run), "") << uCodec;
		LongTermUse use = long_term_use(run);
		// Source 200 is at distance 400, which both codecs allow, and source 300 at 600. Picture
		// 256 is at 512, where HEVC must have dropped the reference already, so the request at 300
		// finds nothing to refer to.
		std::map<uint32_t, int32_t> expected = {{200, 0}};
		if (uCodec == AL_CODEC_AVC)
			expected[300] = 0;
		EXPECT_EQ(use.used, expected) << uCodec;
		EXPECT_EQ(wanted_poc(run.coded[256].refs.RefPic[AL_REF_ENTRY_KEEP]),
		          uCodec == AL_CODEC_AVC ? 0 : kNoRef);
	}
}

// The checks see a reference the DPB could not hold and a source coded twice.
TEST(GopMngr, ChecksCatchBrokenDecisions)
{
	TGopParam gop = gop_param(kTwoRefs, 30, 0);
	gop.uFreqGoldenRef = 4;
	GopSetup setup{AL_CODEC_AVC, gop, 12, {}, {}, {}};
	GopRun run = run_gop(setup);
	// The untouched run has to pass first; otherwise the failures below would not show that the
	// single change made to each copy was caught.
	ASSERT_EQ(check_run(setup, run), "");

	GopRun too_few = run;
	too_few.uNumRef = 1;
	EXPECT_NE(check_run(setup, too_few), "");
	GopRun twice = run;
	// This picture was source 3, so source 2 now appears twice and source 3 is missing.
	twice.coded[3].pict.tInfo.uSrcOrder = 2;
	EXPECT_NE(check_run(setup, twice), "");
}

TEST(GopMngr, EndOfStreamAtEveryMiniGopPosition)
{
	for (uint8_t uNumB = 0; uNumB <= 4; uNumB++)
		for (uint32_t uCodec : {AL_CODEC_AVC, AL_CODEC_HEVC})
			for (uint32_t n = 1; n <= 12; n++) {
				GopSetup setup{uCodec, gop_param(kDefault, 5, uNumB), n, {}, {},
				               {}};
				GopRun run = run_gop(setup);
				EXPECT_EQ(check_run(setup, run), "")
				        << int(uNumB) << " B, " << n << " sources";
				// The last coded picture never waits for a P picture after it.
				ASSERT_FALSE(run.coded.empty());
			}
}

TEST(GopMngr, ReferencesDeclaredCoverWhatIsKept)
{
	for (uint32_t uCodec : {AL_CODEC_AVC, AL_CODEC_HEVC})
		for (uint32_t eMode :
		     {kDefault, kTwoRefs, kLowDelayB, kFixed, kPyramidal, kPyramidalLowDelay})
			for (uint8_t uNumB : {0, 1, 3, 4, 7, 15})
				for (uint16_t uLength : {1, 2, 30})
					for (uint8_t bLongTerm : {0, 1}) {
						TEncSettings settings;
						AL_Settings_SetDefaults(&settings);
						TEncChanParam &ch = settings.tChParam[0];
						// The profile has to name the codec that drives the run, because
						// AL_GetNumRefFrames() is given only the channel. It is set after the
						// defaults, which would overwrite it.
						ch.eProfile = uCodec == AL_CODEC_AVC
						                      ? AL_PROFILE_AVC_HIGH
						                      : AL_PROFILE_HEVC_MAIN;
						ch.tGopParam = gop_param(eMode, uLength, uNumB);
						ch.tGopParam.bEnableLT = bLongTerm;
						ch.tGopParam.uFreqLT = bLongTerm ? 7 : 0;
						GopSetup setup{uCodec, ch.tGopParam, 100,
						               {},     {},           {}};
						GopRun run = run_gop(setup);
						SCOPED_TRACE(testing::Message()
						             << uCodec << " mode " << eMode << ", "
						             << int(uNumB) << " B, length "
						             << uLength << ", long-term "
						             << int(bLongTerm));
						EXPECT_EQ(check_run(setup, run), "");
						EXPECT_GE(run.uNumRef, 1);
						// uNumRef is what the run needed and AL_GetNumRefFrames() what the
						// settings declare. A declared count below the need would give a decoder
						// too small a DPB.
						EXPECT_LE(run.uNumRef, AL_GetNumRefFrames(&ch));
					}
}

// Random settings and requests over 1000 pictures: every source once, and a decoder's rules agree
// with every list and marking.
TEST(GopMngr, LongRunsWithRequestsPassTheModel)
{
	std::mt19937 rng(45);
	auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
	const uint32_t modes[] = {kDefault, kTwoRefs,   kLowDelayB,
	                          kFixed,   kPyramidal, kPyramidalLowDelay};
	const uint8_t pyramids[] = {3, 5, 7, 15};
	for (int iRun = 0; iRun < 32; iRun++) {
		GopSetup setup;
		setup.uCodec = iRun % 2 ? AL_CODEC_HEVC : AL_CODEC_AVC;
		const uint16_t lengths[] = {1, 2, 30, uint16_t(pick(3, 60))};
		uint32_t eMode = modes[pick(0, 5)];
		// Pyramidal modes get one of the listed pyramid sizes, the others 0 to 4 B pictures. The
		// IDR period is unlimited in about two runs out of three; otherwise it is 0 to 90, where 0
		// and 1 make every picture an IDR.
		uint8_t uNumB = eMode & kPyramidal ? pyramids[pick(0, 3)] : uint8_t(pick(0, 4));
		setup.gop = gop_param(eMode, lengths[pick(0, 3)], uNumB,
		                      pick(0, 2) ? 0x7FFFFFFF : uint32_t(pick(0, 90)));
		// A factor of 0 switches the golden picture off in about half of the runs and leaves the
		// periods 1 to 8 equally likely in the rest.
		setup.gop.uFreqGoldenRef = uint8_t(pick(0, 1) * pick(1, 8));
		setup.gop.bEnableLT = uint8_t(pick(0, 1));
		setup.gop.uFreqLT = setup.gop.bEnableLT ? uint32_t(pick(0, 1) * pick(1, 300)) : 0;
		setup.uNumSources = 1000;
		for (int r = pick(0, 30); r > 0; r--) {
			const uint32_t flags[] = {AL_REQ_RESTART_GOP, AL_REQ_GOP_EVENT_AHEAD,
			                          AL_REQ_GOP_EVENT, AL_REQ_LONG_TERM_2,
			                          AL_REQ_LONG_TERM_4};
			// A second request for the same source replaces the first, so a run may hold fewer
			// than were drawn.
			setup.requests[uint32_t(pick(0, 999))] =
			        request(flags[pick(0, 4)], pick(0, 5));
		}
		for (int r = pick(0, 3); r > 0; r--) {
			// Each change starts from the initial settings, not from the change before it. Its B
			// count goes up to 16, past the four B pictures the default mode uses and past every
			// pyramid size above.
			TGopParam change = setup.gop;
			change.uNumB = uint8_t(pick(0, 16));
			change.uGopLength = uint16_t(pick(1, 40));
			change.uFreqIDR = pick(0, 1) ? 0x7FFFFFFF : uint32_t(pick(2, 90));
			setup.changes[uint32_t(pick(0, 999))] = change;
		}
		GopRun run = run_gop(setup);
		EXPECT_EQ(check_run(setup, run), "")
		        << "run " << iRun << ": mode " << setup.gop.eMode << ", length "
		        << setup.gop.uGopLength << ", " << int(setup.gop.uNumB) << " B, IDR "
		        << setup.gop.uFreqIDR << ", golden " << int(setup.gop.uFreqGoldenRef)
		        << ", long-term " << int(setup.gop.bEnableLT) << "/" << setup.gop.uFreqLT;
	}
}

TEST(GopMngr, FactoryRefusesUnknownModesAndFreesItsMemory)
{
	alcodec_test::CountingAllocator allocator;
	TGopMngr gm;
	EXPECT_FALSE(AL_GopMngr_Init(&gm, allocator.allocator(), 0, 0));
	EXPECT_FALSE(AL_GopMngr_Init(&gm, allocator.allocator(), 1, 0));
	// Neither refused mode may leave memory allocated, and AL_GopMngr_Deinit() is not called after
	// a failed init.
	EXPECT_EQ(allocator.live(), 0u);
	allocator.refuse_allocations(true);
	EXPECT_FALSE(AL_GopMngr_Init(&gm, allocator.allocator(), kDefault, 0));
	allocator.refuse_allocations(false);
	ASSERT_TRUE(AL_GopMngr_Init(&gm, allocator.allocator(), kDefault, 0));
	// Exactly one allocation is live; memory left behind by the refused attempt just before would
	// be counted here too.
	EXPECT_EQ(allocator.live(), 1u);
	AL_GopMngr_Deinit(&gm);
	EXPECT_EQ(allocator.live(), 0u);
	EXPECT_EQ(allocator.wrong_frees(), 0);
}

} // namespace
} // namespace alcodec::test
