// The pictures the channels deliver: every format, crop and scaler, night mode, the flips of both
// controls and the ISP bypass equal the sensor's closed form; the frame-number barcode survives
// sampling and block averaging.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/device.h"
#include "platform/sim/capture_picture.h"
#include "tests/platform/video/video_rig.h"

namespace {

using namespace plat::video;
using plat::sim::CaptureGeometry;
using plat::sim::ClockMode;
using plat::sim::SensorLook;
using plat::sim::SimSensor;
using zercam::test::first_difference;
using zercam::test::FormatRequest;

// Each capture test sets up a channel, steps the simulator frame by frame and compares every
// delivered buffer byte for byte with a picture computed independently of the capture.
// expect_frames_match() is the common path; the tests around it vary format, crop, scaler, flips,
// night mode and link configuration. The SimSensor tests check the renderer itself, against the
// closed form and against a clip file. The Barcode tests read the frame number back out of the
// luma plane after it has been reduced or averaged.
class PictureTest : public zercam::test::VideoRig {
protected:
	void SetUp() override
	{
		make(ClockMode::stepped, 320, 240);
		soc().gate_capture_on_sensor(false);
	}

	// Captures frames 0..COUNT-1 on CHANNEL and checks each against the oracle.
	void expect_frames_match(int channel, const FormatRequest &request, int count)
	{
		int fd = start_capture(channel, request, 2);
		ASSERT_GE(fd, 0);
		// Taken after start_capture(), since the size follows from the geometry which that call
		// has just set.
		uint64_t size = plat::sim::capture_size_image(soc().channel_geometry(channel));
		int64_t t0 = 0;
		uint32_t seq0 = 0;
		for (int k = 0; k < count; k++) {
			ASSERT_EQ(soc().step(1), 1);
			VideoBuffer buffer;
			ASSERT_EQ(dequeue(fd, buffer), 0);
			EXPECT_EQ(buffer.bytesused, size);
			// A crop may miss the barcode: the stamp names the frame too.
			int64_t stamp = int64_t{buffer.timestamp.tv_sec} * 1000000 +
			                buffer.timestamp.tv_usec;
			if (k == 0) {
				t0 = stamp;
				seq0 = buffer.sequence;
			}
			// Frames are 40000 us apart at the default rate, so a stamp 80000 us after the first
			// gives seq0 + 2. This number, found without reading the picture, picks the expected
			// frame.
			uint32_t seq = seq0 + static_cast<uint32_t>((stamp - t0) / 40000);
			EXPECT_EQ(seq, buffer.sequence);
			EXPECT_EQ(first_difference(read_buffer(buffer.index, size),
			                           expected(channel, seq)),
			          -1)
			        << "frame " << k;
			// The channel has only two buffers; without the return a longer run would have none
			// left to fill.
			ASSERT_EQ(queue(fd, buffer.index), 0);
		}
		close_fd(fd);
	}
};

TEST_F(PictureTest, EveryFormatCropAndScalerMatchesTheSensor)
{
	struct Case {
		const char *name;
		// After the format and size come the crop flag with left, top, width and height, then the
		// scaler flag with its width and height.
		FormatRequest request;
	} cases[] = {
	        {"NV12 whole", {kFourccNv12, 320, 240}},
	        {"NV12 downscaled, height not a multiple of 16", {kFourccNv12, 160, 90}},
	        {"NV12 upscaled", {kFourccNv12, 640, 480}},
	        {"NV12 crop top != left", {kFourccNv12, 128, 96, true, 40, 100, 128, 96}},
	        {"NV12 crop sampled", {kFourccNv12, 96, 64, true, 10, 30, 200, 150}},
	        {"NV12 scaler", {kFourccNv12, 160, 120, false, 0, 0, 0, 0, true, 160, 120}},
	        {"YUYV", {kFourccYuyv, 160, 120}},
	        {"UYVY", {kFourccUyvy, 320, 240}},
	        {"BGR3", {kFourccBgr3, 160, 120}},
	        {"BGR4 cropped", {kFourccBgr4, 64, 64, true, 8, 16, 64, 64}},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		expect_frames_match(1, c.request, 2);
	}
}

TEST_F(PictureTest, ForbiddenGeometriesAreRefused)
{
	// One descriptor serves all cases. The crops fail by their sums: 300 + 64 is past column 320,
	// and 200 + 64 is past row 240.
	int fd = open_channel(0);
	// clang-format off
	struct Case {
		const char *name;
		FormatRequest request;
	} cases[] = {
	        {"scaler of another size", {kFourccNv12, 160, 120, false, 0, 0, 0, 0, true, 320, 240}},
	        {"crop past the right edge", {kFourccNv12, 64, 64, true, 300, 0, 64, 64}},
	        {"crop past the bottom", {kFourccNv12, 64, 64, true, 0, 200, 64, 64}},
	        {"negative crop", {kFourccNv12, 64, 64, true, -2, 0, 64, 64}},
	        {"odd width", {kFourccNv12, 161, 120}},
	        {"raw without bypass", {kFourccBg12, 320, 240}},
	};
	// clang-format on
	for (const auto &c : cases)
		EXPECT_EQ(set_format(fd, c.request), EINVAL) << c.name;
}

TEST_F(PictureTest, NightAndFlipsOfBothControlsShapeThePicture)
{
	struct Case {
		const char *name;
		int32_t hflip_ctrl, vflip_ctrl;
		// Bit 0 flips horizontally and bit 1 vertically, and each is XORed with its own control.
		// In "both controls cancel", 1 ^ 1 is 0 on both axes; in "one of each", 0 ^ 1 and 1 ^ 0
		// flip both.
		uint32_t hv_flip;
		uint32_t running_mode;
		bool hflip, vflip, night;
	} cases[] = {
	        {"night", 0, 0, 0, 1, false, false, true},
	        {"horizontal control", 1, 0, 0, 0, true, false, false},
	        {"vertical by 0xe4", 0, 0, 2, 0, false, true, false},
	        {"both controls cancel", 1, 1, 3, 0, false, false, false},
	        {"one of each", 0, 1, 1, 0, true, true, false},
	};
	for (const auto &c : cases) {
		SCOPED_TRACE(c.name);
		// Every case writes all four settings, because they persist in the simulator and would
		// otherwise carry over into the next case.
		ASSERT_EQ(set_control(kCidHflip, c.hflip_ctrl), 0);
		ASSERT_EQ(set_control(kCidVflip, c.vflip_ctrl), 0);
		ASSERT_EQ(tune(kTuningSet, kTuneHvFlip, c.hv_flip), 0);
		ASSERT_EQ(tune(kTuningSet, kTuneRunningMode, c.running_mode), 0);
		SensorLook look = soc().look(0);
		EXPECT_EQ(look.hflip, c.hflip);
		EXPECT_EQ(look.vflip, c.vflip);
		EXPECT_EQ(look.night, c.night);
		expect_frames_match(0, {kFourccNv12, 200, 100, true, 60, 20, 200, 200}, 1);
	}
}

TEST_F(PictureTest, BypassServesTheSensorsBayerPicture)
{
	start_sensor();
	int core = core_fd();
	// The links are taken down in reverse order, disabled and then destroyed, since a new
	// configuration is refused while links exist.
	ASSERT_EQ(plat::dev_ioctl(core, VIDIOC_DISABLE_LINKS, uintptr_t{0}), 0);
	int32_t destroy = -1, bypass = kLinksIspBypass;
	ASSERT_EQ(plat::dev_ioctl(core, VIDIOC_DESTROY_LINKS, &destroy), 0);
	ASSERT_EQ(plat::dev_ioctl(core, VIDIOC_CREATE_LINKS, &bypass), 0);
	ASSERT_EQ(plat::dev_ioctl(core, VIDIOC_ENABLE_LINKS, uintptr_t{0}), 0);
	int fd = open_channel(0);
	FrameChanFormat format{};
	format.type = kBufTypeVideoCapture;
	// No format has been set on this channel, so the answer shows what the bypass itself imposes:
	// 2 bytes per pixel, 153600 in all.
	ASSERT_EQ(plat::dev_ioctl(fd, FRAMECHAN_G_FMT, &format), 0);
	EXPECT_EQ(format.pixelformat, kFourccBg12);
	EXPECT_EQ(format.width, 320u);
	EXPECT_EQ(format.height, 240u);
	EXPECT_EQ(format.sizeimage, 320u * 240 * 2);
	EXPECT_EQ(set_format(fd, {kFourccNv12}), EINVAL);
	close_fd(fd);
	expect_frames_match(0, {kFourccBg12, 320, 240}, 2);
}

TEST(SimSensor, RenderedPictureEqualsTheClosedForm)
{
	SimSensor sensor(96, 160);
	for (auto source : {SimSensor::Source::pattern, SimSensor::Source::blocks}) {
		source == SimSensor::Source::pattern ? sensor.use_pattern() : sensor.use_blocks();
		// 70000 does not fit the barcode's 16 bits, so this look also covers a wrapped frame
		// number, 70000 - 65536 = 4464.
		for (SensorLook look :
		     {SensorLook{7, false, false, false}, SensorLook{70000, true, true, true},
		      SensorLook{3, true, false, false}}) {
			std::vector<uint8_t> picture(sensor.picture_bytes());
			sensor.render(look, picture.data());
			CaptureGeometry whole{kFourccNv12, 96, 160};
			auto oracle = plat::sim::expected_frame(sensor, look, whole);
			oracle.resize(picture.size()); // no filler: 160 rows
			EXPECT_EQ(first_difference(picture, oracle), -1) << look.seq;
		}
	}
}

TEST(SimSensor, ClipFramesLoopBelowTheBarcode)
{
	zercam::test::TempRoot root;
	// The barcode's two bands take 128 rows, so a height of 160 leaves 32 luma rows where the clip
	// shows.
	constexpr size_t kWidth = 64, kHeight = 160;
	SimSensor sensor(kWidth, kHeight);
	std::vector<uint8_t> clip(2 * sensor.picture_bytes());
	// The i / 977 term tells the two frames apart. A frame is 15360 bytes, a multiple of 256, so i
	// * 31 alone would give the same bytes in both.
	for (size_t i = 0; i < clip.size(); i++)
		clip[i] = static_cast<uint8_t>(i * 31 + i / 977);
	root.write_file("/clip.nv12", std::string(clip.begin(), clip.end()));
	EXPECT_FALSE(sensor.use_clip(root.host_path("/missing.nv12")));
	ASSERT_TRUE(sensor.use_clip(root.host_path("/clip.nv12")));
	// Rows 128.. of luma and 64.. of chroma are below the barcode: the clip's, frame seq mod 2.
	const size_t luma_from = 128 * kWidth, luma_end = kWidth * kHeight;
	// NV12 chroma has half as many rows as luma, each still kWidth bytes with U and V interleaved,
	// so 128 luma rows correspond to 64 chroma rows.
	const size_t chroma_from = luma_end + 64 * kWidth, chroma_end = sensor.picture_bytes();
	for (uint32_t seq : {0u, 1u, 2u, 5u}) {
		const uint8_t *frame = clip.data() + (seq % 2) * sensor.picture_bytes();
		std::vector<uint8_t> picture(sensor.picture_bytes());
		sensor.render({seq}, picture.data());
		EXPECT_EQ(std::memcmp(picture.data() + luma_from, frame + luma_from,
		                      luma_end - luma_from),
		          0)
		        << seq;
		EXPECT_EQ(std::memcmp(picture.data() + chroma_from, frame + chroma_from,
		                      chroma_end - chroma_from),
		          0)
		        << seq;
	}
}

// Reads the barcode of a luma plane whose top band rows are BAND_ROWS high: the mean around each
// block's centre, thresholded halfway between the two levels, checked against the complement.
std::optional<uint16_t> read_barcode(const std::vector<uint8_t> &luma, int width, int band_rows)
{
	auto bit_at = [&](int bit, int row) {
		int block = width / 16;
		// At width 640 a block is 40 pixels wide, so bit 0 is read around column 20 and bit 15
		// around column 620. Averaging 5 x 5 pixels there stays clear of the block's blurred
		// edges.
		int cx = bit * block + block / 2;
		int sum = 0, count = 0;
		for (int y = row - 2; y <= row + 2; y++)
			for (int x = cx - 2; x <= cx + 2; x++, count++)
				sum += luma[size_t(y) * size_t(width) + size_t(x)];
		return sum / count > (plat::sim::kBarcodeOne + plat::sim::kBarcodeZero) / 2;
	};
	uint16_t value = 0;
	for (int bit = 0; bit < 16; bit++) {
		bool one = bit_at(bit, band_rows / 2);
		// The second band repeats the bits inverted. Equal readings in both bands mean a damaged
		// bit, and the whole number is rejected.
		if (bit_at(bit, band_rows + band_rows / 2) == one)
			return std::nullopt;
		// The leftmost block is the most significant bit, so each new bit enters from the right.
		value = static_cast<uint16_t>(value << 1 | (one ? 1 : 0));
	}
	return value;
}

// Each pixel replaced by the mean of its 16 x 16 block, as a DC-only coder leaves it.
std::vector<uint8_t> block_means(const std::vector<uint8_t> &luma, int width, int height)
{
	std::vector<uint8_t> out(luma.size());
	// The last row of blocks may be short: 360 rows are 22 blocks and 8 rows over, so its means
	// are taken over 128 pixels. Columns are not clamped, so the width must be a multiple of 16.
	for (int by = 0; by < height; by += 16)
		for (int bx = 0; bx < width; bx += 16) {
			int sum = 0, count = 0;
			for (int y = by; y < std::min(height, by + 16); y++)
				for (int x = bx; x < bx + 16; x++, count++)
					sum += luma[size_t(y) * size_t(width) + size_t(x)];
			for (int y = by; y < std::min(height, by + 16); y++)
				for (int x = bx; x < bx + 16; x++)
					out[size_t(y) * size_t(width) + size_t(x)] =
					        static_cast<uint8_t>(sum / count);
		}
	return out;
}

TEST(Barcode, SurvivesThreeToOneSamplingAndBlockMeans)
{
	SimSensor sensor(1920, 1080);
	CaptureGeometry third{kFourccNv12, 640, 360};
	// The numbers cover all zeros, all ones, the wrap of 65536 to 0, and alternating bits (43690
	// is 0xaaaa).
	for (uint32_t seq : {0u, 1u, 65535u, 65536u, 43690u}) {
		auto frame = plat::sim::expected_frame(sensor, {seq, true, false, false}, third);
		frame.resize(640 * 360);
		// A 64-row band sampled three to one is 21 rows high, so the bits are read around row 10
		// and their complements around row 31.
		int band = 64 / 3;
		EXPECT_EQ(read_barcode(frame, 640, band), std::optional<uint16_t>(seq & 0xffff))
		        << seq;
		EXPECT_EQ(read_barcode(block_means(frame, 640, 360), 640, band),
		          std::optional<uint16_t>(seq & 0xffff))
		        << seq;
	}
}

TEST(Barcode, AFlippedBitIsCaught)
{
	SimSensor sensor(1920, 1080);
	auto frame = plat::sim::expected_frame(sensor, {0x1234}, {kFourccNv12, 1920, 1080});
	frame.resize(1920 * 1080);
	// The undamaged frame must read correctly first, or the nullopt below would prove nothing.
	ASSERT_EQ(read_barcode(frame, 1920, 64), std::optional<uint16_t>(0x1234));
	// Bit 15 (leftmost) is 0: paint its top block as a one.
	for (int y = 0; y < 64; y++)
		std::fill_n(frame.begin() + y * 1920, 120, plat::sim::kBarcodeOne);
	// The painted block is 120 pixels wide, 1920 / 16. Its complement below still reads as one, so
	// the two bands now agree and the number is refused.
	EXPECT_EQ(read_barcode(frame, 1920, 64), std::nullopt);
}

} // namespace
