// The picture capture of the debug channel on a running pipeline: frame-source channels 0 and 1
// feeding encoder groups, reconfigured for the picture and put back as they were, also when a
// step of the capture fails.
// The simulator's request names come before the kernel header's macros of the same names.
#include "tests/vov/framesource/fs_rig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/isp_core_device.h"
#include "src/vov/core/dsys/dsys.h"
#include "src/vov/core/module/system_modules.h"
#include "src/vov/framesource/framesource.h"
#include "src/vov/framesource/framesource_hooks.h"
#include "src/vov/video/encoder/encoder_channel.h"
#include "tests/support/capture.h"
#include "tests/support/video/codec_double.h"
#include "vov_encoder.h"
#include "vov_isp.h"

namespace zercam::test {
namespace {

class SnapPicTest : public FrameSourceRig {
protected:
	void SetUp() override
	{
		FrameSourceRig::SetUp();
		CodecDouble::reset();
		ASSERT_EQ(vov::EncoderInit(), 0);
		// The rate the ISP control reports; a frame without one is not encoded.
		framesource_set_fps(25, 1);
		for (int chn = 0; chn < 2; chn++) {
			start(chn, nv12_attr());
			ASSERT_EQ(VOV_Encoder_CreateGroup(chn), 0);
			BindCell src{vov::DEVICE_ID_FRAMESOURCE, chn, 0};
			BindCell dst{vov::DEVICE_ID_ENCODER, chn, 0};
			ASSERT_EQ(VOV_System_Bind(&src, &dst), 0);
			binds_.push_back({src, dst});
		}
		// Channels 0 and 1 receive in the groups of frame-source channels 0 and 1; channel
		// 2 sits stopped beside channel 0.
		for (int enc : {0, 1, 2}) {
			EncChnAttr attr{};
			ASSERT_EQ(VOV_Encoder_SetDefaultParam(&attr, AL_PROFILE_AVC_HIGH,
			                                      ENC_RC_MODE_CBR, kWidth, kHeight, 25,
			                                      1, 50, 0, 30, 2000),
			          0);
			ASSERT_EQ(VOV_Encoder_CreateChn(enc, &attr), 0);
			ASSERT_EQ(VOV_Encoder_RegisterChn(enc == 1 ? 1 : 0, enc), 0);
			if (enc != 2) {
				ASSERT_EQ(VOV_Encoder_StartRecvPic(enc), 0);
			}
		}
		expect_encoding();
	}

	void TearDown() override
	{
		for (int enc = 0; enc < 3; enc++)
			VOV_Encoder_DestroyChn(enc);
		for (auto &[src, dst] : binds_)
			VOV_System_UnBind(&src, &dst);
		for (int grp = 0; grp < 2; grp++)
			VOV_Encoder_DestroyGroup(grp);
		vov::EncoderExit();
		FrameSourceRig::TearDown();
	}

	// Sends the capture request of TYPE into PATH and steps the sensor until it is answered.
	int save(int type, const std::string &path)
	{
		auto request = std::make_unique<vov::DsysRequest>();
		std::memset(request.get(), 0, sizeof(vov::DsysRequest));
		request->mid = 3;
		request->fid = 0;
		request->value = type;
		std::memcpy(&request->size, path.c_str(), path.size() + 1);
		std::atomic<bool> done{false};
		int result = 0;
		std::thread saver([&] {
			result = vov::func_dispatch(request.get(), vov::kDsysAreaSize);
			done = true;
		});
		// Each step makes one frame on every running channel; the capture takes one.
		while (!done) {
			soc().step(1);
			std::this_thread::yield();
		}
		saver.join();
		return result;
	}

	static std::vector<uint8_t> read_file(const std::string &path)
	{
		std::ifstream file(path, std::ios::binary);
		return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
	}

	static bool receiving(int enc) { return enc_channels()[enc].recvStarted.load() != 0; }

	// Both channels deliver NV12 frames of their old size again and channel 0's encoder
	// takes them.
	void expect_streaming_as_before()
	{
		for (int chn = 0; chn < 2; chn++) {
			FrameSourceChnAttr attr{};
			ASSERT_EQ(VOV_FrameSource_GetChnAttr(chn, &attr), 0);
			EXPECT_EQ(attr.pixFmt, 10);
			EXPECT_EQ(attr.picWidth, kWidth);
			EXPECT_EQ(vov::fs::framesource_dev()->channels[chn].state.load(),
			          vov::fs::RUN);
		}
		EXPECT_TRUE(receiving(0));
		EXPECT_TRUE(receiving(1));
		EXPECT_FALSE(receiving(2));
		expect_encoding();
	}

	// The frames the capture stepped may fill the stream ring, also after it was read empty:
	// their streams can still be on their way. Each try reads the ring empty, steps a frame and
	// waits until the encoder took it or dropped it for want of room.
	void expect_encoding()
	{
		const uint64_t before = encoded(0);
		for (int attempt = 0; attempt < 4 && encoded(0) == before; attempt++) {
			EncChnStat stat{};
			ASSERT_EQ(VOV_Encoder_Query(0, &stat), 0);
			for (uint32_t ready = 0; ready < stat.readyStreams; ready++) {
				EncStream stream{};
				ASSERT_EQ(VOV_Encoder_GetStream(0, &stream, 1), 0);
				ASSERT_EQ(VOV_Encoder_ReleaseStream(0, &stream), 0);
			}
			const int64_t dropped = dropped_for_room(0);
			step_and_wait(0);
			wait_for([&] {
				return encoded(0) > before || dropped_for_room(0) > dropped;
			});
		}
		EXPECT_GT(encoded(0), before);
	}

	static uint64_t encoded(int enc)
	{
		std::lock_guard lock(enc_channels()[enc].chnMutex);
		return enc_channels()[enc].encodingFrameCnt;
	}

	static int64_t dropped_for_room(int enc)
	{
		std::lock_guard lock(enc_channels()[enc].chnMutex);
		return enc_channels()[enc].df;
	}

	std::vector<std::pair<BindCell, BindCell>> binds_;
};

TEST_F(SnapPicTest, AYuyvPictureStopsTheConsumersAndRestartsThoseThatRan)
{
	std::string path = host_path("/tmp/pic.yuyv");
	std::remove(path.c_str());
	ASSERT_EQ(save(3, "/tmp/pic.yuyv"), 0);
	std::vector<uint8_t> written = read_file(path);
	ASSERT_EQ(written.size(), size_t(kWidth) * kHeight * 2);
	plat::sim::CaptureGeometry yuyv{plat::video::kFourccYuyv, kWidth, kHeight};
	bool found = false;
	for (uint32_t seq = 0; seq < 64 && !found; seq++)
		found = written == plat::sim::expected_frame(soc().sensor(), soc().look(seq), yuyv);
	EXPECT_TRUE(found) << "the file is no YUYV rendering of a sensor frame";
	std::string log;
	for (const std::string &line : messages())
		log += line;
	EXPECT_THAT(log, testing::HasSubstr("Encoder-0: DISABLE"));
	EXPECT_THAT(log, testing::HasSubstr("Framesource-1: ENABLE"));
	expect_streaming_as_before();
}

// The ISP with its sensor and tuning open for one test, closed again whatever the test did.
struct OpenIsp {
	OpenIsp()
	{
		std::strncpy(sensor.name, plat::sim::kSimSensorName, sizeof sensor.name - 1);
		sensor.bus_type = 1;
		opened = VOV_ISP_Open() == 0 && VOV_ISP_AddSensor(&sensor) == 0 &&
		         VOV_ISP_EnableSensor() == 0 && VOV_ISP_EnableTuning() == 0;
	}
	~OpenIsp()
	{
		VOV_ISP_DisableTuning();
		VOV_ISP_DisableSensor();
		VOV_ISP_DelSensor(&sensor);
		VOV_ISP_Close();
	}
	OpenIsp(const OpenIsp &) = delete;
	OpenIsp &operator=(const OpenIsp &) = delete;

	IspSensorRecord sensor{};
	bool opened = false;
};

// With tuning open the ISP takes the bypass: the file holds the sensor's raw picture, and the
// pipeline streams NV12 again afterwards.
TEST_F(SnapPicTest, ARawPictureComesThroughTheIspBypass)
{
	OpenIsp isp;
	ASSERT_TRUE(isp.opened);
	std::string path = host_path("/tmp/pic.raw");
	std::remove(path.c_str());
	ASSERT_EQ(save(0, "/tmp/pic.raw"), 0);
	std::vector<uint8_t> written = read_file(path);
	plat::sim::CaptureGeometry raw{plat::video::kFourccBg12, kWidth, kHeight};
	bool found = false;
	for (uint32_t seq = 0; seq < 64 && !found; seq++)
		found = written == plat::sim::expected_frame(soc().sensor(), soc().look(seq), raw);
	EXPECT_TRUE(found) << "the file (" << written.size()
	                   << " bytes) is no BG12 rendering of a sensor frame";
	expect_streaming_as_before();
}

TEST_F(SnapPicTest, AFailedStepPutsThePipelineBack)
{
	struct Case {
		const char *what;
		int type;
		const char *path;
		bool stall;
		// A capture channel whose stream-off fails (its channel stops all the same), or -1.
		int refusing_chn;
	};
	const Case cases[] = {
	        // Before anything is changed.
	        {"file", 3, "/tmp/no/such/folder/pic", false, -1},
	        // Switching channel 1's tree off fails at its last step, after channel 0's tree
	        // went off: both come on again.
	        {"tree 1", 3, "/tmp/pic.yuyv", false, 1},
	        // The ISP refuses bypass without tuning: after the trees and attributes.
	        {"bypass", 0, "/tmp/pic.raw", false, -1},
	        // No frame comes: after channel 0 runs in the new format with its queue.
	        {"frame", 3, "/tmp/pic.yuyv", true, -1},
	        {"nv12 frame", 1, "/tmp/pic.nv12", true, -1},
	};
	for (const Case &c : cases) {
		soc().set_stalled(c.stall);
		if (c.refusing_chn >= 0)
			channel_device(c.refusing_chn).faults().fail_request(VIDIOC_STREAMOFF, EIO);
		EXPECT_EQ(save(c.type, c.path), -1) << c.what;
		if (c.refusing_chn >= 0) {
			channel_device(c.refusing_chn).faults().clear();
			std::string log;
			for (const std::string &line : messages())
				log += line;
			EXPECT_THAT(log,
			            testing::HasSubstr("[chn" + std::to_string(c.refusing_chn) +
			                               "] VIDIOC_STREAMOFF failed"));
		}
		soc().set_stalled(false);
		EXPECT_EQ(vov::fs::framesource_dev()->channels[0].depth.load(), 0) << c.what;
		expect_streaming_as_before();
	}
}

TEST_F(SnapPicTest, AnApplicationsQueueIsUsedAndLeftInPlace)
{
	ASSERT_EQ(VOV_FrameSource_SetFrameDepth(0, 3), 0);
	step_and_wait(0);
	FrameInfo *held = nullptr;
	ASSERT_EQ(VOV_FrameSource_GetFrame(0, &held), 0);
	std::vector<uint8_t> before(static_cast<uint8_t *>(held->virAddr),
	                            static_cast<uint8_t *>(held->virAddr) + held->size);
	ASSERT_EQ(save(1, "/tmp/pic.nv12"), 0);
	EXPECT_EQ(read_file(host_path("/tmp/pic.nv12")).size(), kPacked);
	int depth = 0;
	ASSERT_EQ(VOV_FrameSource_GetFrameDepth(0, &depth), 0);
	EXPECT_EQ(depth, 3);
	EXPECT_EQ(std::memcmp(held->virAddr, before.data(), before.size()), 0);
	EXPECT_EQ(VOV_FrameSource_ReleaseFrame(0, held), 0);
	EXPECT_TRUE(receiving(0));
}

TEST_F(SnapPicTest, ReportsWhileFramesFlowReadConsistentState)
{
	std::atomic<bool> streaming{true};
	std::thread reader([&] {
		auto request = std::make_unique<vov::DsysRequest>();
		const std::pair<int, int> functions[] = {{1, 0}, {3, 2}, {2, 0}};
		while (streaming) {
			for (auto [mid, fid] : functions) {
				std::memset(request.get(), 0, sizeof(vov::DsysRequest));
				request->mid = mid;
				request->fid = fid;
				printed_by([&] {
					vov::func_dispatch(request.get(), vov::kDsysAreaSize);
				});
				EXPECT_EQ(request->ret, 0);
			}
		}
	});
	for (int frame = 0; frame < 20; frame++)
		step_and_wait(0);
	streaming = false;
	reader.join();
}

} // namespace
} // namespace zercam::test
