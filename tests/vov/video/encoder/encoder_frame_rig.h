// The encoder front end's frame path, stepped by the test: frames of a test-owned pool are handed
// to group 0's data update one at a time on the test's thread, and streams are read back through
// the channel's reader calls with the codec double's digest of each encoded picture.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "tests/support/reserved_memory_board.h"
#include "tests/support/video/frame_pool.h"
#include "tests/vov/video/encoder/encoder_test_rig.h"

namespace zercam::test {

// What a reader got of one stream.
struct TakenStream {
	int64_t timestamp = 0;
	bool idr = false;
	uint32_t packCount = 0;
	uint32_t seq = 0;
	CodecDigest digest{};
	std::vector<uint8_t> bytes;
};

inline uint64_t align16(uint64_t value)
{
	return (value + 15) & ~uint64_t{15};
}

// The test picture of frame SEQ: luma and chroma ramps that move with SEQ over every row of the
// aligned planes; never grey.
inline void fill_pattern(VBMFrame *frame, uint32_t seq)
{
	auto *pixels = static_cast<uint8_t *>(frame->info.virAddr);
	uint64_t w = uint32_t(frame->info.width);
	uint64_t h = align16(uint32_t(frame->info.height));
	for (uint64_t y = 0; y < h; y++)
		for (uint64_t x = 0; x < w; x++)
			pixels[y * w + x] = uint8_t(x + 2 * y + 3 * seq);
	uint8_t *uv = pixels + w * h;
	for (uint64_t y = 0; y < h / 2; y++)
		for (uint64_t x = 0; x < w; x++)
			uv[y * w + x] = uint8_t((x & 1) ? 40 + y / 2 + seq : 200 - x / 2 - seq);
}

// Waits until DONE holds, for state another thread changes without an event to wait on; false
// after a deadline far beyond any real wait.
inline bool wait_until(const std::function<bool()> &done)
{
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	while (!done()) {
		if (std::chrono::steady_clock::now() >= deadline)
			return false;
		std::this_thread::yield();
	}
	return true;
}

class EncoderFrameTest : public EncoderTest {
protected:
	void SetUp() override
	{
		reserved_memory_root();
		EncoderTest::SetUp();
		// Skip counts outlive the device.
		for (int group = 0; group < kEncGroups; group++)
			VOV_Encoder_SetGroupSkip(group, 0);
	}

	void TearDown() override
	{
		EncoderTest::TearDown();
		if (pool_) {
			EXPECT_EQ(pool_->held(), size_t(frames_)) << "a frame was not given back";
		}
		pool_.reset();
	}

	void make_pool(int frames, uint32_t width = 64, uint32_t height = 64, bool poison = false)
	{
		pool_.reset();
		frames_ = frames;
		pool_.emplace(frames, width, height, poison);
		ASSERT_TRUE(pool_->ready());
	}

	// Channel CHN made, registered with group GROUP and receiving.
	void start_channel(int chn, const EncChnAttr &attr, int stream_cnt = 0, int group = 0)
	{
		if (!vov::encoder::encoder_dev()->device->groups[group]) {
			ASSERT_EQ(VOV_Encoder_CreateGroup(group), 0);
		}
		if (stream_cnt) {
			ASSERT_EQ(VOV_Encoder_SetMaxStreamCnt(chn, stream_cnt), 0);
		}
		ASSERT_EQ(VOV_Encoder_CreateChn(chn, &attr), 0);
		ASSERT_EQ(VOV_Encoder_RegisterChn(group, chn), 0);
		ASSERT_EQ(VOV_Encoder_StartRecvPic(chn), 0);
	}

	// One frame of the pool through group GROUP's data update, at NUM/DEN frames a second and
	// time stamp SEQ; FILL paints it. The update's result.
	int feed(uint32_t seq, uint32_t num = 25, uint32_t den = 1,
	         const std::function<void(VBMFrame *)> &fill = {}, int group = 0)
	{
		VBMFrame *frame = pool_->take();
		EXPECT_NE(frame, nullptr);
		if (!frame)
			return -2;
		if (fill)
			fill(frame);
		else
			fill_pattern(frame, seq);
		frame->priv.i_fps_num = num;
		frame->priv.i_fps_den = den;
		frame->info.timeStamp = seq;
		last_frame_ = frame;
		int result = vov::encoder::on_encoder_group_data_update(
		        vov::encoder::encoder_dev()->device->groups[group], frame);
		VBMUnLockFrame(frame);
		return result;
	}

	// Feeds frame SEQ and, when channel CHN took it, reads its stream back.
	std::optional<TakenStream> step(int chn, uint32_t seq, uint32_t num = 25, uint32_t den = 1)
	{
		uint64_t before = encoded(chn);
		feed(seq, num, den);
		if (encoded(chn) == before)
			return std::nullopt;
		return take(chn);
	}

	static uint64_t encoded(int chn)
	{
		std::lock_guard lock(enc_channels()[chn].chnMutex);
		return enc_channels()[chn].encodingFrameCnt;
	}

	// The next stream of channel CHN, given back unless KEEP.
	static TakenStream take(int chn, bool keep = false, EncStream *out = nullptr)
	{
		TakenStream got;
		EXPECT_EQ(VOV_Encoder_PollingStream(chn, 20000), 0) << "no stream came";
		EncStream stream{};
		EXPECT_EQ(VOV_Encoder_GetStream(chn, &stream, 1), 0);
		if (!stream.pack)
			return got;
		got.packCount = stream.packCount;
		got.seq = stream.seq;
		uint64_t bytes = 0;
		for (uint32_t i = 0; i < stream.packCount; i++)
			bytes += stream.pack[i].length;
		const auto *data = reinterpret_cast<const uint8_t *>(stream.virAddr);
		got.bytes.assign(data, data + bytes);
		const EncPack &picture = stream.pack[stream.packCount - 1];
		got.timestamp = picture.timestamp;
		got.idr = picture.sliceValue == 2;
		if (picture.length >= sizeof(CodecDigest))
			std::memcpy(&got.digest, data + picture.offset, sizeof(CodecDigest));
		if (out)
			*out = stream;
		if (!keep) {
			EXPECT_EQ(VOV_Encoder_ReleaseStream(chn, &stream), 0);
		}
		return got;
	}

	std::optional<FramePool> pool_;
	int frames_ = 0;
	VBMFrame *last_frame_ = nullptr;
};

} // namespace zercam::test
