// What the channel manager writes around a picture on the simulated encoder: the automatic QP
// record at the head of the QP table, fed by the activity of the pictures that finished.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "src/vov/video/alcodec/lib_scheduler_enc/channel_queues.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/lambdas.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/scheduler.h"
#include "tests/vov/video/alcodec/scheduler_picture_test.h"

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
	// A device the test steps and one channel of P; the scheduler's channel context.
	TChannelCtx *start_channel(const TEncChanParam &p)
	{
		ZvpuConfig config;
		config.timing = ZvpuConfig::Timing::manual;
		SchedulerRig &rig = start(config);
		uint32_t error = 0;
		id_ = rig.create(p, &error);
		EXPECT_NE(id_, AL_SCHEDULER_NO_CHANNEL);
		rig.add_stream_buffers(id_, 4, 256 * 1024);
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

} // namespace
