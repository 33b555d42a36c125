// Frames brought to the channel's size on the stepped rig, checked against the numpy model of the
// scaling entries; frames of the channel's size handed over as they are; and, with the pool
// poisoning every frame given back while the double reads late, no frame handed in ever shows
// the poison.
#include <gmock/gmock.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/vov/video/encoder/encoder_frame_rig.h"
#include "vov_system_util.h"

namespace zercam::test {
namespace {

using EncoderResizeTest = EncoderFrameTest;

constexpr int kFullW = 1920;
constexpr int kFullH = 1080;

// The model's destination for SRC with ARGS (srcW, srcH, dstW, dstH, crop, offset, cropW,
// cropH); nullopt where the model cannot run.
std::optional<std::vector<uint8_t>> scale_model(const std::vector<uint8_t> &src,
                                                const std::array<int, 8> &args)
{
#ifdef ENC_ORACLE_PYTHON
	char dir_template[] = "/tmp/enc_oracle.XXXXXX";
	const char *dir = mkdtemp(dir_template);
	if (!dir)
		return std::nullopt;
	const std::string in = std::string(dir) + "/src.nv12";
	const std::string out = std::string(dir) + "/dst.nv12";
	std::ofstream(in, std::ios::binary)
	        .write(reinterpret_cast<const char *>(src.data()), std::streamsize(src.size()));
	std::string command = std::string(ENC_ORACLE_PYTHON) + " " + ENC_ORACLE_SCRIPT + " " +
	                      (is_video_simd_enabled() ? "vez" : "scale") + " " + in;
	for (int arg : args)
		command += " " + std::to_string(arg);
	command += " " + out;
	std::optional<std::vector<uint8_t>> result;
	if (std::system(command.c_str()) == 0) {
		std::ifstream file(out, std::ios::binary);
		result.emplace(std::istreambuf_iterator<char>(file),
		               std::istreambuf_iterator<char>());
	}
	unlink(in.c_str());
	unlink(out.c_str());
	rmdir(dir);
	return result;
#else
	(void)src;
	(void)args;
	return std::nullopt;
#endif
}

// The digest the double gives a picture of WIDTH x HEIGHT whose planes start at DATA.
std::pair<uint32_t, uint32_t> digest_of(const uint8_t *data, uint64_t width, uint64_t height)
{
	uint64_t luma = width * height;
	return {crc32_of(data, luma), crc32_of(data + width * align16(height), luma / 2)};
}

std::vector<uint8_t> frame_bytes(const VBMFrame *frame)
{
	auto *data = static_cast<const uint8_t *>(frame->info.virAddr);
	uint64_t span = uint64_t(uint32_t(frame->info.width)) *
	                align16(uint32_t(frame->info.height)) * 3 / 2;
	return {data, data + span};
}

struct Seen {
	std::vector<uint8_t> source;
	TakenStream stream;
};

class EncoderScaledTest : public EncoderResizeTest {
protected:
	void SetUp() override
	{
		EncoderResizeTest::SetUp();
#ifndef ENC_ORACLE_PYTHON
		GTEST_SKIP() << "the numpy model runs on the build host only";
#endif
	}

	// Frame SEQ through channel 0; its source as painted and its stream.
	Seen scaled_step(uint32_t seq)
	{
		Seen seen;
		uint64_t before = encoded(0);
		feed(seq, 25, 1, [&](VBMFrame *frame) {
			fill_pattern(frame, seq);
			seen.source = frame_bytes(frame);
		});
		if (encoded(0) != before)
			seen.stream = take(0);
		return seen;
	}

	// Frame SEQ, which channel 0's rate leaves out, is neither encoded nor scaled: the
	// channel's scaling block (marked beforehand) and the frame itself, which in-place scaling
	// would overwrite, keep their bytes.
	void expect_unscaled(uint32_t seq)
	{
		EncChannel &chn = enc_channels()[0];
		auto *block = reinterpret_cast<uint8_t *>(chn.resize_block);
		ASSERT_NE(block, nullptr) << "an earlier frame makes the block";
		const std::vector<uint8_t> marked(uint64_t{chn.resizeSlice} * chn.srcFrameCnt,
		                                  0xA5);
		std::memcpy(block, marked.data(), marked.size());
		uint64_t before = encoded(0);
		std::vector<uint8_t> painted;
		VBMFrame *held = nullptr;
		feed(seq, 25, 1, [&](VBMFrame *frame) {
			fill_pattern(frame, seq);
			painted = frame_bytes(frame);
			// Kept from the pool, whose poison would hide a write.
			VBMLockFrame(frame);
			held = frame;
		});
		ASSERT_NE(held, nullptr);
		EXPECT_EQ(encoded(0), before);
		EXPECT_TRUE(frame_bytes(held) == painted) << "the frame was scaled in place";
		VBMUnLockFrame(held);
		EXPECT_TRUE(std::equal(marked.begin(), marked.end(), block))
		        << "the frame was scaled into the channel's block";
	}

	// The stream of SEEN carries the model's picture for ARGS, cut to the channel's HEIGHT.
	void expect_model(const Seen &seen, const std::array<int, 8> &args, uint64_t height)
	{
		auto model = scale_model(seen.source, args);
		ASSERT_TRUE(model.has_value()) << "the model failed";
		auto [luma, chroma] = digest_of(model->data(), uint64_t(args[2]), height);
		EXPECT_EQ(seen.stream.digest.luma_crc, luma);
		EXPECT_EQ(seen.stream.digest.chroma_crc, chroma);
	}
};

TEST_F(EncoderScaledTest, FullFramesOnASmallerChannelEqualTheModelInBothModes)
{
	make_pool(3, kFullW, kFullH, true);
	CodecDouble::config().latency = std::chrono::microseconds(500);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 1280, 720, 15, 1));
	const std::array<int, 8> args{kFullW, 1088, 1280, 720, 0, 0, 0, 0};
	// Positions 0, 2 and 3 of 25 to 15 are encoded; 1 (into the block) and 4 (in place) would
	// be scaled if decimation came after the scaling.
	for (uint32_t seq = 0; seq < 5; seq++) {
		SCOPED_TRACE(seq);
		if (seq == 3) {
			ASSERT_EQ(VOV_Encoder_SetChnResizeMode(0, 1), 0);
		}
		if (seq == 1 || seq == 4)
			expect_unscaled(seq);
		else
			expect_model(scaled_step(seq), args, 720);
	}
}

TEST_F(EncoderScaledTest, ACropWindowIsScaledAndAWindowOutsideSkipsTheChannel)
{
	make_pool(3, kFullW, kFullH);
	EncChnAttr a = attr(AL_PROFILE_AVC_HIGH, 1, 640, 360);
	a.encAttr.crop = EncCrop{1, {}, 101, 50, 1279, 720};
	start_channel(0, a);
	// The odd left edge goes to the even one before it, the odd width to the even one after.
	expect_model(scaled_step(0), {kFullW, 1088, 640, 368, 1, kFullW * 50 + 100, 1280, 720},
	             360);
	EXPECT_EQ(VOV_Encoder_DestroyChn(0), 0);
	a.encAttr.crop = EncCrop{1, {}, 700, 400, 1280, 720};
	start_channel(0, a);
	mark_log();
	EXPECT_EQ(feed(1), 0);
	EXPECT_EQ(feed(2), 0);
	EXPECT_EQ(encoded(0), 0u);
	EXPECT_THAT(messages(), testing::ElementsAre(testing::HasSubstr("lies outside")));
}

TEST_F(EncoderResizeTest, FramesOfTheChannelsSizeAreHandedOverHeldUntilTheLibraryLetsGo)
{
	make_pool(3, 64, 64, true);
	CodecDouble::config().latency = std::chrono::microseconds(200);
	CodecDouble::config().latency_spread = std::chrono::microseconds(2000);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 64, 64), 4);
	for (uint32_t seq = 0; seq < 20; seq++) {
		std::pair<uint32_t, uint32_t> want;
		void *pixels = nullptr;
		feed(seq, 25, 1, [&](VBMFrame *frame) {
			fill_pattern(frame, seq);
			want = digest_of(static_cast<uint8_t *>(frame->info.virAddr), 64, 64);
			pixels = frame->info.virAddr;
		});
		const EncChannel &chn = enc_channels()[0];
		bool zero_copy = false;
		for (uint32_t i = 0; i < chn.srcFrameCnt; i++)
			zero_copy |= chn.srcFrameArray[i].frame.info.virAddr == pixels;
		EXPECT_TRUE(zero_copy) << seq;
		TakenStream got = take(0);
		EXPECT_EQ(got.digest.luma_crc, want.first) << seq;
		EXPECT_EQ(got.digest.chroma_crc, want.second) << seq;
	}
}

TEST_F(EncoderResizeTest, FramesStillBeingWrittenAreReleasedEarlyOnlyForTheirOwnSubmission)
{
	make_pool(4, 64, 64, true);
	CodecDouble::config().latency = std::chrono::microseconds(100);
	CodecDouble::config().latency_spread = std::chrono::microseconds(3000);
	start_channel(0, attr(AL_PROFILE_AVC_HIGH, 1, 64, 64), 3);
	// The producer has written every row.
	static uint32_t counter = 64u << 16;
	uint32_t want_luma[40] = {};
	uint32_t seq = 0;
	// A reader takes the streams while frames keep coming, so records are reused at once.
	std::jthread reader([&] {
		for (int taken = 0; taken < 40;) {
			EncStream stream{};
			if (VOV_Encoder_GetStream(0, &stream, 1) != 0)
				return;
			const EncPack &pic = stream.pack[stream.packCount - 1];
			CodecDigest digest{};
			std::memcpy(&digest,
			            reinterpret_cast<uint8_t *>(stream.virAddr) + pic.offset,
			            sizeof(digest));
			EXPECT_EQ(digest.luma_crc, want_luma[pic.timestamp]) << pic.timestamp;
			VOV_Encoder_ReleaseStream(0, &stream);
			taken++;
		}
	});
	while (seq < 40) {
		int result = feed(seq, 25, 1, [&](VBMFrame *frame) {
			fill_pattern(frame, seq);
			frame->mode = 1;
			frame->line_reg = reinterpret_cast<uintptr_t>(&counter);
			want_luma[seq] =
			        digest_of(static_cast<uint8_t *>(frame->info.virAddr), 64, 64)
			                .first;
		});
		if (result == 0)
			seq++;
	}
	reader.join();
	EXPECT_GT(enc_channels()[0].maxEncDuration, 0u);
	ASSERT_EQ(VOV_Encoder_StopRecvPic(0), 0);
}

TEST(EncoderWaitLinesTest, TheWaitEndsAtTheRowsItNeedsOrWhenTheProducerStops)
{
	static std::atomic<uint32_t> counter{0};
	AL_CodecFrame f{};
	f.frame.mode = 1;
	f.frame.info.height = 1080;
	f.frame.line_reg = reinterpret_cast<uintptr_t>(&counter);
	f.is_day = 1;
	// One frame in a hundred seconds: only the counter can end this wait.
	f.frame.priv.i_fps_num = 1;
	f.frame.priv.i_fps_den = 100;
	std::atomic<bool> done{false};
	std::jthread waiter([&] {
		vov::encoder::enc_frame_wait_lines(&f, 32);
		done = true;
	});
	// By day above 960 rows the margin is two blocks: 1080 - 64 - 2 rows are enough.
	counter = 1015u << 16;
	waiter.join();
	EXPECT_TRUE(done);
	// A producer that stopped: two periods of a fast rate, then the frame counts as written.
	counter = 0;
	f.frame.priv.i_fps_num = 1000;
	f.frame.priv.i_fps_den = 1;
	EXPECT_EQ(vov::encoder::enc_frame_wait_lines(&f, 32), 0);
	// Channels without a counter, and frames no longer being written, are not waited for.
	f.frame.priv.i_fps_num = 1;
	f.frame.priv.i_fps_den = 100;
	for (uintptr_t reg : {uintptr_t{0}, ~uintptr_t{0}}) {
		f.frame.line_reg = reg;
		EXPECT_EQ(vov::encoder::enc_frame_wait_lines(&f, 32), 0);
	}
	f.frame.line_reg = reinterpret_cast<uintptr_t>(&counter);
	f.frame.mode = 0;
	EXPECT_EQ(vov::encoder::enc_frame_wait_lines(&f, 32), 0);
}

} // namespace
} // namespace zercam::test
