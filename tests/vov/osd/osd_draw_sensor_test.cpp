// The simulated sensor's low-latency channel 0 as the producer of the drawn frame: pass 0 while
// the counter stands inside the frame, pass 1 while the sensor writes the remaining bands, against
// the drawing of the same picture once it is complete.
#include "tests/vov/osd/osd_fixture.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/device.h"
#include "platform/sim/capture_picture.h"
#include "platform/sim/video_soc.h"
#include "src/vov/osd/osd_draw.h"
#include "src/vov/osd/osd_group.h"
#include "tests/support/capture.h"
#include "vov_alloc.h"

namespace vov::osd {
namespace {

using plat::sim::kLineCounterReg;
using plat::sim::VideoSoc;
using namespace plat::video;

constexpr int kWidth = 320, kHeight = 240;
// The channel's buffers belong to this caller.
constexpr int kClientFd = 3;

OSDGrpRgnAttr placed(int32_t ox = 0, int32_t oy = 0, uint8_t alpha = 0)
{
	OSDGrpRgnAttr attr{};
	attr.show = 1;
	attr.offset_x = ox;
	attr.offset_y = oy;
	attr.scale_x = attr.scale_y = 1.0f;
	attr.alpha_enable = alpha != 0;
	attr.global_alpha = alpha;
	return attr;
}

// A frame in reserved memory in the layout the channel writes, described as the frame source
// hands it on.
class SensorFrame {
public:
	explicit SensorFrame(uint32_t bytes)
	{
		EXPECT_EQ(VOV_Alloc(&record_, bytes, "sensor frame"), 0);
		frame_.info.width = kWidth;
		frame_.info.height = kHeight;
		frame_.info.virAddr = data();
		frame_.info.phyAddr = record_.paddr;
		frame_.priv.i_fps_num = 25;
		frame_.priv.i_fps_den = 1;
		size_ = bytes;
	}
	~SensorFrame() { VOV_Free(&record_, record_.vaddr); }
	SensorFrame(const SensorFrame &) = delete;
	SensorFrame &operator=(const SensorFrame &) = delete;

	VBMFrame *frame() { return &frame_; }
	uint8_t *data() const { return reinterpret_cast<uint8_t *>(record_.vaddr); }
	uint32_t paddr() const { return record_.paddr; }
	uint32_t size() const { return size_; }
	std::vector<uint8_t> bytes() const { return {data(), data() + size_}; }
	void in_progress(uintptr_t counter)
	{
		frame_.mode = 1;
		frame_.line_reg = counter;
	}

private:
	VOVAlloc record_{};
	VBMFrame frame_{};
	uint32_t size_ = 0;
};

class OsdDrawSensorTest : public OsdFixture {
protected:
	void SetUp() override
	{
		OsdFixture::SetUp();
		zercam::test::osd_board().new_ipu();
		osd_set_drawers(
		        {osd_draw_line, osd_draw_rect, osd_draw_bitmap, OSD_Draw_Layer_Cover_Pic});
		ASSERT_EQ(VOV_OSD_CreateGroup(0), 0);
		ASSERT_EQ(VOV_OSD_Start(0), 0);
		// The sensor writes into the board's reserved memory and counts its rows in the
		// board's register space.
		soc_.gate_capture_on_sensor(false);
		soc_.set_low_latency(0, true);
		soc_.set_poison(true);
		soc_.channel_open(0);
		FrameChanFormat format{};
		format.type = kBufTypeVideoCapture;
		format.width = kWidth;
		format.height = kHeight;
		format.pixelformat = kFourccNv12;
		format.colorspace = 8;
		format.word72 = 1;
		ASSERT_EQ(soc_.channel_set_format(0, format), 0);
		RequestBuffers request{1, kBufTypeVideoCapture, kMemoryUserPtr, {0, 0}};
		ASSERT_EQ(soc_.channel_request_buffers(0, kClientFd, request), 0);
		mem_fd_ = plat::dev_open("/dev/mem", O_RDWR | O_SYNC);
		ASSERT_GE(mem_fd_, 0);
		page_ = plat::dev_mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, mem_fd_,
		                       kLineCounterReg & ~0xfffu);
		ASSERT_NE(page_, MAP_FAILED);
	}
	void TearDown() override
	{
		soc_.channel_close(0, kClientFd);
		if (page_ != MAP_FAILED)
			plat::dev_munmap(page_, 4096);
		if (mem_fd_ >= 0)
			plat::dev_close(mem_fd_);
		VOV_OSD_DestroyGroup(0);
		zercam::test::printed_by([] { ipu_deinit(); });
		OsdFixture::TearDown();
	}
	static int region(const OSDRgnAttr &attr, const OSDGrpRgnAttr &grp = placed())
	{
		int h = VOV_OSD_CreateRgn(nullptr);
		EXPECT_EQ(VOV_OSD_SetRgnAttr(h, &attr), 0);
		EXPECT_EQ(VOV_OSD_RegisterRgn(h, 0, &grp), 0);
		return h;
	}
	static void draw(VBMFrame *frame, int pass)
	{
		osd_draw_group(ctx().device->groups[0], frame, pass);
	}
	uintptr_t counter() const
	{
		return reinterpret_cast<uintptr_t>(static_cast<uint8_t *>(page_) +
		                                   (kLineCounterReg & 0xfff));
	}
	uint32_t frame_bytes() const
	{
		return uint32_t(plat::sim::capture_size_image(soc_.channel_geometry(0)));
	}
	// Queues FRAME's memory as the channel's buffer and streams.
	void queue(const SensorFrame &frame)
	{
		VideoBuffer buffer{};
		buffer.type = kBufTypeVideoCapture;
		buffer.memory = kMemoryUserPtr;
		buffer.m.userptr = frame.paddr();
		buffer.length = frame.size();
		EXPECT_EQ(soc_.channel_queue(0, buffer), 0);
		if (!streaming_) {
			int32_t type = kBufTypeVideoCapture;
			EXPECT_EQ(soc_.channel_stream(0, true, type), 0);
			streaming_ = true;
		}
	}
	// Takes the frame the sensor announced as low-latency; returns its sequence number.
	uint32_t dequeue()
	{
		VideoBuffer buffer{};
		buffer.type = kBufTypeVideoCapture;
		buffer.memory = kMemoryUserPtr;
		EXPECT_EQ(soc_.channel_dequeue(0, buffer), 0);
		EXPECT_EQ(buffer.reserved, status_word(1, 0));
		return buffer.sequence;
	}
	uint32_t rows_counted() const
	{
		return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t *>(counter()))
		               .load(std::memory_order_acquire) >>
		       16;
	}
	std::vector<uint8_t> picture(uint32_t seq) const
	{
		return plat::sim::expected_frame(soc_.sensor(), soc_.look(seq),
		                                 soc_.channel_geometry(0));
	}

	VideoSoc soc_{{plat::sim::ClockMode::stepped, kWidth, kHeight}};
	int mem_fd_ = -1;
	void *page_ = MAP_FAILED;
	bool streaming_ = false;
};

// Pass 0 at each counter position leaves the unwritten rows as the sensor poisoned them; pass 1,
// run while the sensor writes the remaining bands, completes the frame to the drawing of the
// complete picture, the half-transparent cover blended once.
TEST_F(OsdDrawSensorTest, AFrameDrawnBandByBandEqualsTheCompleteDrawing)
{
	std::vector<uint8_t> pixels(24 * 20 * 4);
	for (size_t i = 0; i < pixels.size(); i++)
		pixels[i] = uint8_t(i * 7 + (i % 4 == 3 ? 0x80 : 0));
	std::vector<uint8_t> bits(40 * 30);
	for (size_t i = 0; i < bits.size(); i++)
		bits[i] = uint8_t(i % 3 ? i : 0);
	Rgn thick = rgn(OSD_RGN_LINE, 10, 20, 300, 200, 8, 0x00ffffff);
	thick.line_width = 9;
	region(thick);
	Rgn steep = rgn(OSD_RGN_LINE, 40, 5, 52, 230, 8, 0x0000ff00);
	steep.line_width = 3;
	region(steep);
	Rgn rect = rgn(OSD_RGN_RECT, 100, 40, 220, 150, 8, 0x00ff0000);
	rect.line_width = 9;
	region(rect, placed(5, 7));
	region(rgn(OSD_RGN_BITMAP, 150, 60, 189, 89, 0, reinterpret_cast<uintptr_t>(bits.data())));
	region(rgn(OSD_RGN_COVER, 20, 100, 90, 180, 17, 0xff102030));
	region(rgn(OSD_RGN_COVER, 60, 24, 180, 120, 17, 0x80a0b0c0), placed(0, 0, 255));
	region(rgn(OSD_RGN_PIC, 240, 40, 263, 59, 17, reinterpret_cast<uintptr_t>(pixels.data())),
	       placed(0, 9));

	for (int rows : {0, 32, 48, 112, 160, 224}) {
		SCOPED_TRACE(rows);
		SensorFrame live(frame_bytes());
		queue(live);
		ASSERT_EQ(soc_.step_rows(0), 0);
		const uint32_t seq = dequeue();
		live.in_progress(counter());
		ASSERT_EQ(soc_.step_rows(rows), rows);
		draw(live.frame(), 0);
		const uint8_t *luma = live.data();
		for (int y = rows; y < kHeight; y++)
			for (int x = 0; x < kWidth; x++)
				ASSERT_EQ(luma[y * kWidth + x], VideoSoc::kPoisonByte)
				        << x << "," << y;

		std::thread second([&] { draw(live.frame(), 1); });
		int written = rows;
		while (written < kHeight)
			written = soc_.step_rows(plat::sim::kLowLatencyBandRows);
		second.join();

		SensorFrame whole(frame_bytes());
		const std::vector<uint8_t> source = picture(seq);
		ASSERT_EQ(source.size(), whole.size());
		std::memcpy(whole.data(), source.data(), source.size());
		draw(whole.frame(), 0);
		EXPECT_TRUE(live.bytes() == whole.bytes());
	}
}

// A sensor that stops mid-frame never writes the rows pass 1 waits for: the pass gives up after
// its bound and draws them as if the frame were complete.
TEST_F(OsdDrawSensorTest, ASensorStoppedMidFrameLetsTheSecondPassFinish)
{
	Rgn low = rgn(OSD_RGN_LINE, 30, 100, 30, 200, 8, 0x00ffffff);
	low.line_width = 2;
	region(low);
	soc_.halt_mid_frame(48);
	SensorFrame live(frame_bytes());
	queue(live);
	ASSERT_EQ(soc_.step(1), 1);
	dequeue();
	ASSERT_EQ(rows_counted(), 48u);
	live.in_progress(counter());
	draw(live.frame(), 0);
	EXPECT_EQ(live.data()[150 * kWidth + 30], VideoSoc::kPoisonByte);
	draw(live.frame(), 1);
	EXPECT_EQ(live.data()[150 * kWidth + 30], 219);
	EXPECT_EQ(live.data()[150 * kWidth + 32], VideoSoc::kPoisonByte);
}

} // namespace
} // namespace vov::osd
