// What the channel manager writes around a picture on the simulated encoder: the automatic QP
// record at the head of the QP table, fed by the activity of the pictures that finished; the
// motion vectors copied into the buffer a stream's owner hung on it; the SRD buffer's words; the
// JPEG core's command block as the trace callback sees it; a change of the input resolution; a
// JPEG channel sharing a video channel's stream buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "al_enc_request.h"
#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "src/vov/video/alcodec/lib_common/stream_aux_meta.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_queues.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/lambdas.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/scheduler.h"
#include "tests/vov/video/alcodec/lib_scheduler_enc/scheduler_picture_test.h"

namespace {

using alcodec_test::PictureTest;
using alcodec_test::qvga;
using alcodec_test::SchedulerRig;
using plat::sim::ZvpuConfig;
using plat::sim::ZvpuStatusOverride;

const TFrameRequest *running(TChannelCtx *ctx)
{
	return alcodec::queue_front(ctx->tRun[0]);
}

class ChannelTablesTest : public PictureTest {
protected:
	// A device the test steps and one channel of P whose stream buffers carry META; the
	// scheduler's channel context.
	TChannelCtx *start_channel(const TEncChanParam &p, void *meta = nullptr)
	{
		ZvpuConfig config;
		config.timing = ZvpuConfig::Timing::manual;
		SchedulerRig &rig = start(config);
		uint32_t error = 0;
		id_ = rig.create(p, &error);
		EXPECT_NE(id_, AL_SCHEDULER_NO_CHANNEL);
		rig.add_stream_buffers(id_, 4, 256 * 1024, 512, meta);
		return AL_SchedulerEnc_GetChannelCtx(rig.scheduler(), id_);
	}
	// Runs picture I with every slice reporting ACTIVITY; its output.
	alcodec_test::Output run(uint32_t i, uint32_t activity)
	{
		ZvpuStatusOverride forced;
		forced.activity = activity;
		device().override_status(forced);
		EXPECT_TRUE(device().step(0));
		EXPECT_TRUE(rig_->wait([&](auto &outs) { return outs.size() == i + 1; }));
		return rig_->outputs().at(i);
	}
	uint8_t id_ = 0;
};

TAutoQpCtrl record_of(const TFrameRequest *req)
{
	TAutoQpCtrl ctrl;
	std::memcpy(&ctrl, req->pQpTable, sizeof(ctrl));
	return ctrl;
}

struct AutoQpRow {
	const char *name;
	uint32_t options;
	// Thresholds T0, T3 and T5 of pictures 0, 1 and 2.
	std::vector<std::vector<uint16_t>> thresholds;
};

// QVGA AVC in 3 slices, 300 macroblocks, initial QP 30 (strength 2): picture 0 reports 20000 a
// slice, so picture 1 follows a = 60000 / 300 = 200 (T0 = 200 + 2 (100 - 200) = 0, T3 = 200 +
// 2 (6 + 25 + 100) = 462, T5 = 200 + 2 (200 + 100) = 800); picture 1 reports 0 for picture 2.
TEST_F(ChannelTablesTest, TheAutomaticQpRecordFollowsTheLastFinishedPicture)
{
	const std::vector<uint16_t> defaults = {2500, 5000, 9000};
	const AutoQpRow rows[] = {
	        {"following", 0x18, {defaults, {0, 462, 800}, {0, 0, 0}}},
	        {"defaults only", 0x08, {defaults, defaults, defaults}},
	};
	for (const AutoQpRow &row : rows) {
		SCOPED_TRACE(row.name);
		rig_.reset();
		TEncChanParam p = qvga();
		p.eEncOptions |= row.options;
		p.uNumSlices = 3;
		p.tRCParam.eRCMode = 0;
		p.tRCParam.iInitialQP = 30;
		p.tRCParam.iMinQP = 12;
		p.tRCParam.iMaxQP = 45;
		TChannelCtx *ctx = start_channel(p);
		const uint32_t activity[] = {20000, 0, 0};
		for (uint32_t i = 0; i < 3; i++) {
			SCOPED_TRACE(i);
			ASSERT_TRUE(rig_->encode(id_, i));
			ASSERT_TRUE(wait_starts(i + 1));
			const TFrameRequest *req = running(ctx);
			ASSERT_NE(req, nullptr);
			TAutoQpCtrl ctrl = record_of(req);
			EXPECT_EQ(ctrl.uThreshold[0], row.thresholds[i][0]);
			EXPECT_EQ(ctrl.uThreshold[3], row.thresholds[i][1]);
			EXPECT_EQ(ctrl.uThreshold[5], row.thresholds[i][2]);
			EXPECT_EQ(ctrl.uMinQP, 12);
			EXPECT_EQ(ctrl.uMaxQP, 45);
			// Every slice's activity counts, not the last one's.
			EXPECT_EQ(run(i, activity[i]).status.uSumCplx, 3 * activity[i]);
		}
	}
}

struct MotionRow {
	const char *name;
	// The destination's size against the motion area's.
	int64_t extra;
};

// The copy stops at the end of whichever is shorter; bytes past the destination stay untouched.
TEST_F(ChannelTablesTest, APicturesMotionGoesIntoTheStreamsDestinationAsFarAsItHolds)
{
	constexpr uint64_t kMvHeader = 256;
	constexpr size_t kCanary = 64;
	const MotionRow rows[] = {{"shorter destination", -100}, {"longer destination", 40}};
	for (const MotionRow &row : rows) {
		SCOPED_TRACE(row.name);
		rig_.reset();
		TStreamAuxMetaData aux{};
		TChannelCtx *ctx = start_channel(qvga(AL_PROFILE_HEVC_MAIN), &aux);
		uint64_t area = AL_RefMngr_GetMvBufferSize(&ctx->tRefMngr) - kMvHeader;
		auto size = uint32_t(int64_t(area) + row.extra);
		std::vector<uint8_t> dest(size + kCanary, 0xA5);
		aux.pDestBuf = AL_Buffer_WrapData(dest.data(), size, 0, nullptr, nullptr);
		ASSERT_NE(aux.pDestBuf, nullptr);
		ASSERT_TRUE(rig_->encode(id_, 0));
		ASSERT_TRUE(wait_starts(1));
		uint8_t *mv = nullptr;
		AL_RefMngr_GetMvBufAddr(&ctx->tRefMngr, running(ctx)->uRecId, &mv);
		ASSERT_NE(mv, nullptr);
		for (uint64_t i = 0; i < area; i++)
			mv[kMvHeader + i] = uint8_t(i * 7 + 1);
		run(0, 0);
		size_t copied = size_t(std::min<uint64_t>(area, size));
		EXPECT_EQ(std::memcmp(dest.data(), mv + kMvHeader, copied), 0);
		EXPECT_TRUE(std::all_of(dest.begin() + std::ptrdiff_t(copied), dest.end(),
		                        [](uint8_t b) { return b == 0xA5; }));
		rig_.reset();
		AL_Buffer_Destroy(aux.pDestBuf);
	}
}

// What the trace callback was shown: each call's stage and the first words of core 0's block.
struct TraceSeen {
	int32_t stage;
	std::array<uint32_t, 15> words;
};

struct TraceRecorder {
	std::mutex mutex;
	std::vector<TraceSeen> seen;

	static void on_trace(const TTraceRecord *r, int32_t)
	{
		auto *self = static_cast<TraceRecorder *>(r->pUser);
		TraceSeen one{r->iStage, {}};
		std::memcpy(one.words.data(), r->pCmdList->pVirtualAddr[0], sizeof(one.words));
		std::lock_guard lock(self->mutex);
		self->seen.push_back(one);
	}
};

struct JpegTraceRow {
	const char *name;
	std::optional<uint32_t> bytes;
	uint32_t error;
};

// The block traced at the launch holds the stream words; at the end, the core's byte count and
// full flag, as the picture's part and error say.
TEST_F(ChannelTablesTest, AJpegPictureIsTracedAtItsLaunchAndEndWithTheCoresStatus)
{
	constexpr uint32_t kFullBit = 2;
	const JpegTraceRow rows[] = {{"fits", std::nullopt, 0}, {"stream full", 1u << 24, 136}};
	for (const JpegTraceRow &row : rows) {
		SCOPED_TRACE(row.name);
		rig_.reset();
		start_channel(qvga(AL_PROFILE_JPEG));
		TraceRecorder recorder;
		AL_SchedulerEnc_SetTraceCallBack(rig_->scheduler(), id_, TraceRecorder::on_trace,
		                                 &recorder);
		ASSERT_TRUE(rig_->encode(id_, 0));
		ZvpuStatusOverride forced;
		forced.jpeg_bytes = row.bytes;
		device().override_status(forced);
		// The JPEG core follows the encoder core.
		ASSERT_TRUE(device().step(1));
		ASSERT_TRUE(rig_->wait([](auto &outs) { return outs.size() == 1; }));
		const alcodec_test::Output out = rig_->outputs()[0];
		EXPECT_EQ(out.status.eErrorCode, row.error);
		const auto &buffer = rig_->stream_buffer(id_, out.tag1);
		TStreamPart part;
		std::memcpy(&part, buffer.virt() + out.status.uStreamPartOffset, sizeof(part));
		const uint32_t phys = buffer.phys();
		// No call after the channel is gone.
		rig_.reset();
		std::lock_guard lock(recorder.mutex);
		ASSERT_EQ(recorder.seen.size(), 2u);
		const TraceSeen &launch = recorder.seen[0];
		const TraceSeen &end = recorder.seen[1];
		EXPECT_EQ(launch.stage, 8);
		EXPECT_EQ(launch.words[7], phys);
		EXPECT_EQ(launch.words[9], uint32_t(part.iOffset));
		EXPECT_EQ(end.stage, 9);
		EXPECT_EQ(end.words[7], phys);
		EXPECT_EQ(end.words[13], uint32_t(part.iSize));
		EXPECT_EQ((end.words[14] & kFullBit) != 0, row.error != 0);
	}
}

struct SrdRow {
	const char *name;
	uint32_t options;
	// Word 110 of pictures 0 and 1: the threshold, and the fresh-start flag of the first.
	std::vector<uint32_t> word110;
};

TEST_F(ChannelTablesTest, TheSrdBufferGoesWithEveryPictureAndTheFirstStartsItAfresh)
{
	constexpr uint32_t kFresh = 1u << 28;
	constexpr uint32_t kThreshold = 20;
	const SrdRow rows[] = {
	        {"SRD", 0x8000, {kFresh | kThreshold, kThreshold}},
	        {"no SRD", 0, {0, 0}},
	};
	for (const SrdRow &row : rows) {
		SCOPED_TRACE(row.name);
		rig_.reset();
		TEncChanParam p = qvga(AL_PROFILE_HEVC_MAIN);
		p.eEncOptions |= row.options;
		p.uSRDThreshold = kThreshold;
		TChannelCtx *ctx = start_channel(p);
		EXPECT_EQ(ctx->hSrd != nullptr, row.options != 0);
		EXPECT_EQ(ctx->uSrdPhys % 32, 0u);
		for (uint32_t i = 0; i < 2; i++) {
			SCOPED_TRACE(i);
			ASSERT_TRUE(rig_->encode(id_, i));
			ASSERT_TRUE(wait_starts(i + 1));
			const auto *w = reinterpret_cast<const uint32_t *>(
			        running(ctx)->tCmdList.pVirtualAddr[0]);
			EXPECT_EQ(w[110], row.word110[i]);
			EXPECT_EQ(w[111], ctx->uSrdPhys);
			run(i, 0);
		}
	}
}

struct ResolutionRow {
	const char *name;
	uint32_t width;
	uint32_t height;
	// What picture 1 is coded at: its width in 8-pixel units, its parameter-set id.
	uint16_t width8;
	uint8_t param_set;
	bool skip_remade;
};

// Picture 1 is coded at the new size with the request's parameter sets, its skipped picture made
// again; a size the channel's buffers cannot hold is refused.
TEST_F(ChannelTablesTest, ANewResolutionHoldsFromItsPictureWithinTheChannelsBuffers)
{
	const ResolutionRow rows[] = {
	        {"smaller", 160, 128, 20, 3, true},
	        {"wider than the buffers", 640, 240, 40, 0, false},
	};
	for (const ResolutionRow &row : rows) {
		SCOPED_TRACE(row.name);
		rig_.reset();
		TEncChanParam p = qvga(AL_PROFILE_HEVC_MAIN);
		p.tRCParam.eOptions |= 8;
		TChannelCtx *ctx = start_channel(p);
		ASSERT_NE(ctx->hSkipPict, nullptr);
		const int32_t skip_bits = ctx->tSkipPict.iNumBits;
		ASSERT_TRUE(rig_->encode(id_, 0));
		ASSERT_TRUE(wait_starts(1));
		TEncRequestInfo change{};
		change.uFlags = AL_REQ_INPUT_RESOLUTION | AL_REQ_RESTART_GOP;
		change.uNewWidth = row.width;
		change.uNewHeight = row.height;
		change.uResIdx = 3;
		ASSERT_TRUE(rig_->encode(id_, 1, change));
		// Not before picture 0 is done.
		EXPECT_EQ(ctx->tChanParam.uEncWidth, 320);
		EXPECT_EQ(run(0, 0).status.eErrorCode, 0u);
		ASSERT_TRUE(wait_starts(2));
		TSliceParam sp{};
		CmdRegsEnc1ToSliceParam(
		        reinterpret_cast<const uint32_t *>(running(ctx)->tCmdList.pVirtualAddr[0]),
		        &sp);
		EXPECT_EQ(sp.PicWidth, row.width8);
		EXPECT_EQ(ctx->uParamSetId, row.param_set);
		EXPECT_EQ(ctx->tRefMngr.iWidth, 8 * row.width8);
		EXPECT_EQ(ctx->tSkipPict.iNumBits != skip_bits, row.skip_remade);
		const alcodec_test::Output out = run(1, 0);
		EXPECT_EQ(out.status.eErrorCode, 0u);
		alcodec_test::expect_parts_inside(*rig_, out);
	}
}

// The JPEG picture goes into the video channel's buffer while they share; once the video channel
// is gone, into the JPEG channel's own.
TEST_F(PictureTest, AJpegChannelOutlivesTheVideoChannelWhoseStreamBuffersItShared)
{
	SchedulerRig &rig = start();
	uint32_t error = 0;
	uint8_t video = rig.create(qvga(AL_PROFILE_HEVC_MAIN), &error);
	uint8_t jpeg = rig.create(qvga(AL_PROFILE_JPEG), &error);
	ASSERT_NE(video, AL_SCHEDULER_NO_CHANNEL);
	ASSERT_NE(jpeg, AL_SCHEDULER_NO_CHANNEL);
	TChannelCtx *jpeg_ctx = AL_SchedulerEnc_GetChannelCtx(rig.scheduler(), jpeg);
	jpeg_ctx->pSharedStreamMngr =
	        AL_SchedulerEnc_GetChannelCtx(rig.scheduler(), video)->pStreamMngr;
	rig.add_stream_buffers(video, 1, 256 * 1024);
	ASSERT_TRUE(rig.encode(jpeg, 0));
	ASSERT_TRUE(rig.wait([](auto &outs) { return outs.size() == 1; }));
	EXPECT_EQ(rig.outputs()[0].tag2, video);
	rig.destroy(video);
	ASSERT_TRUE(rig.wait([](auto &outs) { return outs.size() == 2; }));
	EXPECT_TRUE(rig.outputs()[1].destroyed);
	EXPECT_EQ(jpeg_ctx->pSharedStreamMngr, nullptr);
	rig.add_stream_buffers(jpeg, 1, 256 * 1024);
	ASSERT_TRUE(rig.encode(jpeg, 1));
	ASSERT_TRUE(rig.wait([](auto &outs) { return outs.size() == 3; }));
	const alcodec_test::Output out = rig.outputs()[2];
	EXPECT_EQ(out.tag2, jpeg);
	EXPECT_EQ(out.status.eErrorCode, 0u);
	alcodec_test::expect_parts_inside(rig, out);
}

} // namespace
