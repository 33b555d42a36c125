// An encoder context whose trace callback writes into a fresh folder, and pictures coded through
// the channel manager on the test's own simulated encoder with that callback: what traced
// pictures leave behind.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "src/vov/video/alcodec/lib_common/pixmap_buffer.h"
#include "src/vov/video/alcodec/lib_encode/enc_ctx.h"
#include "src/vov/video/alcodec/lib_encode/encoder_traces.h"
#include "tests/vov/video/alcodec/support/scheduler_rig.h"
#include "tests/vov/video/alcodec/support/zvpu_fixture.h"

namespace alcodec_test {

class TracedEncoderTest : public ZvpuTest {
protected:
	TracedEncoderTest()
	{
		char dir[] = "/tmp/zercam-traced-XXXXXX";
		EXPECT_NE(mkdtemp(dir), nullptr);
		folder_ = dir;
		std::memset(&ctx_, 0, sizeof ctx_);
		ctx_.pTrace = AL_EncTrace_CreateSettings();
		enc_.pCtx = &ctx_;
		AL_Encoder_SetTraceFolder(&enc_, folder_.c_str(), nullptr);
	}
	~TracedEncoderTest() override
	{
		AL_EncTrace_DestroySettings(ctx_.pTrace);
		std::filesystem::remove_all(folder_);
	}

	// Codes PICTURES pictures of PARAM on the cores of DEVICE, each step given to TRACE with
	// USER (the encoder context when null). The rig is gone afterwards, so that a replay finds
	// no buffer of the encoding alive.
	void encode(const TEncChanParam &param, const plat::sim::ZvpuConfig &device,
	            uint32_t pictures, AL_PFN_Trace trace = AL_Encoder_TraceCallBack,
	            void *user = nullptr)
	{
		use_device(device);
		SchedulerRig rig(device.encoder_cores);
		uint32_t error = 0;
		uint8_t id = rig.create(param, &error);
		ASSERT_NE(id, AL_SCHEDULER_NO_CHANNEL) << error;
		AL_SchedulerEnc_SetTraceCallBack(rig.scheduler(), id, trace, user ? user : &ctx_);
		rig.add_stream_buffers(id, int(pictures), 256 * 1024);
		std::vector<TBuffer *> sources;
		for (uint32_t n = 0; n < pictures; n++)
			sources.push_back(source(rig.dma(), param, n));
		for (uint32_t n = 0; n < pictures; n++)
			ASSERT_TRUE(rig.encode(id, n, {}, sources[n]));
		ASSERT_TRUE(rig.wait([&](const auto &outs) { return outs.size() >= pictures; }));
		for (const Output &out : rig.outputs())
			EXPECT_EQ(out.status.eErrorCode, 0u);
		rig.destroy(id);
		ASSERT_TRUE(rig.wait([&](const auto &outs) { return outs.size() > pictures; }));
		for (TBuffer *buffer : sources)
			AL_Buffer_Destroy(buffer);
	}

	// Where CORE's files of FRAME begin.
	std::string base(uint32_t frame, int core = 0) const
	{
		char name[32];
		std::snprintf(name, sizeof name, "/Encoder%d_%04u", core, frame);
		return folder_ + name;
	}

	std::string folder_;
	TEncCtx ctx_;
	TEncoder enc_;

private:
	// An NV12 picture whose content moves with N, so that P pictures code motion and residue;
	// the traces hold it, so a replay reads what the cores read.
	static TBuffer *source(TAllocator *dma, const TEncChanParam &param, uint32_t n)
	{
		constexpr TFourCC kNv12 = 0x3231564E;
		const int w = param.uEncWidth;
		const int h = param.uEncHeight;
		TBuffer *buffer = AL_PixMapBuffer_Create(dma, nullptr, TDimension{w, h}, kNv12);
		const TPlaneDescription planes[2] = {{AL_PLANE_Y, 0, w, w * h},
		                                     {AL_PLANE_UV, w * h, w, w * h / 2}};
		EXPECT_EQ(AL_PixMapBuffer_Allocate_And_AddPlanes(buffer, uint32_t(w * h * 3 / 2), 0,
		                                                 nullptr, planes, 2, "source"),
		          1);
		uint8_t *y = AL_PixMapBuffer_GetPlaneAddress(buffer, AL_PLANE_Y);
		for (int i = 0; i < w * h * 3 / 2; i++)
			y[i] = uint8_t((i % w + 2 * n) * 3 + (i / w) * 5 + ((i * 7) & 15));
		return buffer;
	}
};

} // namespace alcodec_test
