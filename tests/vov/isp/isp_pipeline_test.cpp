// The ISP with a frame-source channel running on the stepped sensor: the rate the frames carry,
// the capture period, night pictures, the AE zones of pool-0 frames, and tuning switched while
// frames flow.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/sim/video_devices.h"
#include "platform/video_requests.h"
#include "src/vov/core/module/system_modules.h"
#include "src/vov/framesource/framesource.h"
#include "src/vov/isp/isp_device.h"
#include "tests/support/kernel_log.h"
#include "tests/support/reserved_memory_board.h"
#include "tests/vov/isp/isp_rig.h"
#include "vov_framesource.h"
#include "vov_vbm.h"

namespace {

using namespace zercam::test;
using namespace std::chrono_literals;

// The emulated 32-bit build gets a small sensor, so the same tests stay quick there.
constexpr int kWidth = sizeof(void *) == 4 ? 320 : 640;
constexpr int kHeight = sizeof(void *) == 4 ? 240 : 360;
// NV12 planes of a frame: luma rows up to a multiple of 16, then the interleaved chroma.
constexpr size_t kLuma = size_t(kWidth) * size_t((kHeight + 15) & ~15);
constexpr size_t kChroma = size_t(kWidth) * size_t(kHeight / 2);

bool wait_for(const std::function<bool()> &done)
{
	auto deadline = std::chrono::steady_clock::now() + 20s;
	while (!done()) {
		if (std::chrono::steady_clock::now() > deadline)
			return false;
		std::this_thread::yield();
	}
	return true;
}

// The mean luma of 15 x 15 zones of a picture, as the AE statistics define them.
plat::video::AeZone zone_means(const uint8_t *luma, int width, int height)
{
	plat::video::AeZone zone{};
	const int n = plat::video::kAeZones;
	for (int j = 0; j < n; j++) {
		for (int i = 0; i < n; i++) {
			uint64_t sum = 0, count = 0;
			for (int y = j * height / n; y < (j + 1) * height / n; y++)
				for (int x = i * width / n; x < (i + 1) * width / n; x++, count++)
					sum += luma[size_t(y) * size_t(width) + size_t(x)];
			zone.luma_mean[j][i] = static_cast<uint32_t>(count ? sum / count : 0);
		}
	}
	return zone;
}

class IspPipelineTest : public testing::Test {
protected:
	void SetUp() override
	{
		reserved_memory_root();
		devices_ = plat::sim::make_video_devices(
		        {plat::sim::ClockMode::stepped, kWidth, kHeight});
		plat::sim::register_video_devices(devices_);
		ASSERT_EQ(vov::FrameSourceInit(), 0);
		ASSERT_EQ(VOV_ISP_Open(), 0);
		ASSERT_EQ(VOV_ISP_AddSensor(&sensor_), 0);
		ASSERT_EQ(VOV_ISP_EnableSensor(), 0);
		FrameSourceChnAttr attr{};
		attr.picWidth = kWidth;
		attr.picHeight = kHeight;
		attr.pixFmt = 10;
		attr.outFrmRateNum = 25;
		attr.outFrmRateDen = 1;
		attr.nrVBs = 3;
		attr.type = FS_PHY_CHANNEL;
		ASSERT_EQ(VOV_FrameSource_CreateChn(0, &attr), 0);
		ASSERT_EQ(VOV_FrameSource_EnableChn(0), 0);
	}

	void TearDown() override
	{
		VOV_FrameSource_DisableChn(0);
		VOV_FrameSource_DestroyChn(0);
		EXPECT_EQ(vov::FrameSourceExit(), 0);
		VOV_ISP_DisableTuning();
		VOV_ISP_DisableSensor();
		VOV_ISP_DelSensor(&sensor_);
		EXPECT_EQ(VOV_ISP_Close(), 0);
		plat::sim::unregister_video_devices();
		devices_ = {};
	}

	plat::sim::VideoSoc &soc() { return *devices_.soc; }

	static vov::Module *module()
	{
		return vov::fs::framesource_dev()->channels[0].group->module;
	}

	// What the frame source made of one frame.
	struct Seen {
		FramePriv priv;
		int64_t stamp;
		std::vector<uint8_t> bytes;
	};

	// Makes one frame and waits until the frame source handed it on; the newest pool-0 frame.
	Seen step()
	{
		int32_t before = module()->processed.load();
		EXPECT_EQ(soc().step(1), 1);
		EXPECT_TRUE(wait_for([&] { return module()->processed.load() > before; }));
		// The worker wrote the frame's record under this lock.
		std::lock_guard sync(module()->observer_lock);
		VBMPool *pool = VBMGetInstance()[0];
		const VBMFrame *newest = &pool->frames[0];
		for (int i = 1; i < pool->config.nr_frames; i++)
			if (pool->frames[i].info.timeStamp > newest->info.timeStamp)
				newest = &pool->frames[i];
		const auto *data = static_cast<const uint8_t *>(newest->info.virAddr);
		return {newest->priv, newest->info.timeStamp,
		        std::vector<uint8_t>(data, data + kLuma + kChroma)};
	}

	plat::sim::VideoDevices devices_;
	IspSensorRecord sensor_ = sim_sensor();
};

TEST_F(IspPipelineTest, FramesCarryTheRateAndTheirOwnAeZones)
{
	Seen before = step();
	EXPECT_EQ(before.priv.i_fps_num, 0u) << "no rate before tuning";
	EXPECT_EQ(before.priv.ae_zone_valid, 0);

	ASSERT_EQ(VOV_ISP_EnableTuning(), 0);
	for (int k = 0; k < 3; k++) {
		SCOPED_TRACE(k);
		Seen frame = step();
		EXPECT_EQ(frame.priv.i_fps_num, 25u);
		EXPECT_EQ(frame.priv.i_fps_den, 1u);
		ASSERT_EQ(frame.priv.ae_zone_valid, 1);
		auto expected = zone_means(frame.bytes.data(), kWidth, kHeight);
		EXPECT_EQ(std::memcmp(frame.priv.ae_zone, &expected, sizeof expected), 0);
	}

	ASSERT_EQ(VOV_ISP_Tuning_SetSensorFPS(15, 1), 0);
	int64_t first = step().stamp;
	Seen second = step();
	int64_t period = second.stamp - first;
	EXPECT_GE(period, 66666);
	EXPECT_LE(period, 66667);
	EXPECT_EQ(second.priv.i_fps_num, 15u);
	EXPECT_EQ(second.priv.i_fps_den, 1u);
}

TEST_F(IspPipelineTest, NightGivesGreyChromaAndClearsTheDayFlag)
{
	ASSERT_EQ(VOV_ISP_EnableTuning(), 0);
	auto grey = [](const Seen &frame) {
		for (size_t i = kLuma; i < kLuma + kChroma; i++)
			if (frame.bytes[i] != 0x80)
				return false;
		return true;
	};
	EXPECT_FALSE(grey(step()));
	ASSERT_EQ(VOV_ISP_Tuning_SetISPRunningMode(1), 0);
	EXPECT_EQ(vov::isp::gISPDayFlag.load(), 0);
	EXPECT_TRUE(grey(step()));
	ASSERT_EQ(VOV_ISP_Tuning_SetISPRunningMode(0), 0);
	EXPECT_EQ(vov::isp::gISPDayFlag.load(), 1);
	EXPECT_FALSE(grey(step()));

	devices_.tuning->fail_control(
	        plat::video::kTuningControlBase + plat::video::kTuneRunningMode, EIO);
	EXPECT_EQ(VOV_ISP_Tuning_SetISPRunningMode(1), -1);
	EXPECT_EQ(vov::isp::gISPDayFlag.load(), 0)
	        << "the flag follows the request, not its result";
	EXPECT_FALSE(grey(step())) << "the driver stayed in day mode";
	ASSERT_EQ(VOV_ISP_Tuning_SetISPRunningMode(0), -1);
}

// Tuning goes off and on, and the record closes with tuning on, while the frame source takes
// pool-0 frames (each asking for its AE zones) and a thread reads the total gain and the cached
// contrast as the tuning daemon does.
TEST_F(IspPipelineTest, TuningSwitchesWhileFramesFlow)
{
	std::atomic<bool> stop{false};
	std::atomic<int> reads{0};
	std::jthread producer([&] {
		while (!stop)
			soc().step(1);
	});
	std::jthread reader([&] {
		while (!stop) {
			int32_t gain = 0;
			VOV_ISP_Tuning_GetTotalGain(&gain);
			{
				auto &state = vov::isp::isp_state();
				std::shared_lock lock(state.record_lock);
				if (state.gISPdev && state.gISPdev->tuning)
					(void)state.gISPdev->tuning->contrast.load();
			}
			reads++;
			std::this_thread::yield();
		}
	});
	for (int i = 0; i < 200; i++) {
		ASSERT_EQ(VOV_ISP_EnableTuning(), 0);
		ASSERT_EQ(VOV_ISP_DisableTuning(), 0);
	}
	ASSERT_EQ(VOV_ISP_EnableTuning(), 0);
	int32_t processed = module()->processed.load();
	EXPECT_TRUE(wait_for([&] { return module()->processed.load() > processed + 3; }));
	ASSERT_EQ(VOV_ISP_DisableSensor(), 0);
	ASSERT_EQ(VOV_ISP_DelSensor(&sensor_), 0);
	ASSERT_EQ(VOV_ISP_Close(), 0);
	// Nothing reaches the tuning device once the record is gone.
	size_t requests = devices_.tuning->log().texts().size();
	int done = reads.load();
	EXPECT_TRUE(wait_for([&] { return reads.load() > done + 100; }));
	EXPECT_EQ(devices_.tuning->log().texts().size(), requests);
	stop = true;
}

} // namespace
