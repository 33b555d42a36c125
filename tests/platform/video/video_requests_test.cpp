// The video drivers' request numbers are the camera's, and the records have the camera's sizes.
#include <gtest/gtest.h>

#include "platform/video_requests.h"
#include "tests/support/mips_ioctl.h"

namespace {

using namespace plat::video;

// Each expected value is a MIPS request word: 3 bits of direction (1 none, 2 read, 4 write), 13 of
// size, 8 of type and 8 of number. 0xC06056C3 splits into direction 6 (read and write), size 0x60
// (96), type 0x56 ('V') and number 0xC3.
TEST(VideoRequests, EncodeToTheCameraNumbers)
{
	struct Case {
		const char *name;
		unsigned long host;
		// The record's size on the camera, written out because the host's number carries the
		// host's own sizeof, which grows where a record holds a pointer or a long. It must agree
		// with the size bits of the last column: 68 is the 0x44 in 0xC044560F. Rows with 0 have no
		// size in their number.
		uint32_t target_size;
		uint32_t camera;
	} cases[] = {
	        {"set format", FRAMECHAN_S_FMT, 96, 0xC06056C3},
	        {"get format", FRAMECHAN_G_FMT, 96, 0x406056C4},
	        {"bank count", FRAMECHAN_S_BANKS, 4, 0x800456C5},
	        {"ready count", FRAMECHAN_READY_COUNT, 4, 0x400456BF},
	        {"REQBUFS", VIDIOC_REQBUFS, 20, 0xC0145608},
	        {"QBUF", VIDIOC_QBUF, 68, 0xC044560F},
	        {"DQBUF", VIDIOC_DQBUF, 68, 0xC0445611},
	        {"STREAMON", VIDIOC_STREAMON, 4, 0x80045612},
	        {"STREAMOFF", VIDIOC_STREAMOFF, 4, 0x80045613},
	        {"REGISTER_SENSOR", VIDIOC_REGISTER_SENSOR, 80, 0x805056c1},
	        {"RELEASE_SENSOR", VIDIOC_RELEASE_SENSOR, 80, 0x805056c2},
	        {"ENUMINPUT", VIDIOC_ENUMINPUT, 80, 0xc050561a},
	        {"S_INPUT", VIDIOC_S_INPUT, 4, 0xc0045627},
	        {"G_INPUT", VIDIOC_G_INPUT, 4, 0x40045626},
	        {"GET_BUF_INFO", VIDIOC_GET_BUF_INFO, 8, 0x800856d5},
	        {"SET_BUF_INFO", VIDIOC_SET_BUF_INFO, 8, 0x800856d4},
	        {"GET_WDR_BUF_INFO", VIDIOC_GET_WDR_BUF_INFO, 8, 0x800856d7},
	        {"SET_WDR_BUF_INFO", VIDIOC_SET_WDR_BUF_INFO, 8, 0x800856d6},
	        {"CREATE_LINKS", VIDIOC_CREATE_LINKS, 4, 0x800456d0},
	        {"DESTROY_LINKS", VIDIOC_DESTROY_LINKS, 4, 0x800456d1},
	        {"ENABLE_LINKS", VIDIOC_ENABLE_LINKS, 4, 0x800456d2},
	        {"DISABLE_LINKS", VIDIOC_DISABLE_LINKS, 4, 0x800456d3},
	        {"SET_WDR_ENABLE", VIDIOC_SET_WDR_ENABLE, 4, 0x800456d8},
	        {"SET_WDR_DISABLE", VIDIOC_SET_WDR_DISABLE, 4, 0x800456d9},
	        {"DBG_S_REGISTER", VIDIOC_DBG_S_REGISTER, 56, 0x8038564f},
	        {"DBG_G_REGISTER", VIDIOC_DBG_G_REGISTER, 56, 0xc0385650},
	        {"S_CTRL", VIDIOC_S_CTRL, 8, 0xc008561c},
	        {"G_CTRL", VIDIOC_G_CTRL, 8, 0xc008561b},
	        {"ISP_TUNING_CTRL", VIDIOC_ISP_TUNING_CTRL, 12, 0xc00c56c6},
	        {"IPU flush", IOCTL_IPU_BUF_FLUSH_CACHE, 0, 0x20004976},
	        {"IPU run", IOCTL_IPU_RUN, 0, 0x2000496A},
	};
	for (const auto &c : cases)
		EXPECT_EQ(zercam::test::mips_request(c.host, c.target_size), c.camera) << c.name;
}

// The records whose size differs between the builds hold an address or a long: this build's
// sizes are what its numbers encode, and the camera's are asserted where pointers are 4 bytes.
TEST(VideoRequests, RecordsHaveTheirBuildsSizes)
{
	EXPECT_EQ(_IOC_SIZE(VIDIOC_QBUF), sizeof(VideoBuffer));
	EXPECT_EQ(_IOC_SIZE(VIDIOC_ISP_TUNING_CTRL), sizeof(IspTuningCtrl));
	if (sizeof(void *) == 4) {
		EXPECT_EQ(sizeof(VideoBuffer), 68u);
		EXPECT_EQ(sizeof(IspTuningCtrl), 12u);
		// The flush request encodes size 0, so its number cannot reveal a changed layout and the
		// record is measured directly.
		EXPECT_EQ(sizeof(IpuFlushCache), 8u);
	}
	// Checked in both builds, since this record must keep one size whatever the pointer width. The
	// run request encodes size 0 too, so the table of numbers would not notice a change.
	EXPECT_EQ(sizeof(IpuRequest), 152u);
}

TEST(VideoRequests, RecordControlSizesAreTheDriversOwn)
{
	struct Case {
		uint32_t number;
		// Zero is a real answer here: the control is known but has record size 0, unlike an
		// unknown number, which gives a null pointer.
		uint32_t size;
	} cases[] = {
	        {kTuneCcm, 40},       {kTuneAeAttr, 152},    {kTuneEvAttr, 24},
	        {kTuneWaitFrame, 24}, {kTuneMoveState, 112}, {kTuneAeZone, 900},
	        {kTuneSensorFps, 0},  {kTuneRunningMode, 0}, {kTuneHvFlip, 0},
	        {kTuneTotalGain, 0},
	};
	for (const auto &c : cases) {
		const TuningControl *control = find_tuning_control(c.number);
		// This has to end the test on a missing control, because the next check dereferences the
		// pointer.
		ASSERT_NE(control, nullptr) << std::hex << c.number;
		EXPECT_EQ(control->record_size, c.size) << std::hex << c.number;
	}
	EXPECT_EQ(find_tuning_control(0x2), nullptr);
	// The zone statistics fit a frame's 944-byte private area from offset 44.
	EXPECT_LE(kAeZoneFramePrivOffset + sizeof(AeZone), 944u);
}

} // namespace
