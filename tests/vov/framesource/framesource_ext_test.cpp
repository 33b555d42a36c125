// Extension channels fed from a physical channel's frames: box4 and YUYV production (also against
// the numpy model), the size mismatch line, slots given back only by releases, and each frame
// delivered once, in order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

// The simulator's request names first: the frame source's records bring the kernel's video
// header, whose macros of the same names would break them.
#include "tests/vov/framesource/fs_rig.h"

#include "src/vov/osd/ipu.h"

#include "platform/sim/ipu_pixels.h"
#include "src/vov/framesource/framesource.h"
#include "src/vov/framesource/framesource_hooks.h"
#include "src/vov/video/scale/nv12_scale.h"
#include "tests/support/capture.h"
#include "tests/vov/framesource/ext_oracle.h"

namespace {

using namespace zercam::test;
using testing::Contains;
using testing::HasSubstr;

constexpr int kBigW = 1920;
constexpr int kBigH = 1080;
constexpr size_t kBigChroma = size_t(kBigW) * 1088;

class ExtTest : public FrameSourceRig {
protected:
	static FrameSourceChnAttr ext_attr(int fmt, int width, int height, int nr_vbs = 3)
	{
		FrameSourceChnAttr attr = nv12_attr(nr_vbs, width, height);
		attr.pixFmt = fmt;
		attr.type = FS_EXT_CHANNEL;
		return attr;
	}
	// The IPU stays open for the process, and with it a device an earlier test registered: the
	// next conversion opens this test's.
	static void reopen_ipu() { vov::osd::ipu_deinit(); }
};

// The source frame as production sees it: the rows below the picture repeat its last rows.
std::vector<uint8_t> with_filler(std::vector<uint8_t> in, int w, int h)
{
	size_t chroma = size_t(w) * size_t((h + 15) & ~15);
	in.resize(chroma * 3 / 2);
	for (size_t r = size_t(h); r < chroma / size_t(w); r++)
		std::copy_n(&in[size_t(h - 1) * size_t(w)], w, &in[r * size_t(w)]);
	for (size_t r = size_t(h / 2); r < chroma / size_t(w) / 2; r++)
		std::copy_n(&in[chroma + size_t(h / 2 - 1) * size_t(w)], w,
		            &in[chroma + r * size_t(w)]);
	return in;
}

TEST_F(ExtTest, ABox4ChannelIsTheSourceScaledDown)
{
	start(0, nv12_attr(3, kBigW, kBigH));
	FrameSourceChnAttr attr = ext_attr(10, kWidth, kHeight);
	start(3, attr);
	Consumer consumer(vov::DEVICE_ID_ENCODER, 0);
	consumer.keep_bytes(kSpan);
	consumer.bind(3, 0);
	step_and_wait(0);
	ASSERT_TRUE(consumer.wait_seen(1));
	std::vector<uint8_t> src = with_filler(expected(0, 0), kBigW, kBigH);
	std::vector<uint8_t> want(kSpan);
	vov::video::nv12_downscale_box4(src.data(), want.data(), src.data() + kBigChroma,
	                                want.data() + kChroma, kBigW, kBigH, kWidth, kHeight,
	                                kBigW * 16 / kWidth, kBigH * 16 / kHeight,
	                                kHeight % 16 != 0);
	auto seen = consumer.seen();
	EXPECT_TRUE(seen[0].bytes == want);
	EXPECT_EQ(seen[0].frame->info.size, int32_t(kSpan));
	if (!ext_oracle_available())
		GTEST_SKIP() << "no numpy model in this build";
	auto model = ext_oracle("box4", src, {kBigW, kBigH, kWidth, kHeight});
	ASSERT_TRUE(model);
	EXPECT_TRUE(seen[0].bytes == *model) << "against the numpy model";
}

TEST_F(ExtTest, AYuyvChannelConvertsThePictureRowsOnly)
{
	start(0, nv12_attr(3, kBigW, kBigH));
	start(3, ext_attr(1, kBigW, kBigH));
	constexpr size_t kYuyv = size_t(kBigW) * kBigH * 2;
	// A canary at the start of the next pool frame: a conversion of 1088 rows would reach it.
	VBMFrame *next = VBMGetPoolFrame(3, 1);
	ASSERT_NE(next, nullptr);
	ASSERT_EQ(next->info.size, int32_t(kYuyv));
	std::memset(next->info.virAddr, 0x5A, 64);
	Consumer consumer(vov::DEVICE_ID_ENCODER, 0);
	consumer.keep_bytes(kYuyv);
	consumer.bind(3, 0);
	step_and_wait(0);
	ASSERT_TRUE(consumer.wait_seen(1));
	std::vector<uint8_t> src = expected(0, 0);
	std::vector<uint8_t> want(kYuyv);
	nv12_to_yuyv422(with_filler(src, kBigW, kBigH).data(), want.data(), kBigW, kBigH);
	auto seen = consumer.seen();
	EXPECT_TRUE(seen[0].bytes == want);
	EXPECT_EQ(seen[0].frame->info.size, int32_t(kYuyv)) << "no size beyond the pool frame";
	auto *canary = static_cast<const uint8_t *>(next->info.virAddr);
	EXPECT_TRUE(std::all_of(canary, canary + 64, [](uint8_t b) { return b == 0x5A; }));
	if (!ext_oracle_available())
		GTEST_SKIP() << "no numpy model in this build";
	auto model = ext_oracle("yuyv", with_filler(src, kBigW, kBigH), {kBigW, kBigH});
	ASSERT_TRUE(model);
	EXPECT_TRUE(seen[0].bytes == *model) << "against the numpy model";
}

TEST_F(ExtTest, AYuyvChannelOfAnotherSizeSaysSoAndStillPublishes)
{
	start(0, nv12_attr(3));
	start(4, ext_attr(1, 320, 180));
	ASSERT_EQ(VOV_FrameSource_SetSource(4, 0), 0);
	Consumer consumer(vov::DEVICE_ID_ENCODER, 0);
	consumer.bind(4, 0);
	std::string printed = printed_by([&] {
		step_and_wait(0);
		ASSERT_TRUE(consumer.wait_seen(1));
	});
	EXPECT_EQ(printed, "err: extfs yuyv422 resolution should be same to source");
}

TEST_F(ExtTest, SetSourceRefusesChannelsOutsideItsRanges)
{
	EXPECT_EQ(VOV_FrameSource_SetSource(5, 0), -1);
	EXPECT_EQ(VOV_FrameSource_SetSource(3, 3), -1);
	auto texts = messages();
	EXPECT_THAT(texts,
	            Contains(HasSubstr("VOV_FrameSource_SetSource(): Invalid extchnNum 5\n")));
	EXPECT_THAT(texts,
	            Contains(HasSubstr("VOV_FrameSource_SetSource(): Invalid sourcechnNum 3\n")));
}

TEST_F(ExtTest, UnreleasedFramesStopProductionUntilOneComesBack)
{
	start(0, nv12_attr(3));
	start(3, ext_attr(10, 320, 176, 2));
	Consumer consumer(vov::DEVICE_ID_ENCODER, 0);
	consumer.hold(100);
	consumer.bind(3, 0);
	for (int k = 0; k < 4; k++)
		step_and_wait(0);
	ASSERT_TRUE(consumer.wait_seen(2));
	EXPECT_EQ(consumer.seen().size(), 2u);
	consumer.release_held();
	step_and_wait(0);
	ASSERT_TRUE(consumer.wait_seen(3));
	auto seen = consumer.seen();
	// Frames 0 and 1, then frame 4: those in between found no free slot.
	EXPECT_EQ(seen[2].stamp - seen[0].stamp, 4 * 40000);
	consumer.release_held();
}

TEST_F(ExtTest, ASlowConsumerSeesEachFrameOnceInOrder)
{
	start(0, nv12_attr(3));
	start(3, ext_attr(10, kWidth, kHeight, 3));
	Consumer consumer(vov::DEVICE_ID_ENCODER, 0);
	consumer.bind(3, 0);
	constexpr int kFrames = 12;
	for (int k = 0; k < kFrames; k++) {
		// Two frames kept at a time, given back late.
		consumer.hold(1);
		step_and_wait(0);
		ASSERT_TRUE(consumer.wait_seen(size_t(k + 1)));
		if (k % 2 == 1)
			consumer.release_held();
	}
	std::vector<int> codes;
	for (const auto &frame : consumer.seen())
		codes.push_back(frame.barcode ? *frame.barcode : -1);
	std::vector<int> want(kFrames);
	for (int k = 0; k < kFrames; k++)
		want[size_t(k)] = k;
	EXPECT_EQ(codes, want);
	consumer.release_held();
}

// Codes 15 and 35 at the source's size go through the IPU straight from the source frame,
// converting its aligned rows. Those rows must fit the pool frame: a canary at the start of the
// next one stays.
TEST_F(ExtTest, IpuFormatsAtTheSourceSizeConvertTheSourceFrame)
{
	struct Row {
		int code;
		uint32_t ipu_format;
	};
	const Row rows[] = {{15, 1}, {35, 27}};
	const int aligned = (kHeight + 15) & ~15;
	reopen_ipu();
	start(0, nv12_attr(3));
	uint32_t seq = 0;
	for (const Row &row : rows) {
		SCOPED_TRACE(row.code);
		const size_t bytes =
		        plat::sim::ipu::converted_bytes(row.ipu_format, kWidth, uint32_t(aligned));
		start(3, ext_attr(row.code, kWidth, kHeight));
		VBMFrame *next = VBMGetPoolFrame(3, 1);
		ASSERT_NE(next, nullptr);
		std::memset(next->info.virAddr, 0x5A, 64);
		Consumer consumer(vov::DEVICE_ID_ENCODER, 0);
		consumer.keep_bytes(bytes);
		consumer.bind(3, 0);
		const int64_t runs_before = devices_.ipu->run_count();
		step_and_wait(0);
		ASSERT_TRUE(consumer.wait_seen(1));
		auto *canary = static_cast<const uint8_t *>(next->info.virAddr);
		EXPECT_TRUE(std::all_of(canary, canary + 64, [](uint8_t b) { return b == 0x5A; }));
		EXPECT_EQ(devices_.ipu->run_count() - runs_before, 1);

		std::vector<uint8_t> src = with_filler(expected(0, seq), kWidth, kHeight);
		std::vector<uint8_t> want(bytes);
		ASSERT_TRUE(plat::sim::ipu::convert(row.ipu_format, src, kWidth, uint32_t(aligned),
		                                    want));
		EXPECT_TRUE(consumer.seen()[0].bytes == want);

		ASSERT_EQ(VOV_FrameSource_DisableChn(3), 0);
		consumer.unbind();
		ASSERT_EQ(VOV_FrameSource_DestroyChn(3), 0);
		seq++;
	}
}

// Codes 15 and 35 at another size: the source frame is scaled by the device's scaling entry into
// memory taken once, which the IPU then converts. The bytes equal the simulator's conversion of the
// numpy model's scale by the same entry, and the converted rows fit the pool frame: they end where
// the next begins, whose canary stays. The rig's chip has no vector unit, so init chose the plain
// entry; rows set the vector one by hand.
TEST_F(ExtTest, IpuFormatsAtAnotherSizeConvertTheScaledFrame)
{
	struct Row {
		int code;
		uint32_t ipu_format;
		int width, height;
		bool vector;
	};
	const Row rows[] = {{15, 1, 320, 180, false},
	                    {35, 27, 320, 176, false},
	                    {15, 1, 480, 272, true},
	                    {35, 27, 320, 180, true}};
	reopen_ipu();
	start(0, nv12_attr(3));
	uint32_t seq = 0;
	for (const Row &row : rows) {
		SCOPED_TRACE(testing::Message() << row.code << " " << row.width << "x" << row.height
		                                << (row.vector ? " vector" : " plain"));
		const int aligned = (row.height + 15) & ~15;
		const size_t bytes = plat::sim::ipu::converted_bytes(
		        row.ipu_format, uint32_t(row.width), uint32_t(aligned));
		vov::fs::framesource_dev()->nv12_scale =
		        row.vector ? vov::video::nv12_scale_vez : vov::video::nv12_scale;
		start(3, ext_attr(row.code, row.width, row.height));
		VBMFrame *first = VBMGetPoolFrame(3, 0);
		VBMFrame *next = VBMGetPoolFrame(3, 1);
		ASSERT_NE(first, nullptr);
		ASSERT_NE(next, nullptr);
		ASSERT_EQ(static_cast<uint8_t *>(first->info.virAddr) + bytes,
		          static_cast<uint8_t *>(next->info.virAddr));
		std::memset(next->info.virAddr, 0x5A, 64);
		Consumer consumer(vov::DEVICE_ID_ENCODER, 0);
		consumer.keep_bytes(bytes);
		consumer.bind(3, 0);
		const int64_t runs_before = devices_.ipu->run_count();
		step_and_wait(0);
		ASSERT_TRUE(consumer.wait_seen(1));
		auto *canary = static_cast<const uint8_t *>(next->info.virAddr);
		EXPECT_TRUE(std::all_of(canary, canary + 64, [](uint8_t b) { return b == 0x5A; }));
		step_and_wait(0);
		ASSERT_TRUE(consumer.wait_seen(2));
		ASSERT_EQ(devices_.ipu->run_count() - runs_before, 2);
		auto runs = devices_.ipu->runs();
		const auto &a = runs[runs.size() - 2], &b = runs[runs.size() - 1];
		EXPECT_EQ(a.src_paddr, b.src_paddr) << "the scaled frame's memory is taken once";
		EXPECT_EQ(a.width, uint32_t(row.width));
		EXPECT_EQ(a.height, uint32_t(aligned));

		auto seen = consumer.seen();
		if (!ext_oracle_available())
			GTEST_SKIP() << "no numpy model in this build";
		for (int k = 0; k < 2; k++) {
			std::vector<uint8_t> src =
			        with_filler(expected(0, seq + uint32_t(k)), kWidth, kHeight);
			auto scaled = ext_oracle(row.vector ? "vez" : "scale", src,
			                         {kWidth, kHeight, row.width, row.height});
			ASSERT_TRUE(scaled);
			std::vector<uint8_t> want(bytes);
			ASSERT_TRUE(plat::sim::ipu::convert(row.ipu_format, *scaled,
			                                    uint32_t(row.width), uint32_t(aligned),
			                                    want));
			EXPECT_TRUE(seen[size_t(k)].bytes == want) << "frame " << k;
		}
		ASSERT_EQ(VOV_FrameSource_DisableChn(3), 0);
		consumer.unbind();
		ASSERT_EQ(VOV_FrameSource_DestroyChn(3), 0);
		seq += 2;
	}
}

// A conversion the IPU refuses hands nothing on and leaves the slot free for the next frame.
TEST_F(ExtTest, AFailedConversionHandsNothingOn)
{
	reopen_ipu();
	start(0, nv12_attr(3));
	start(3, ext_attr(15, kWidth, kHeight, 1));
	const int aligned = (kHeight + 15) & ~15;
	const size_t bytes = plat::sim::ipu::converted_bytes(1, kWidth, uint32_t(aligned));
	Consumer consumer(vov::DEVICE_ID_ENCODER, 0);
	consumer.keep_bytes(bytes);
	consumer.bind(3, 0);
	devices_.ipu->faults().fail_request(plat::video::IOCTL_IPU_RUN, EIO);
	step_and_wait(0);
	EXPECT_THAT(messages(), Contains(HasSubstr("chn 3 frame not converted\n")));
	devices_.ipu->faults().fail_request(plat::video::IOCTL_IPU_RUN, 0);
	step_and_wait(0);
	ASSERT_TRUE(consumer.wait_seen(1));
	auto seen = consumer.seen();
	ASSERT_EQ(seen.size(), 1u);
	std::vector<uint8_t> want(bytes);
	ASSERT_TRUE(plat::sim::ipu::convert(1, with_filler(expected(0, 1), kWidth, kHeight), kWidth,
	                                    uint32_t(aligned), want));
	EXPECT_TRUE(seen[0].bytes == want) << "the second frame, in the one slot";
}

struct SkipRow {
	const char *what;
	FrameSourceChnAttr attr;
};

TEST_F(ExtTest, ChannelsThatCannotBeMadeAreSkippedAndSaidSoOnce)
{
	FrameSourceChnAttr steep = ext_attr(10, 16, 16);
	start(0, nv12_attr(3, kBigW, kBigH));
	start(3, steep);
	Consumer consumer(vov::DEVICE_ID_ENCODER, 0);
	consumer.bind(3, 0);
	step_and_wait(0);
	step_and_wait(0);
	auto texts = messages();
	EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
	                        [](const std::string &t) {
		                        return t.find("chn 3 is not made: scaling steps") !=
		                               std::string::npos;
	                        }),
	          1);
	EXPECT_TRUE(consumer.seen().empty());
}

TEST_F(ExtTest, ExtensionChannelsEnableAndDisableWithoutADevice)
{
	FrameSourceChnAttr attr = ext_attr(10, kWidth, kHeight);
	ASSERT_EQ(VOV_FrameSource_CreateChn(2, &attr), 0);
	ASSERT_EQ(VOV_FrameSource_EnableChn(2), 0);
	EXPECT_TRUE(has_pool(2));
	// Channels 1 and 2 are never fed.
	start(0, nv12_attr(3));
	step_and_wait(0);
	EXPECT_EQ(channel_module(2)->processed.load(), 0);
	ASSERT_EQ(VOV_FrameSource_DisableChn(2), 0);
	EXPECT_FALSE(has_pool(2));
	ASSERT_EQ(VOV_FrameSource_DestroyChn(2), 0);
}

} // namespace

namespace {

TEST_F(ExtTest, ProductionSwitchOffAndReleasesRunTogetherCleanly)
{
	start(0, nv12_attr(3));
	std::atomic<bool> stop{false};
	std::thread stepper([&] {
		while (!stop)
			soc().step(1);
	});
	Consumer consumer(vov::DEVICE_ID_ENCODER, 0);
	size_t seen = 0;
	for (int round = 0; round < 4; round++) {
		start(3, ext_attr(10, 320, 176, 2));
		consumer.bind(3, 0);
		consumer.hold(2);
		ASSERT_TRUE(consumer.wait_seen(seen + 2));
		consumer.release_held();
		ASSERT_TRUE(consumer.wait_seen(seen + 3));
		// Switched off while frames are made and given back.
		ASSERT_EQ(VOV_FrameSource_DisableChn(3), 0);
		consumer.unbind();
		ASSERT_EQ(VOV_FrameSource_DestroyChn(3), 0);
		seen = consumer.seen().size();
	}
	stop = true;
	stepper.join();
}

} // namespace
