// Random GOP and rate-control parameters, parameter changes and GOP requests: every source is
// coded once, a decoder's reference rules accept every picture, the rate control's QPs stay in
// range, and nothing is undefined on the way.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

#include "src/vov/video/alcodec/lib_common/allocator_default.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_utils.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/rate_ctrl.h"
#include "tests/vov/video/alcodec/support/gop_driver.h"

using namespace alcodec::test;

namespace {

constexpr uint32_t kMaxSources = 300;

// Fills a record with raw bytes, so its fields may hold values no caller would set. A short input
// leaves the tail zero.
template <typename T>
T consume_record(FuzzedDataProvider &in)
{
	T record{};
	in.ConsumeData(&record, sizeof record);
	return record;
}

// Replays the pictures that the GOP run coded through a rate controller, in coding order: pick a
// QP, check the coded size, then update with the final size and filler.
void play_rate(FuzzedDataProvider &in, const GopSetup &setup, const GopRun &run)
{
	TRCParam rc = consume_record<TRCParam>(in);
	int8_t iMode = AL_RateCtrl_GetMode(rc.eRCMode);
	TRateCtrl ctx;
	if (!AL_RateCtrl_Init(&ctx, AL_GetDefaultAllocator(), iMode, 0))
		return;
	ctx.pOps->pfnSetResolution(&ctx, in.ConsumeIntegral<uint16_t>(),
	                           in.ConsumeIntegral<uint16_t>());
	ctx.pOps->pfnSetParam(&ctx, &rc, &setup.gop);
	for (const CodedPicture &c : run.coded) {
		TPictureInfoExt pict = c.pict;
		// One picture in 16 changes the parameters in mid-stream, without a new init. Once the
		// input is spent this draw gives 0, so every later picture applies an all-zero record.
		if (in.ConsumeIntegralInRange(0, 15) == 0) {
			TRCParam change = consume_record<TRCParam>(in);
			ctx.pOps->pfnSetParam(&ctx, &change, &setup.gop);
		}
		pict.bForceQp = in.ConsumeIntegralInRange(0, 7) == 0;
		pict.uForcedQp = in.ConsumeIntegral<uint8_t>();
		// Starts out of range, so a call that leaves the QP unwritten fails the check below. A
		// forced QP can be up to 255 and must still come out as 51 or less.
		uint8_t iQp = 0xFF;
		ctx.pOps->pfnGetPictureQP(&ctx, &pict, &iQp);
		if (iQp > 51)
			std::abort();
		TEncHwStatus status{};
		status.iMinQP = status.iMaxQP = iQp;
		uint32_t uBits = in.ConsumeIntegral<uint32_t>();
		int32_t iOut = 0;
		ctx.pOps->pfnCheckPicture(&ctx, &pict, &status, uBits, &iOut);
		bool bSkipped = iOut < 0;
		if (bSkipped) {
			if (pict.tInfo.eType == AL_PICT_TYPE_I)
				std::abort();
			pict.tInfo.eType = AL_PICT_TYPE_SKIP;
			uBits = 800;
			ctx.pOps->pfnCheckPicture(&ctx, &pict, &status, uBits, &iOut);
		}
		// Widened before multiplying: 600000000 * 8 is 4800000000, which is clamped to 4294967295.
		// Zero or a negative result gives no filler.
		uint32_t uFiller =
		        iOut > 0 ? uint32_t(std::min<int64_t>(int64_t(iOut) * 8, UINT32_MAX)) : 0;
		ctx.pOps->pfnUpdate(&ctx, &pict, &status, uBits, bSkipped, uFiller);
	}
	AL_RateCtrl_Deinit(&ctx);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	FuzzedDataProvider in(data, size);
	GopSetup setup;
	setup.uCodec = in.ConsumeBool() ? AL_CODEC_HEVC : AL_CODEC_AVC;
	uint32_t eMode = in.ConsumeIntegral<uint32_t>();
	if (GetGopMngrType(eMode) != 0)
		return 0;
	setup.gop = gop_param(eMode, in.ConsumeIntegral<uint16_t>(), in.ConsumeIntegral<uint8_t>(),
	                      in.ConsumeIntegral<uint32_t>());
	setup.gop.uFreqGoldenRef = in.ConsumeIntegral<uint8_t>();
	setup.gop.bEnableLT = in.ConsumeBool();
	setup.gop.uFreqLT = in.ConsumeIntegral<uint32_t>();
	// At least one source, so that uNumSources - 1 below cannot wrap.
	setup.uNumSources = in.ConsumeIntegralInRange<uint32_t>(1, kMaxSources);
	for (int n = in.ConsumeIntegralInRange(0, 20); n > 0; n--) {
		TEncRequestInfo req{};
		const uint32_t flags[] = {AL_REQ_GOP_EVENT_AHEAD, AL_REQ_RESTART_GOP,
		                          AL_REQ_GOP_EVENT, AL_REQ_LONG_TERM_2, AL_REQ_LONG_TERM_4};
		req.uFlags = flags[in.ConsumeIntegralInRange(0, 4)];
		req.iValue = in.ConsumeIntegral<int32_t>();
		// A second request drawn for the same source replaces the first.
		setup.requests[in.ConsumeIntegralInRange<uint32_t>(0, setup.uNumSources - 1)] = req;
	}
	for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; n--) {
		uint32_t uSrc = in.ConsumeIntegralInRange<uint32_t>(0, setup.uNumSources - 1);
		setup.changes[uSrc] = consume_record<TGopParam>(in);
	}
	GopRun run = run_gop(setup);
	std::string error = check_run(setup, run);
	if (!error.empty()) {
		std::fprintf(stderr, "%s\n", error.c_str());
		std::abort();
	}
	// Runs last because it needs the coded pictures, and it draws on whatever input the GOP setup
	// left.
	play_rate(in, setup, run);
	return 0;
}
