// The GOP manager of the default pattern: the picture types and coding order of each setting and
// request, and long runs whose decisions a decoder's reference rules accept.
#include <gtest/gtest.h>

#include <random>

#include "counting_allocator.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_utils.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "tests/vov/video/alcodec/gop_driver.h"

namespace alcodec::test {
namespace {

// Runs the GOP manager over a GopSetup (codec, GOP parameters, number of sources, requests and
// parameter changes by source number) and judges the GopRun that run_gop returns. Short runs are
// compared with coding orders and picture records written out by hand; swept and random runs rely
// on check_run, whose empty string means that it found no error. One test damages a good run on
// purpose, so that a check_run that accepts everything would be noticed. The last test calls the
// factory directly with a counting allocator, to follow its memory through refusal, failure and
// release.
constexpr uint32_t kDefault = 2;
constexpr uint32_t kTwoRefs = 3;
constexpr uint32_t kLowDelayB = 9;
constexpr uint32_t kFixed = 16;
constexpr uint32_t kPyramidal = 4;
constexpr uint32_t kPyramidalLowDelay = 5;

TEncRequestInfo request(uint32_t uFlags, int32_t iValue = 0)
{
	TEncRequestInfo req{};
	req.uFlags = uFlags;
	req.iValue = iValue;
	return req;
}

// The requests are keyed by the source at which they are given. In the expected string the
// pictures stand in coding order, each as its type (D is an IDR picture) and its source number, so
// "D0 P3 B1 B2" codes source 3 before the two B pictures that are shown ahead of it.
struct OrderCase {
	const char *name;
	TGopParam gop;
	uint32_t uNumSources;
	std::map<uint32_t, TEncRequestInfo> requests;
	const char *expected;
};

TEST(GopMngr, CodingOrderOfEachSettingAndRequest)
{
	const OrderCase cases[] = {
	        {"P pictures only", gop_param(kDefault, 30, 0), 6, {}, "D0 P1 P2 P3 P4 P5"},
	        {"two B pictures, the last mini-GOP cut by the end",
	         gop_param(kDefault, 30, 2),
	         8,
	         {},
	         "D0 P3 B1 B2 P6 B4 B5 P7"},
	        {"at most four B pictures",
	         gop_param(kDefault, 30, 7),
	         7,
	         {},
	         "D0 P5 B1 B2 B3 B4 P6"},
	        {"I period", gop_param(kDefault, 4, 0), 9, {}, "D0 P1 P2 P3 I4 P5 P6 P7 I8"},
	        {"no B picture across an I picture",
	         gop_param(kDefault, 4, 2),
	         10,
	         {},
	         "D0 P3 B1 B2 I4 P7 B5 B6 I8 P9"},
	        {"IDR period", gop_param(kDefault, 30, 0, 3), 7, {}, "D0 P1 P2 D3 P4 P5 D6"},
	        {"all IDR", gop_param(kDefault, 30, 0, 1), 3, {}, "D0 D1 D2"},
	        {"all IDR at IDR period 0", gop_param(kDefault, 30, 2, 0), 3, {}, "D0 D1 D2"},
	        {"all intra", gop_param(kDefault, 1, 0), 3, {}, "D0 I1 I2"},
	        {"low-delay B: no I period", gop_param(kLowDelayB, 2, 0), 5, {}, "D0 P1 B2 B3 B4"},
	        {"fixed pattern", gop_param(kFixed, 30, 1), 5, {}, "D0 P2 B1 P4 B3"},
	        {"restart at a source",
	         gop_param(kDefault, 30, 0),
	         8,
	         {{5, request(AL_REQ_RESTART_GOP)}},
	         "D0 P1 P2 P3 P4 D5 P6 P7"},
	        {"restart at the first B picture of a mini-GOP",
	         gop_param(kDefault, 30, 2),
	         8,
	         {{4, request(AL_REQ_RESTART_GOP)}},
	         "D0 P3 B1 B2 D4 P7 B5 B6"},
	        {"restart inside a planned mini-GOP",
	         gop_param(kDefault, 30, 2),
	         8,
	         {{2, request(AL_REQ_RESTART_GOP)}},
	         "D0 P1 D2 P5 B3 B4 P7 B6"},
	        {"I picture three sources ahead",
	         gop_param(kDefault, 30, 0),
	         8,
	         {{2, request(AL_REQ_GOP_EVENT_AHEAD, 3)}},
	         "D0 P1 P2 P3 P4 I5 P6 P7"},
	        {"I picture at the request's own source",
	         gop_param(kDefault, 30, 2),
	         8,
	         {{5, request(AL_REQ_GOP_EVENT_AHEAD, 0)}},
	         "D0 P3 B1 B2 P4 I5 P7 B6"},
	        {"I picture after the chosen one",
	         gop_param(kDefault, 30, 0),
	         8,
	         {{3, request(AL_REQ_GOP_EVENT)}},
	         "D0 P1 P2 P3 I4 P5 P6 P7"},
	        {"I picture after a chosen P picture of a mini-GOP",
	         gop_param(kDefault, 30, 2),
	         8,
	         {{3, request(AL_REQ_GOP_EVENT)}},
	         "D0 P3 B1 B2 I4 P7 B5 B6"},
	        {"pyramid of 3", gop_param(kPyramidal, 30, 3), 9, {}, "D0 P4 B2 B1 B3 P8 B6 B5 B7"},
	        {"pyramid of 7, coded depth-first",
	         gop_param(kPyramidal, 30, 7),
	         9,
	         {},
	         "D0 P8 B4 B2 B1 B3 B6 B5 B7"},
	        {"pyramid of 5", gop_param(kPyramidal, 30, 5), 7, {}, "D0 P6 B3 B1 B2 B4 B5"},
	        {"pyramid cut by an I picture",
	         gop_param(kPyramidal, 6, 7),
	         8,
	         {},
	         "D0 P5 B2 B1 B3 B4 I6 P7"},
	};
	for (const OrderCase &c : cases) {
		GopSetup setup{AL_CODEC_AVC, c.gop, c.uNumSources, c.requests, {}};
		GopRun run = run_gop(setup);
		EXPECT_EQ(coding_order(run), c.expected) << c.name;
		EXPECT_EQ(check_run(setup, run), "") << c.name;
	}
}

TEST(GopMngr, PictureRecords)
{
	GopSetup setup{AL_CODEC_AVC, gop_param(kDefault, 30, 2), 7, {}, {}};
	GopRun run = run_gop(setup);
	// Stops the test on any other order, because the loop below indexes the seven expected rows by
	// coding position.
	ASSERT_EQ(coding_order(run), "D0 P3 B1 B2 P6 B4 B5");
	struct Expected {
		uint32_t uFlags;
		// Counts two per source, so P3 has 6 and B1 has 2.
		int32_t iPOC;
		// Goes up only after a picture that is used for reference: B1, B2 and P6 share 2, and B4
		// after P6 has 3.
		int32_t iFrameNum;
		// Twice the coding position plus this delay equals the POC plus 2. P3 at position 1 gives
		// 2 + 6 = 6 + 2, and B1 at position 2 gives 4 + 0 = 2 + 2.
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
		// An unused entry is reported as kNoRef whatever POC it holds, so P pictures can be
		// checked for having no second reference.
		EXPECT_EQ(e[0].eRefMode == AL_REF_MODE_NONE ? kNoRef : e[0].iPOC, expected[n].iL0);
		EXPECT_EQ(e[1].eRefMode == AL_REF_MODE_NONE ? kNoRef : e[1].iPOC, expected[n].iL1);
	}
}

TEST(GopMngr, GoldenPictureIsTheSecondReferenceOfPPictures)
{
	TGopParam gop = gop_param(kTwoRefs, 30, 0);
	// Sources 4 and 8 become golden. Without B pictures the coding position equals the source
	// number, so coded[6] is P6, and the golden P4 shows up with POC 8.
	gop.uFreqGoldenRef = 4;
	for (uint32_t uCodec : {AL_CODEC_AVC, AL_CODEC_HEVC}) {
		GopSetup setup{uCodec, gop, 40, {}, {}};
		GopRun run = run_gop(setup);
		ASSERT_EQ(check_run(setup, run), "");
		// P6 refers to P5 and to the golden P4; P9 to P8, which is golden itself, only.
		EXPECT_EQ(run.coded[6].refs.RefPic[1].iPOC, 8);
		EXPECT_EQ(run.coded[9].refs.RefPic[1].eRefMode, AL_REF_MODE_NONE);
		EXPECT_EQ(run.uNumRef, 2);
	}
}

// The checks see a reference the DPB could not hold and a source coded twice.
TEST(GopMngr, ChecksCatchBrokenDecisions)
{
	TGopParam gop = gop_param(kTwoRefs, 30, 0);
	gop.uFreqGoldenRef = 4;
	GopSetup setup{AL_CODEC_AVC, gop, 12, {}, {}};
	GopRun run = run_gop(setup);
	// The untouched run must pass first; otherwise the failures below would not prove that the
	// damage was seen.
	ASSERT_EQ(check_run(setup, run), "");

	GopRun too_few = run;
	too_few.uNumRef = 1;
	EXPECT_NE(check_run(setup, too_few), "");
	GopRun twice = run;
	// Source 3 now claims to be source 2, so 2 appears twice and 3 is missing.
	twice.coded[3].pict.tInfo.uSrcOrder = 2;
	EXPECT_NE(check_run(setup, twice), "");
}

TEST(GopMngr, EndOfStreamAtEveryMiniGopPosition)
{
	for (uint8_t uNumB = 0; uNumB <= 4; uNumB++)
		for (uint32_t uCodec : {AL_CODEC_AVC, AL_CODEC_HEVC})
			for (uint32_t n = 1; n <= 12; n++) {
				GopSetup setup{uCodec, gop_param(kDefault, 5, uNumB), n, {}, {}};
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
				for (uint16_t uLength : {1, 2, 30}) {
					// Fresh settings for each combination. The same GOP parameters go to the run
					// and to AL_GetNumRefFrames, which learns the codec from the profile.
					TEncSettings settings;
					AL_Settings_SetDefaults(&settings);
					TEncChanParam &ch = settings.tChParam[0];
					ch.eProfile = uCodec == AL_CODEC_AVC ? AL_PROFILE_AVC_HIGH
					                                     : AL_PROFILE_HEVC_MAIN;
					ch.tGopParam = gop_param(eMode, uLength, uNumB);
					GopSetup setup{uCodec, ch.tGopParam, 100, {}, {}};
					GopRun run = run_gop(setup);
					SCOPED_TRACE(testing::Message()
					             << uCodec << " mode " << eMode << ", "
					             << int(uNumB) << " B, length " << uLength);
					EXPECT_EQ(check_run(setup, run), "");
					// Holds even for length 1, where no picture needs a reference.
					EXPECT_GE(run.uNumRef, 1);
					// The settings may declare more frames than the manager keeps, but not fewer,
					// or a decoder would drop a picture that is still referred to.
					EXPECT_LE(run.uNumRef, AL_GetNumRefFrames(&ch));
				}
}

// Random settings and requests over 1000 pictures: every source once, and a decoder's rules agree
// with every list and marking.
TEST(GopMngr, LongRunsWithRequestsPassTheModel)
{
	// A fixed seed repeats the same draws on each execution. An added or removed draw shifts all
	// the later ones, and so changes the runs that follow.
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
		// The bit of kPyramidal is also set in kPyramidalLowDelay and in none of the other modes,
		// so both pyramids get one of the sizes above.
		uint8_t uNumB = eMode & kPyramidal ? pyramids[pick(0, 3)] : uint8_t(pick(0, 4));
		// About two runs in three get a period far beyond the 1000 sources; the others draw 0 to
		// 90, where 0 and 1 make all pictures IDR.
		setup.gop = gop_param(eMode, lengths[pick(0, 3)], uNumB,
		                      pick(0, 2) ? 0x7FFFFFFF : uint32_t(pick(0, 90)));
		// Zero in about half of the runs, otherwise 1 to 8.
		setup.gop.uFreqGoldenRef = uint8_t(pick(0, 1) * pick(1, 8));
		setup.uNumSources = 1000;
		for (int r = pick(0, 30); r > 0; r--) {
			const uint32_t flags[] = {AL_REQ_RESTART_GOP, AL_REQ_GOP_EVENT_AHEAD,
			                          AL_REQ_GOP_EVENT};
			// A second request drawn for the same source replaces the first, so a run can have
			// fewer requests than r counted.
			setup.requests[uint32_t(pick(0, 999))] =
			        request(flags[pick(0, 2)], pick(0, 5));
		}
		for (int r = pick(0, 3); r > 0; r--) {
			// Each change starts from the run's first parameters, not from an earlier change, and
			// keeps their mode and golden frequency.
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
		        << setup.gop.uFreqIDR << ", golden " << int(setup.gop.uFreqGoldenRef);
	}
}

TEST(GopMngr, FactoryRefusesUnknownModesAndFreesItsMemory)
{
	alcodec_test::CountingAllocator allocator;
	TGopMngr gm;
	EXPECT_FALSE(AL_GopMngr_Init(&gm, allocator.allocator(), 0, 0));
	EXPECT_FALSE(AL_GopMngr_Init(&gm, allocator.allocator(), 1, 0));
	EXPECT_EQ(allocator.live(), 0u);
	// With a known mode the only reason left to fail is the refused allocation.
	allocator.refuse_allocations(true);
	EXPECT_FALSE(AL_GopMngr_Init(&gm, allocator.allocator(), kDefault, 0));
	allocator.refuse_allocations(false);
	// The manager owns exactly one block from here until Deinit, which must return it to the same
	// allocator.
	ASSERT_TRUE(AL_GopMngr_Init(&gm, allocator.allocator(), kDefault, 0));
	EXPECT_EQ(allocator.live(), 1u);
	AL_GopMngr_Deinit(&gm);
	EXPECT_EQ(allocator.live(), 0u);
	EXPECT_EQ(allocator.wrong_frees(), 0);
}

} // namespace
} // namespace alcodec::test
