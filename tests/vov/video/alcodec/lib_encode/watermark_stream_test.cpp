// An HEVC channel with the watermark on the simulated encoder's mosaic core: its parameter sets
// announce QP deltas for every picture, so each picture's command words must ask for them, marked
// or not; the device infers the flag from the words and logs it. A picture too narrow to carry the
// mark is coded without it, and still with its QP deltas.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_codec/codec_object.h"
#include "src/vov/video/alcodec/lib_common/pixmap_buffer.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_common_enc/watermark.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/channel_ctx.h"
#include "tests/support/capture.h"
#include "tests/vov/video/alcodec/support/codec_rig.h"

namespace alcodec_test {
namespace {

constexpr uint32_t kWatermarkStreamHevc = 0x1000001;
constexpr int kPictures = 3;

plat::sim::ZvpuConfig mosaic_config()
{
	plat::sim::ZvpuConfig config;
	config.work = plat::sim::ZvpuConfig::Work::mosaic;
	return config;
}

// Counts the pictures the end-of-encoding callback receives.
struct WatermarkStreamEnds {
	std::mutex mutex;
	std::condition_variable changed;
	int pictures = 0;
	uint32_t errors = 0;
	AL_HEncoder encoder = nullptr;

	static void on_end(void *user, TBuffer *stream, TBuffer const *source, int)
	{
		auto *self = static_cast<WatermarkStreamEnds *>(user);
		std::lock_guard lock(self->mutex);
		if (!stream || !source)
			return;
		self->errors |= AL_Encoder_GetLastError(self->encoder);
		self->pictures++;
		self->changed.notify_all();
	}
	bool wait(int count)
	{
		std::unique_lock lock(mutex);
		return changed.wait_for(lock, std::chrono::seconds(60),
		                        [&] { return pictures >= count; });
	}
};

// The device's inferred rows logged since FROM, and where the log ends.
std::vector<std::string> implied_rows(const plat::sim::EncoderDevice &device, size_t *from)
{
	std::vector<std::string> texts = device.log().texts();
	std::vector<std::string> rows;
	for (size_t i = *from; i < texts.size(); i++)
		if (texts[i].rfind("implied core", 0) == 0)
			rows.push_back(texts[i]);
	*from = texts.size();
	return rows;
}

class WatermarkStreamTest : public testing::Test, protected SchedulerRig {
protected:
	WatermarkStreamTest() : SchedulerRig(mosaic_config()) {}

	// An NV12 picture of noise around mid-grey, its luma pitch the width.
	TBuffer *source(int width, int height, std::mt19937 &gen)
	{
		TBuffer *buffer = nv12_source(width, height);
		uint8_t *data = AL_PixMapBuffer_GetPlaneAddress(buffer, AL_PLANE_Y);
		std::normal_distribution<double> noise(128, 30);
		for (int i = 0; i < width * height * 3 / 2; i++)
			data[i] = uint8_t(std::clamp(std::lround(noise(gen)), 0L, 255L));
		return buffer;
	}
};

TEST_F(WatermarkStreamTest, EveryPictureAsksForTheQpDeltasItsParameterSetsAnnounce)
{
	// clang-format off
	struct Case {
		const char *name;
		int width;
		int height;
		// What the channel manager prints for the I picture.
		const char *printed;
	} cases[] = {
	        {"marked",             192, 128, ""},
	        {"too narrow to mark", 48,  64,  "icommon[error]: wxh=(48,64) is too small\nERROR: watermark_process failed\n"},
	};
	// clang-format on
	size_t seen = 0;
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		AL_CodecParam param = small_param(kWatermarkStreamHevc, c.width, c.height);
		AL_Settings_SetDefaultParam(&param.tEncSettings);
		param.tEncSettings.tChParam[0].bEnableWatermark = 1;
		WatermarkStreamEnds ends;
		ASSERT_EQ(AL_Encoder_Create(&ends.encoder, scheduler_, dma_, &param.tEncSettings,
		                            WatermarkStreamEnds::on_end, &ends),
		          0u);
		uint32_t bytes =
		        512 + AL_ChannelMngr_GetStreamPartReserve(&param.tEncSettings.tChParam[0]) +
		        uint32_t(c.width * c.height * 2);
		std::mt19937 gen(7);
		std::vector<TBuffer *> sources;
		for (int n = 0; n < kPictures; n++) {
			ASSERT_TRUE(AL_Encoder_PutStreamBuffer(ends.encoder, stream_buffer(bytes)));
			sources.push_back(source(c.width, c.height, gen));
		}
		implied_rows(device_.device(), &seen);
		std::string printed = zercam::test::written_to_stderr_by([&] {
			for (TBuffer *src : sources)
				ASSERT_TRUE(AL_Encoder_Process(ends.encoder, src, nullptr));
			ASSERT_TRUE(ends.wait(kPictures));
		});
		EXPECT_EQ(printed, c.printed);
		AL_Encoder_Destroy(ends.encoder);
		EXPECT_EQ(ends.errors, 0u);
		std::vector<std::string> rows = implied_rows(device_.device(), &seen);
		ASSERT_EQ(rows.size(), size_t(kPictures));
		for (const std::string &row : rows)
			EXPECT_NE(row.find("cu_qp_delta_enabled_flag 1 "), std::string::npos)
			        << row;
	}
	EXPECT_EQ(device_.device().violations(), std::vector<std::string>{});
}

} // namespace
} // namespace alcodec_test
