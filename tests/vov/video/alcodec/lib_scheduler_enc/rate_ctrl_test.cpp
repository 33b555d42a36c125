// The rate control: constant QP by picture type and request, and the bucket-driven modes held on
// the encoder's size model over flat, busy and cut scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/zvpu_stats.h"
#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/rate_ctrl.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/rate_model.h"
#include "tests/vov/video/alcodec/support/counting_allocator.h"
#include "tests/vov/video/alcodec/support/gop_driver.h"

namespace alcodec::test {
namespace {

constexpr uint32_t kConstQp = 0;
constexpr uint32_t kCbr = 1;
constexpr uint32_t kVbr = 2;
constexpr uint32_t kPluginQp = 63;

TRCParam rc_param(uint32_t eRCMode, uint32_t uBitRate, uint16_t uFrameRate)
{
	TRCParam rc;
	AL_Settings_SetDefaultRCParam(&rc);
	rc.eRCMode = eRCMode;
	rc.uTargetBitRate = uBitRate;
	rc.uMaxBitRate = uBitRate;
	rc.uFrameRate = uFrameRate;
	return rc;
}

// A rate control set up as the channel does at creation.
class RateCtrl {
public:
	RateCtrl(const TRCParam &rc, const TGopParam &gop, uint16_t uWidth, uint16_t uHeight)
	{
		ok = AL_RateCtrl_Init(&ctx, AL_GetDefaultAllocator(),
		                      AL_RateCtrl_GetMode(rc.eRCMode), 0);
		if (!ok)
			return;
		ctx.pOps->pfnSetResolution(&ctx, uWidth, uHeight);
		RtosLock lock(ctx.Mutex);
		ctx.pOps->pfnSetParam(&ctx, &rc, &gop);
	}
	~RateCtrl() { AL_RateCtrl_Deinit(&ctx); }

	int16_t qp(const TPictureInfoExt &pict)
	{
		uint8_t iQp = 0xFF;
		RtosLock lock(ctx.Mutex);
		ctx.pOps->pfnGetPictureQP(&ctx, &pict, &iQp);
		return iQp;
	}
	const RateModel &model() const { return *static_cast<const RateModel *>(ctx.pImpl); }

	TRateCtrl ctx{};
	bool ok = false;
};

TPictureInfoExt picture(int32_t eType, uint32_t uSrc)
{
	TPictureInfoExt pict{};
	pict.tInfo.eType = eType;
	pict.tInfo.uSrcOrder = uSrc;
	pict.tInfo.iPOC = int32_t(2 * uSrc);
	return pict;
}

TEST(RateCtrl, ModeTable)
{
	const std::pair<uint32_t, int8_t> rows[] = {
	        {0, AL_RC_MODE_CONST_QP},
	        {1, AL_RC_MODE_CBR},
	        {2, AL_RC_MODE_VBR},
	        {3, AL_RC_MODE_LOW_LATENCY},
	        {4, AL_RC_MODE_CAPPED_VBR},
	        {5, -1},
	        {8, AL_RC_MODE_CAPPED_QUALITY},
	        {63, AL_RC_MODE_PLUGIN_QP},
	        {64, -1},
	        {0xFFFFFFFF, -1},
	};
	for (auto [eRCMode, iMode] : rows)
		EXPECT_EQ(AL_RateCtrl_GetMode(eRCMode), iMode) << eRCMode;

	alcodec_test::CountingAllocator allocator;
	TRateCtrl ctx;
	EXPECT_FALSE(AL_RateCtrl_Init(&ctx, allocator.allocator(), -1, 0));
	allocator.refuse_allocations(true);
	EXPECT_FALSE(AL_RateCtrl_Init(&ctx, allocator.allocator(), AL_RC_MODE_CBR, 0));
	allocator.refuse_allocations(false);
	EXPECT_EQ(allocator.live(), 0u);
	ASSERT_TRUE(AL_RateCtrl_Init(&ctx, allocator.allocator(), AL_RC_MODE_CBR, 0));
	EXPECT_EQ(allocator.live(), 1u);
	AL_RateCtrl_Deinit(&ctx);
	EXPECT_EQ(allocator.live(), 0u);
	EXPECT_EQ(allocator.wrong_frees(), 0);
}

TEST(RateCtrl, ConstantQpByPictureType)
{
	struct Case {
		const char *name;
		int16_t iInitialQP, uIPDelta, uPBDelta, uPGoldenDelta;
		int8_t iTempDQP;
		int expected[4]; // I, P, B, golden P
	};
	const Case cases[] = {
	        {"deltas", 30, 2, 3, 4, 0, {30, 32, 35, 28}},
	        {"-1 deltas mean 0", 25, -1, -1, -1, 0, {25, 25, 25, 25}},
	        {"clamped to the bounds", 50, 4, 4, 0, 0, {50, 51, 51, 51}},
	        {"temporal offset above id 0", 30, 2, 3, 0, 5, {30, 37, 40, 37}},
	};
	for (const Case &c : cases) {
		TRCParam rc = rc_param(kConstQp, 1000000, 30);
		rc.iInitialQP = c.iInitialQP;
		rc.uIPDelta = c.uIPDelta;
		rc.uPBDelta = c.uPBDelta;
		rc.uPGoldenDelta = c.uPGoldenDelta;
		rc.bUseGoldenRef = 1;
		rc.uGoldenRefFrequency = 10;
		TGopParam gop = gop_param(2, 30, 2);
		gop.tempDQP[0] = c.iTempDQP;
		RateCtrl r(rc, gop, 640, 480);
		ASSERT_TRUE(r.ok);
		uint8_t uTempId = c.iTempDQP ? 1 : 0;
		TPictureInfoExt pics[4] = {picture(AL_PICT_TYPE_I, 0), picture(AL_PICT_TYPE_P, 3),
		                           picture(AL_PICT_TYPE_B, 1), picture(AL_PICT_TYPE_P, 10)};
		for (int i = 0; i < 4; i++) {
			if (i > 0)
				pics[i].uTempId = uTempId;
			EXPECT_EQ(r.qp(pics[i]), c.expected[i]) << c.name << ", picture " << i;
		}
	}
}

TEST(RateCtrl, BucketModesStartWithDefaultOffsets)
{
	for (uint32_t eRCMode : {kCbr, kVbr}) {
		TRCParam rc = rc_param(eRCMode, 1000000, 30);
		rc.iInitialQP = 30;
		RateCtrl r(rc, gop_param(2, 30, 2), 640, 480);
		EXPECT_EQ(r.qp(picture(AL_PICT_TYPE_I, 0)), 30) << eRCMode;
		EXPECT_EQ(r.qp(picture(AL_PICT_TYPE_P, 3)), 33) << eRCMode;
		EXPECT_EQ(r.qp(picture(AL_PICT_TYPE_B, 1)), 35) << eRCMode;
	}
}

TEST(RateCtrl, ForcedQpWinsAndModeFiveKeepsIt)
{
	for (uint32_t eRCMode : {kConstQp, kCbr, kPluginQp}) {
		TRCParam rc = rc_param(eRCMode, 1000000, 30);
		rc.iInitialQP = 30;
		rc.iMinQP = 10;
		rc.iMaxQP = 40;
		RateCtrl r(rc, gop_param(2, 30, 0), 640, 480);
		TPictureInfoExt forced = picture(AL_PICT_TYPE_P, 1);
		forced.bForceQp = 1;
		forced.uForcedQp = 22;
		EXPECT_EQ(r.qp(forced), 22);
		forced.uForcedQp = 60;
		EXPECT_EQ(r.qp(forced), 40) << "clamped";
		forced.uForcedQp = 5;
		EXPECT_EQ(r.qp(forced), 10) << "clamped";
		// Mode 5 is constant QP until a QP is forced, then keeps the last one.
		int16_t iNext = r.qp(picture(AL_PICT_TYPE_P, 2));
		if (eRCMode == kPluginQp) {
			EXPECT_EQ(iNext, 10);
		} else if (eRCMode == kConstQp) {
			EXPECT_EQ(iNext, 30);
		}
	}
}

TEST(RateCtrl, ParametersWithAZeroRateAreIgnoredAndAModeChangeTakes)
{
	TRCParam rc = rc_param(kConstQp, 1000000, 30);
	rc.iInitialQP = 30;
	RateCtrl r(rc, gop_param(2, 30, 0), 640, 480);
	for (int iField = 0; iField < 4; iField++) {
		TRCParam zero = rc_param(kConstQp, 1000000, 30);
		zero.iInitialQP = 20;
		uint32_t *pFields[] = {nullptr, nullptr, &zero.uTargetBitRate, &zero.uMaxBitRate};
		if (iField == 0)
			zero.uFrameRate = 0;
		else if (iField == 1)
			zero.uClkRatio = 0;
		else
			*pFields[iField] = 0;
		TGopParam gop = gop_param(2, 30, 0);
		r.ctx.pOps->pfnSetParam(&r.ctx, &zero, &gop);
		EXPECT_EQ(r.qp(picture(AL_PICT_TYPE_I, 0)), 30) << iField;
	}
	// The largest buffer at the largest rate still fits its bucket.
	TRCParam huge = rc_param(kCbr, 0xFFFFFFFF, 30);
	huge.uCPBSize = 0xFFFFFFFF;
	TGopParam gop = gop_param(2, 30, 0);
	r.ctx.pOps->pfnSetParam(&r.ctx, &huge, &gop);
	EXPECT_EQ(r.model().bucket_size(), int64_t(0xFFFFFFFFull * 0xFFFFFFFFull / 90000));
	// A mode of -1 keeps the mode, here the bucket-driven one, where a picture larger than the
	// bucket asks for a skip.
	int32_t iOut = 0;
	TPictureInfoExt p = picture(AL_PICT_TYPE_P, 1);
	TEncHwStatus status{};
	TRCParam unknown = rc_param(5, 1000, 30);
	unknown.uCPBSize = 90000;
	r.ctx.pOps->pfnSetParam(&r.ctx, &unknown, &gop);
	r.ctx.pOps->pfnCheckPicture(&r.ctx, &p, &status, 0xFFFFFFFF, &iOut);
	EXPECT_LT(iOut, 0);
}

struct Scene {
	const char *name;
	double dDetail;
	// A scene cut every this many pictures, 0 for none: the first P or B picture after it costs
	// what an intra picture does.
	uint32_t uCutEvery;
};

struct Played {
	// Bits of each picture, filler included, in coding order.
	std::vector<uint64_t> bits;
	std::vector<bool> cut;
	uint64_t uFillerBits = 0;
	int iSkips = 0;
	int iSkippedIntra = 0;
	int iSkipsWithoutUnderflow = 0;
	int64_t iLeastFullness = INT64_MAX;
	int64_t iMostFullness = INT64_MIN;
	int64_t iBucket = 0;
	// The first GOP rule the run broke, empty when none.
	std::string broken;
};

// Inter pictures cost a fraction of an intra one.
constexpr double kTypeFactor[3] = {0.12, 0.3, 1};
// A skipped picture: a slice header and skip runs.
constexpr uint32_t kSkipBits = 800;

// Rate control played at the end of each picture of the GOP loop, a picture it finds too large
// for the bucket turned into a skipped picture there; the run then passes the GOP model.
Played play_rate(const TRCParam &rc, const TGopParam &gop, uint16_t uWidth, uint16_t uHeight,
                 const Scene &scene, uint32_t uNumPictures)
{
	RateCtrl r(rc, gop, uWidth, uHeight);
	Played out;
	out.iBucket = r.model().bucket_size();
	uint64_t uRaw = uint64_t(uWidth) * uHeight * 3 / 2;
	plat::zvpu::SizeModel core{scene.dDetail, {kTypeFactor[0], kTypeFactor[1], kTypeFactor[2]}};
	uint32_t uLastCut = UINT32_MAX;
	GopSetup setup{AL_CODEC_HEVC, gop, uNumPictures, {}, {}, {}};
	setup.skip = [&](const TPictureInfoExt &chosen) {
		TPictureInfoExt pict = chosen;
		int16_t iQp = r.qp(pict);
		uint32_t uSrc = pict.tInfo.uSrcOrder;
		uint32_t uScene = scene.uCutEvery ? uSrc / scene.uCutEvery : 0;
		bool bCut = scene.uCutEvery && uScene != uLastCut && uSrc % scene.uCutEvery < 3;
		int iType = bCut ? AL_PICT_TYPE_I : pict.tInfo.eType;
		if (bCut)
			uLastCut = uScene;
		// Content varies a little from picture to picture.
		double dWobble = 1 + 0.1 * std::sin(uSrc * 0.7);
		uint32_t uBits = uint32_t(8 * core.bytes(uRaw, iQp, iType) * dWobble);
		TEncHwStatus status{};
		status.iMinQP = status.iMaxQP = iQp;
		RtosLock lock(r.ctx.Mutex);
		int32_t iOut = 0;
		r.ctx.pOps->pfnCheckPicture(&r.ctx, &pict, &status, uBits, &iOut);
		bool bSkipped = iOut < 0;
		if (bSkipped) {
			// Only a picture that would empty the decoder's buffer is skipped.
			out.iSkipsWithoutUnderflow += r.model().fullness() >= int64_t(uBits);
			out.iSkips++;
			out.iSkippedIntra += pict.tInfo.eType == AL_PICT_TYPE_I;
			pict.tInfo.eType = AL_PICT_TYPE_SKIP;
			uBits = kSkipBits;
			r.ctx.pOps->pfnCheckPicture(&r.ctx, &pict, &status, uBits, &iOut);
		}
		uint32_t uFiller = iOut > 0 ? uint32_t(iOut) * 8 : 0;
		r.ctx.pOps->pfnUpdate(&r.ctx, &pict, &status, uBits, bSkipped, uFiller);
		out.bits.push_back(uint64_t(uBits) + uFiller);
		out.cut.push_back(bCut);
		out.uFillerBits += uFiller;
		out.iLeastFullness = std::min(out.iLeastFullness, r.model().fullness());
		out.iMostFullness = std::max(out.iMostFullness, r.model().fullness());
		return bSkipped;
	};
	GopRun run = run_gop(setup);
	out.broken = check_run(setup, run);
	return out;
}

// Bits of the pictures [first, first + count) and whether a cut falls among them.
std::pair<uint64_t, bool> window(const Played &p, size_t uFirst, size_t uCount)
{
	uint64_t uSum = 0;
	bool bCut = false;
	for (size_t i = uFirst; i < uFirst + uCount; i++) {
		uSum += p.bits[i];
		bCut = bCut || p.cut[i];
	}
	return {uSum, bCut};
}

struct RateCase {
	uint32_t uBitRate;
	uint16_t uFrameRate;
	uint16_t uWidth, uHeight;
};

const RateCase kRates[] = {{700000, 25, 640, 480}, {4000000, 30, 1920, 1080}};
const Scene kScenes[] = {{"flat", 0.004, 0}, {"busy", 0.6, 0}, {"cut scenes", 0.3, 90}};

TEST(RateCtrl, ConstantBitRateHoldsEachTwoSecondWindow)
{
	for (const RateCase &rate : kRates)
		for (const Scene &scene : kScenes)
			for (uint8_t uNumB : {0, 2}) {
				SCOPED_TRACE(testing::Message()
				             << rate.uBitRate << " bit/s, " << scene.name << ", "
				             << int(uNumB) << " B");
				TRCParam rc = rc_param(kCbr, rate.uBitRate, rate.uFrameRate);
				Played p = play_rate(rc, gop_param(2, 30, uNumB), rate.uWidth,
				                     rate.uHeight, scene, 20u * rate.uFrameRate);
				EXPECT_EQ(p.broken, "");
				EXPECT_EQ(p.iSkippedIntra, 0);
				EXPECT_EQ(p.iSkipsWithoutUnderflow, 0);
				EXPECT_GE(p.iLeastFullness, 0) << "underflow";
				EXPECT_LE(p.iMostFullness, p.iBucket) << "overflow";
				size_t uWindow = 2u * rate.uFrameRate;
				double dTarget = 2.0 * rate.uBitRate;
				for (size_t s = uWindow; s + uWindow <= p.bits.size();
				     s += uWindow) {
					auto [uSum, bCut] = window(p, s, uWindow);
					if (bCut)
						continue;
					EXPECT_GE(uSum, 0.9 * dTarget) << "window from " << s;
					EXPECT_LE(uSum, 1.1 * dTarget) << "window from " << s;
				}
				if (scene.uCutEvery == 0) {
					EXPECT_EQ(p.iSkips, 0);
				}
			}
}

// A rate far below what the pictures need: P and B pictures are skipped in the GOP loop, the I
// pictures never, and the references the GOP manager then chooses still pass its model.
TEST(RateCtrl, SkipsInTheGopLoopKeepTheModel)
{
	for (uint8_t uNumB : {0, 2}) {
		SCOPED_TRACE(testing::Message() << int(uNumB) << " B");
		TRCParam rc = rc_param(kCbr, 2000, 25);
		Played p = play_rate(rc, gop_param(2, 25, uNumB), 1920, 1080, kScenes[1], 250);
		EXPECT_EQ(p.broken, "");
		EXPECT_GT(p.iSkips, 0);
		EXPECT_EQ(p.iSkippedIntra, 0);
		EXPECT_EQ(p.iSkipsWithoutUnderflow, 0);
	}
}

TEST(RateCtrl, VariableBitRateStaysUnderItsMaximum)
{
	for (const RateCase &rate : kRates)
		for (const Scene &scene : kScenes) {
			SCOPED_TRACE(testing::Message()
			             << rate.uBitRate << " bit/s, " << scene.name);
			TRCParam rc = rc_param(kVbr, rate.uBitRate, rate.uFrameRate);
			rc.uMaxBitRate = rate.uBitRate / 2 * 3;
			Played p = play_rate(rc, gop_param(2, 30, 0), rate.uWidth, rate.uHeight,
			                     scene, 20u * rate.uFrameRate);
			EXPECT_EQ(p.broken, "");
			EXPECT_EQ(p.uFillerBits, 0u);
			EXPECT_EQ(p.iSkippedIntra, 0);
			EXPECT_EQ(p.iSkipsWithoutUnderflow, 0);
			EXPECT_GE(p.iLeastFullness, 0) << "underflow";
			for (size_t s = rate.uFrameRate; s + rate.uFrameRate <= p.bits.size();
			     s += rate.uFrameRate) {
				auto [uSum, bCut] = window(p, s, rate.uFrameRate);
				if (!bCut) {
					EXPECT_LE(uSum, 1.1 * rc.uMaxBitRate)
					        << "second from " << s;
				}
			}
			uint64_t uTotal =
			        std::accumulate(p.bits.begin(), p.bits.end(), uint64_t(0));
			double dSeconds = double(p.bits.size()) / rate.uFrameRate;
			// Unlike constant bit rate, nothing pads a picture that needs less.
			if (scene.dDetail < 0.1) {
				EXPECT_LT(uTotal / dSeconds, 0.9 * rate.uBitRate) << "flat";
			}
		}
}

} // namespace
} // namespace alcodec::test
