// What the data update does for a channel besides handing frames on: the per-frame callback, the
// debug command's ISP snapshot request and the undistortion hold. Their switches are set straight
// in the channel's record here, as the frame-access calls will set them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

// The simulator's request names first: the frame source's records bring the kernel's video
// header, whose macros of the same names would break them.
#include "tests/vov/framesource/fs_rig.h"

#include "src/vov/framesource/framesource.h"
#include "src/vov/framesource/framesource_hooks.h"
#include "tests/support/capture.h"

namespace {

using namespace zercam::test;

using TapsTest = FrameSourceRig;

vov::fs::FrameSourceChn &record(int chn)
{
	return vov::fs::framesource_dev()->channels[chn];
}

VBMFrame *held_frame()
{
	std::lock_guard lock(record(0).mutex);
	return record(0).held_frame;
}

std::vector<int> g_called;

void note_callback(int chn, VBMFrame *frame)
{
	auto code = zercam::test::read_barcode(static_cast<const uint8_t *>(frame->info.virAddr),
	                                       frame->info.width);
	g_called.push_back(chn * 1000 + (code ? *code : -1));
}

TEST_F(TapsTest, TheCallbackSeesEveryFrameTakenWithOrWithoutAConsumer)
{
	g_called.clear();
	start(1, nv12_attr(3));
	{
		std::lock_guard lock(record(1).mutex);
		record(1).callback = note_callback;
	}
	step_and_wait(1);
	Consumer consumer(vov::DEVICE_ID_ENCODER, 0);
	consumer.bind(1, 0);
	step_and_wait(1);
	{
		std::lock_guard lock(record(1).mutex);
		record(1).callback = nullptr;
	}
	step_and_wait(1);
	EXPECT_EQ(g_called, (std::vector<int>{1000, 1001}));
	EXPECT_TRUE(consumer.wait_seen(2));
}

std::vector<uint8_t> packed_of(const std::vector<uint8_t> &frame)
{
	size_t luma = size_t(kWidth) * kHeight;
	std::vector<uint8_t> out(luma * 3 / 2);
	std::memcpy(out.data(), frame.data(), luma);
	std::memcpy(out.data() + luma, frame.data() + kChroma, luma / 2);
	return out;
}

std::vector<uint8_t> file_bytes(const std::string &path)
{
	std::ifstream in(path, std::ios::binary);
	return {std::istreambuf_iterator<char>(in), {}};
}

struct SnapRow {
	const char *what;
	int32_t count;
	std::vector<uint32_t> written; // frames appended, of four stepped
	std::string printed;
};

TEST_F(TapsTest, AnIspSnapshotRequestAppendsItsCountOfFrames)
{
	// clang-format off
	const SnapRow rows[] = {
	        {"two frames", 2, {0, 1}, "info: isp snap ch-0, index-2\ninfo: isp snap ch-0, index-1\n"},
	        {"none", 0, {}, ""},
	        // Counting down from a negative count would never end the request.
	        {"a negative count", -1, {}, ""},
	};
	// clang-format on
	std::string file = host_path("/tmp/ispsnap-0.nv12");
	start(0, nv12_attr(3));
	uint32_t seq = 0;
	for (const auto &row : rows) {
		SCOPED_TRACE(row.what);
		std::filesystem::remove(file);
		ASSERT_EQ(framesource_request_isp_snap(0, row.count), 0);
		uint32_t first = seq;
		std::string printed = zercam::test::printed_by([&] {
			for (int k = 0; k < 4; k++, seq++)
				step_and_wait(0);
		});
		EXPECT_EQ(printed, row.printed);
		std::vector<uint8_t> expected;
		for (uint32_t k : row.written) {
			auto frame = packed_of(this->expected(0, first + k));
			expected.insert(expected.end(), frame.begin(), frame.end());
		}
		EXPECT_TRUE(file_bytes(file) == expected) << file_bytes(file).size();
	}
	EXPECT_EQ(framesource_request_isp_snap(3, 1), -1) << "channels 3 and 4 have no request";
	EXPECT_EQ(framesource_request_isp_snap(-1, 1), -1);
}

// YUYV of an NV12 picture: each pixel pair's two lumas around the pair of its chroma row.
std::vector<uint8_t> yuyv_of(const std::vector<uint8_t> &nv12)
{
	std::vector<uint8_t> out;
	for (size_t y = 0; y < size_t(kHeight); y++) {
		for (size_t x = 0; x < size_t(kWidth); x += 2) {
			size_t c = kChroma + y / 2 * kWidth + x;
			out.insert(out.end(), {nv12[y * kWidth + x], nv12[c],
			                       nv12[y * kWidth + x + 1], nv12[c + 1]});
		}
	}
	return out;
}

struct SnapshotRow {
	const char *what;
	int format;
	int height; // asked for
	int state;
	std::vector<uint8_t> (*picture)(const std::vector<uint8_t> &); // null: nothing written
};

TEST_F(TapsTest, ASnapshotRequestIsServedByTheNextFrameOfItsSize)
{
	const SnapshotRow rows[] = {
	        {"YUYV", 1, kHeight, vov::fs::kSnapDone, yuyv_of},
	        {"NV12", 10, kHeight, vov::fs::kSnapDone, packed_of},
	        {"a format without pixels", 2, kHeight, vov::fs::kSnapDone, nullptr},
	        // The channel was resized after the request: the frame would overrun the buffer.
	        {"another size", 1, kHeight + 16, vov::fs::kSnapRefused, nullptr},
	};
	start(0, nv12_attr(3));
	uint32_t seq = 0;
	for (const auto &row : rows) {
		SCOPED_TRACE(row.what);
		std::vector<uint8_t> buffer(size_t(kWidth) * (kHeight + 16) * 2, 0xEE);
		FrameInfo info{};
		{
			std::lock_guard lock(record(0).mutex);
			record(0).snap_state = vov::fs::kSnapAsked;
			record(0).snap_buf = buffer.data();
			record(0).snap_fmt = row.format;
			record(0).snap_width = kWidth;
			record(0).snap_height = row.height;
			record(0).snap_info = &info;
		}
		step_and_wait(0);
		std::lock_guard lock(record(0).mutex);
		EXPECT_EQ(record(0).snap_state, row.state);
		record(0).snap_state = vov::fs::kSnapIdle;
		std::vector<uint8_t> expected(buffer.size(), 0xEE);
		if (row.picture) {
			auto picture = row.picture(this->expected(0, seq));
			std::copy(picture.begin(), picture.end(), expected.begin());
		}
		EXPECT_TRUE(buffer == expected);
		EXPECT_EQ(info.width, row.state == vov::fs::kSnapDone ? kWidth : 0);
		seq++;
	}
}

struct FramesourceTapsUndistortCall {
	void *src;
	int src_width;
	void *dst;
	int b, c, a, width, height, param;
};

std::vector<FramesourceTapsUndistortCall> g_undistorted;

void note_undistort(void *src, int src_width, void *dst, int b, int c, int a, int width, int height,
                    int param)
{
	g_undistorted.push_back({src, src_width, dst, b, c, a, width, height, param});
}

void switch_undistortion(const FrameSourceUndistortDesc *desc)
{
	std::lock_guard lock(record(0).mutex);
	record(0).undistort = desc;
	record(0).undistort_on = desc ? 1 : 0;
	record(0).undistort_param = desc ? desc->param : 0;
}

TEST_F(TapsTest, UndistortionHoldsEachFrameBackUntilTheNextOne)
{
	g_undistorted.clear();
	const int32_t abc[3] = {11, 22, 33};
	const FrameSourceUndistortDesc desc{77, 0, 0, abc, 0, note_undistort};
	Consumer consumer(vov::DEVICE_ID_ENCODER, 0);
	start(0, nv12_attr(3));
	consumer.bind(0, 0);
	switch_undistortion(&desc);
	step_and_wait(0);
	EXPECT_TRUE(consumer.seen().empty()) << "the first frame is held back";
	EXPECT_EQ(soc().channel_stats(0).held, 1);
	step_and_wait(0);
	ASSERT_TRUE(consumer.wait_seen(1));
	EXPECT_EQ(consumer.seen()[0].barcode, 0) << "the held frame goes on";
	ASSERT_EQ(g_undistorted.size(), 1u);
	const FramesourceTapsUndistortCall &call = g_undistorted[0];
	EXPECT_EQ(call.dst, consumer.seen()[0].frame->info.virAddr);
	EXPECT_NE(call.src, call.dst);
	EXPECT_EQ(call.src, held_frame()->info.virAddr);
	EXPECT_EQ((std::vector<int>{call.src_width, call.b, call.c, call.a, call.width, call.height,
	                            call.param}),
	          (std::vector<int>{kWidth, 22, 33, 11, kWidth, kHeight, 77}));

	// Switched off, the next frame gives the held one back and goes on itself.
	switch_undistortion(nullptr);
	step_and_wait(0);
	ASSERT_TRUE(consumer.wait_seen(2));
	EXPECT_EQ(consumer.seen()[1].barcode, 2);
	EXPECT_EQ(held_frame(), nullptr);
	EXPECT_TRUE(zercam::test::wait_for([&] { return soc().channel_stats(0).held == 0; }));

	// A disable forgets a frame still held: it goes with its pool.
	switch_undistortion(&desc);
	step_and_wait(0);
	EXPECT_NE(held_frame(), nullptr);
	ASSERT_EQ(VOV_FrameSource_DisableChn(0), 0);
	EXPECT_EQ(held_frame(), nullptr);
	EXPECT_FALSE(has_pool(0));
	EXPECT_EQ(soc().channel_stats(0).descriptors, 0);
	EXPECT_EQ(g_undistorted.size(), 1u);
	switch_undistortion(nullptr);
}

} // namespace
