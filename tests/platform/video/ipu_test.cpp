// The simulated image-processing unit against formulas written out here: covers and pictures
// blended per pixel, the format and address checks, the conversions and the strict flush.
#include <fcntl.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/device.h"
#include "platform/sim/ipu_device.h"
#include "platform/sim/phys_memory_view.h"
#include "platform/video_requests.h"
#include "tests/support/temp_root.h"

namespace {

using namespace plat::video;

// Must equal the rmem address SetUp() writes to the kernel command line. The reserved window there
// is 16 MiB, of which the tests map the first 1 MiB.
constexpr uint32_t kBase = 0x2a00000;
constexpr uint32_t kWindow = 1u << 20;
constexpr uint32_t kW = 64, kH = 32; // the frame: stride and aligned height
constexpr uint32_t kFrame = kBase;
// The frame takes 64 * 32 * 3 / 2 = 3072 bytes and the largest conversion 64 * 32 * 4 = 8192, so
// frame, picture and destination do not overlap.
constexpr uint32_t kPicture = kBase + 0x40000;
constexpr uint32_t kDst = kBase + 0x80000;

// Maps the start of the simulated physical memory and opens the unit on it. Tests write pictures
// through the mapping, hand the unit physical addresses, and read the result back through the same
// mapping.
class IpuSim : public testing::Test {
protected:
	void SetUp() override
	{
		root_.write_file("/proc/cmdline", "console=ttyS1 rmem=16M@0x2a00000\n");
		plat::register_device("/dev/mem", mem_);
		plat::register_device("/dev/ipu", ipu_);
		mem_fd_ = plat::dev_open("/dev/mem", O_RDWR);
		ASSERT_GE(mem_fd_, 0);
		void *at = plat::dev_mmap(nullptr, kWindow, PROT_READ | PROT_WRITE, MAP_SHARED,
		                          mem_fd_, kBase);
		ASSERT_NE(at, MAP_FAILED);
		window_ = static_cast<uint8_t *>(at);
		fd_ = plat::dev_open("/dev/ipu", O_RDWR);
		ASSERT_GE(fd_, 0);
		fill_frame();
	}

	void TearDown() override
	{
		// Null when SetUp() did not get as far as the mapping, or when a test has unmapped the
		// window itself.
		if (window_)
			plat::dev_munmap(window_, kWindow);
		plat::dev_close(fd_);
		plat::dev_close(mem_fd_);
		plat::unregister_device("/dev/ipu");
		plat::unregister_device("/dev/mem");
	}

	uint8_t *at(uint32_t paddr) { return window_ + (paddr - kBase); }
	uint8_t &luma(uint32_t x, uint32_t y) { return at(kFrame)[y * kW + x]; }
	uint8_t &chroma(uint32_t x, uint32_t y, int plane)
	{
		// Each 2 by 2 block of pixels shares one pair, U at the even byte and V after it. For
		// chroma(5, 3, 1) the offset is 2048 + 64 + 4 + 1 = 2117.
		return at(kFrame)[kW * kH + (y / 2) * kW + (x & ~1u) + uint32_t(plane)];
	}

	// A frame whose every byte differs from its neighbours, so a misplaced write shows.
	void fill_frame()
	{
		for (uint32_t i = 0; i < kW * kH * 3 / 2; i++)
			at(kFrame)[i] = uint8_t(i * 7 + 3);
		// Compositions are drawn into the frame itself, so the expected values need a copy from
		// before the run.
		original_.assign(at(kFrame), at(kFrame) + kW * kH * 3 / 2);
	}

	int run(const IpuRequest &request)
	{
		return plat::dev_ioctl(fd_, IOCTL_IPU_RUN, &request) == 0 ? 0 : errno;
	}
	int flush(const void *vaddr, uint32_t length)
	{
		IpuFlushCache record{reinterpret_cast<uintptr_t>(vaddr), length};
		return plat::dev_ioctl(fd_, IOCTL_IPU_BUF_FLUSH_CACHE, &record) == 0 ? 0 : errno;
	}

	// Bit n of ctrl turns on layers[n], so 0x4 goes with layers[2]. The other layers stay zeroed.
	static IpuRequest composition(uint32_t ctrl)
	{
		IpuRequest r{};
		r.ctrl = ctrl;
		r.width = kW;
		r.height = kH;
		r.src_format = r.dst_format = kIpuFmtNv12;
		r.src_paddr = kFrame;
		return r;
	}

	// Adding 127 before the division rounds to the nearest value. Layer 80 over frame 3 at alpha
	// 64 gives (5120 + 573 + 127) / 255 = 22. Alpha 255 gives exactly the layer and alpha 0 the
	// frame.
	static uint8_t expected_blend(uint8_t layer, uint8_t frame, uint32_t a)
	{
		return uint8_t((a * layer + (255 - a) * frame + 127) / 255);
	}

	zercam::test::TempRoot root_;
	std::shared_ptr<plat::sim::PhysMemoryView> mem_ = plat::sim::PhysMemoryView::whole_space();
	std::shared_ptr<plat::sim::IpuDevice> ipu_ = std::make_shared<plat::sim::IpuDevice>();
	int mem_fd_ = -1;
	int fd_ = -1;
	uint8_t *window_ = nullptr;
	std::vector<uint8_t> original_;
};

TEST_F(IpuSim, CoversBlendTheirColourByTheirOwnAlphaInsideTheirRectangleOnly)
{
	for (uint32_t alpha : {255u, 64u}) {
		SCOPED_TRACE(alpha);
		// The run for the previous alpha has changed the frame, so each round starts from a fresh
		// one.
		fill_frame();
		// A cover's colour word holds its alpha in the top byte, then Y, U and V, here 0x50, 0x60
		// and 0x70. The descriptor also carries a global alpha of 10, which must have no effect.
		IpuRequest r = composition(0x1);
		// The descriptor's global-alpha bits do not apply to covers.
		r.layers[0] = {kIpuFmtBgra,
		               0x2800001 | 4 | (10 << 3),
		               alpha << 24 | 0x506070,
		               9,
		               5,
		               20,
		               10,
		               0};
		ASSERT_EQ(run(r), 0);
		for (uint32_t y = 0; y < kH; y++) {
			for (uint32_t x = 0; x < kW; x++) {
				uint32_t i = y * kW + x;
				bool inside = x >= 9 && x < 29 && y >= 5 && y < 15;
				ASSERT_EQ(luma(x, y),
				          inside ? expected_blend(0x50, original_[i], alpha)
				                 : original_[i])
				        << x << "," << y;
				// The pixel with even x and y decides for its chroma pair. The cover starts at
				// 9,5, so the first pair it changes is that of pixel 10,6. The pair of 8,4 stays
				// as it was, although pixel 9,5 is covered.
				if (x % 2 || y % 2)
					continue;
				uint32_t c = kW * kH + (y / 2) * kW + x;
				ASSERT_EQ(chroma(x, y, 0),
				          inside ? expected_blend(0x60, original_[c], alpha)
				                 : original_[c]);
				ASSERT_EQ(chroma(x, y, 1),
				          inside ? expected_blend(0x70, original_[c + 1], alpha)
				                 : original_[c + 1]);
			}
		}
	}
}

TEST_F(IpuSim, BgraPictureBlendsByPixelAlphaScaledByTheGlobalAlpha)
{
	constexpr uint32_t pw = 10, ph = 6, px = 30, py = 20, g = 128;
	uint8_t *pic = at(kPicture);
	for (uint32_t i = 0; i < pw * ph; i++) {
		pic[4 * i] = uint8_t(i * 3);       // B
		pic[4 * i + 1] = uint8_t(i * 5);   // G
		pic[4 * i + 2] = uint8_t(255 - i); // R
		// Alpha climbs from 0 at the first pixel to 255 at the last, so one picture covers the
		// range from transparent to opaque.
		pic[4 * i + 3] = uint8_t(i * 255 / (pw * ph - 1));
	}
	IpuRequest r = composition(0x4);
	r.layers[2] = {kIpuFmtBgra, 0x2000001 | 4 | (g << 3) | 0x34000, 0, px, py, pw, ph,
	               kPicture};
	ASSERT_EQ(run(r), 0);
	for (uint32_t y = 0; y < ph; y++) {
		for (uint32_t x = 0; x < pw; x++) {
			const uint8_t *p = pic + 4 * (y * pw + x);
			int b = p[0], gr = p[1], rd = p[2];
			// The global alpha scales the pixel's own, rounded as in the blend: 255 * 128 gives
			// 128, so even the last pixel is only about half opaque.
			uint32_t a = (p[3] * g + 127) / 255;
			int yy = (66 * rd + 129 * gr + 25 * b + 128) >> 8;
			uint32_t fi = (py + y) * kW + px + x;
			ASSERT_EQ(luma(px + x, py + y),
			          expected_blend(uint8_t(yy), original_[fi], a));
			// The picture's corner, 30,20, is even, so its blocks line up with the frame's. Each
			// pair takes its colour and alpha from the block's upper left pixel alone.
			if ((px + x) % 2 == 0 && (py + y) % 2 == 0) {
				int u = ((-38 * rd - 74 * gr + 112 * b + 128) >> 8) + 128;
				int v = ((112 * rd - 94 * gr - 18 * b + 128) >> 8) + 128;
				uint32_t c = kW * kH + ((py + y) / 2) * kW + px + x;
				ASSERT_EQ(chroma(px + x, py + y, 0),
				          expected_blend(uint8_t(u), original_[c], a));
				ASSERT_EQ(chroma(px + x, py + y, 1),
				          expected_blend(uint8_t(v), original_[c + 1], a));
			}
		}
	}
}

// A layer of zero size is skipped without any check, and a cover's format is not looked at.
// Pictures are checked for format, which gives EINVAL, and for address, which gives EFAULT. In the
// last row a 4 by 4 BGRA picture needs 64 bytes but starts 32 before the end of the window.
TEST_F(IpuSim, ChecksOrderFormatAndAddresses)
{
	// clang-format off
	struct Case {
		const char *name;
		IpuLayer layer;
		int err;
	} cases[] = {
	        {"zero-size layer with nonsense", {19, 0x7f000, 0, 0, 0, 0, 5, 0xffffff00}, 0},
	        {"cover whatever its format", {0, 0x2800001 | 0x3f800, 0xff000000, 0, 0, 4, 4, 0}, 0},
	        {"picture bits of another format", {kIpuFmtBgra, 0x2000001 | 0x20000, 0, 0, 0, 4, 4, kPicture}, EINVAL},
	        {"unknown picture format", {19, 0x2000001, 0, 0, 0, 4, 4, kPicture}, EINVAL},
	        {"picture outside the window", {kIpuFmtBgra, 0x2034001, 0, 0, 0, 4, 4, 0x1000}, EFAULT},
	        {"picture running past the window", {kIpuFmtBgra, 0x2034001, 0, 0, 0, 4, 4, kBase + (16u << 20) - 32}, EFAULT},
	};
	// clang-format on
	for (const Case &c : cases) {
		fill_frame();
		IpuRequest r = composition(0x8);
		r.layers[3] = c.layer;
		EXPECT_EQ(run(r), c.err) << c.name;
		bool untouched = std::memcmp(at(kFrame), original_.data(), original_.size()) == 0;
		// Only a run that succeeds with a layer of some width may change the frame. A refused or
		// skipped layer must leave each byte as it was.
		EXPECT_TRUE(untouched || (!c.err && c.layer.width)) << c.name;
	}
	IpuRequest outside = composition(0x1);
	outside.src_paddr = 0x1000;
	EXPECT_EQ(run(outside), EFAULT);
	// Refused requests are recorded as well: one for each row and one for the frame outside the
	// window.
	EXPECT_EQ(ipu_->runs().size(), std::size(cases) + 1);
}

// Studio-range BT.601 in floating point, independent of the unit's integer form.
void float_rgb(int y, int u, int v, double rgb[3])
{
	// Luma 16 maps to 0 and 235 to 255. Colours outside the RGB cube are clamped below, and the
	// caller allows a difference of 1 for the unit's integer rounding.
	double c = 1.164383 * (y - 16), d = u - 128.0, e = v - 128.0;
	double out[3] = {c + 1.596027 * e, c - 0.391762 * d - 0.812968 * e, c + 2.017232 * d};
	for (int i = 0; i < 3; i++)
		rgb[i] = std::clamp(std::round(out[i]), 0.0, 255.0);
}

TEST_F(IpuSim, ConvertsNv12ToRgbaNv21AndPlanarHsv)
{
	IpuRequest r{};
	r.ctrl = kIpuCtrlConvert;
	r.width = kW;
	r.height = kH;
	r.src_format = kIpuFmtNv12;
	r.src_paddr = kFrame;
	// In a conversion the first layer carries no picture: its address is where the output goes.
	r.layers[0].paddr = kDst;

	r.dst_format = kIpuFmtRgba;
	ASSERT_EQ(run(r), 0);
	for (uint32_t y = 0; y < kH; y++) {
		for (uint32_t x = 0; x < kW; x++) {
			double rgb[3];
			float_rgb(luma(x, y), chroma(x, y, 0), chroma(x, y, 1), rgb);
			const uint8_t *out = at(kDst) + 4 * (y * kW + x);
			for (int i = 0; i < 3; i++)
				ASSERT_NEAR(out[i], rgb[i], 1.0)
				        << x << "," << y << " channel " << i;
			ASSERT_EQ(out[3], 255);
		}
	}

	r.dst_format = kIpuFmtNv21;
	ASSERT_EQ(run(r), 0);
	// NV21 differs from NV12 only in the order of each chroma pair, so the luma must come through
	// unchanged.
	EXPECT_EQ(std::memcmp(at(kDst), at(kFrame), kW * kH), 0);
	for (uint32_t i = 0; i < kW * kH / 2; i += 2) {
		ASSERT_EQ(at(kDst)[kW * kH + i], at(kFrame)[kW * kH + i + 1]);
		ASSERT_EQ(at(kDst)[kW * kH + i + 1], at(kFrame)[kW * kH + i]);
	}

	// Pure red, green and blue, grey and black: hue in 65536ths of a turn.
	struct Hsv {
		uint8_t y, u, v;
		// Green lies a third of a turn from red, 65536 / 3 = 21845, and blue two thirds, 43690.
		uint16_t hue;
		uint8_t s, val;
	} colours[] = {
	        {82, 90, 240, 0, 255, 255},      {145, 54, 34, 21845, 255, 255},
	        {41, 240, 110, 43690, 255, 255}, {126, 128, 128, 0, 0, 128},
	        {16, 128, 128, 0, 0, 0},
	};
	for (size_t k = 0; k < std::size(colours); k++) {
		// The colours sit two columns apart, so each has a chroma pair of its own.
		luma(2 * k, 0) = colours[k].y;
		chroma(2 * k, 0, 0) = colours[k].u;
		chroma(2 * k, 0, 1) = colours[k].v;
	}
	r.dst_format = kIpuFmtHsv;
	ASSERT_EQ(run(r), 0);
	for (size_t k = 0; k < std::size(colours); k++) {
		// Hue comes first with two bytes a pixel, low byte first, followed by a plane of
		// saturation and one of value. Colour 1 is pixel 2: hue at bytes 4 and 5, saturation at
		// 4096 + 2, value at 6144 + 2.
		uint32_t i = 2 * uint32_t(k);
		uint16_t hue = uint16_t(at(kDst)[2 * i] | at(kDst)[2 * i + 1] << 8);
		EXPECT_NEAR(hue, colours[k].hue, 400) << k;
		EXPECT_NEAR(at(kDst)[2 * kW * kH + i], colours[k].s, 3) << k;
		EXPECT_NEAR(at(kDst)[3 * kW * kH + i], colours[k].val, 1) << k;
	}

	r.dst_format = 5;
	EXPECT_EQ(run(r), EINVAL);
	r.dst_format = kIpuFmtRgba;
	// The destination starts inside the window, but only 16 bytes are left for an output of 8192.
	r.layers[0].paddr = kBase + (16u << 20) - 16;
	EXPECT_EQ(run(r), EFAULT);
}

// An NV12 picture with an odd side would have its last chroma pairs past its plane: the unit
// refuses it before reading, whatever the job, and writes nothing.
TEST_F(IpuSim, OddSidesOfNv12PicturesAreRefusedUntouched)
{
	struct Side {
		uint32_t width, height;
	} sides[] = {{kW - 1, kH}, {kW, kH - 1}, {kW - 1, kH - 1}, {1, 1}};
	// The NV12 layer's descriptor bits.
	constexpr uint32_t kNv12Layer = 0x2000001 | 0x35000;
	// Four bytes a pixel is the largest output of the three conversions, so a write by any of them
	// would show against this fill.
	std::fill_n(at(kDst), kW * kH * 4, uint8_t(0xa5));
	const std::vector<uint8_t> dst_before(at(kDst), at(kDst) + kW * kH * 4);
	for (const Side &side : sides) {
		SCOPED_TRACE(testing::Message() << side.width << "x" << side.height);
		IpuRequest convert{};
		convert.ctrl = kIpuCtrlConvert;
		convert.width = side.width;
		convert.height = side.height;
		convert.src_format = kIpuFmtNv12;
		convert.src_paddr = kFrame;
		convert.layers[0].paddr = kDst;
		for (uint32_t format : {kIpuFmtRgba, kIpuFmtNv21, kIpuFmtHsv}) {
			convert.dst_format = format;
			EXPECT_EQ(run(convert), EINVAL) << "conversion to " << format;
		}
		IpuRequest frame = composition(0x1);
		frame.width = side.width;
		frame.height = side.height;
		// The cover itself is valid, so the refusal can only come from the odd side of the frame.
		frame.layers[0] = {kIpuFmtBgra, 0x2800001, 0xff000000, 0, 0, 4, 4, 0};
		EXPECT_EQ(run(frame), EINVAL) << "frame";
		IpuRequest layer = composition(0x1);
		layer.layers[0] = {kIpuFmtNv12, kNv12Layer, 0,           0,
		                   0,           side.width, side.height, kPicture};
		EXPECT_EQ(run(layer), EINVAL) << "NV12 layer";
		EXPECT_EQ(std::memcmp(at(kFrame), original_.data(), original_.size()), 0);
		EXPECT_EQ(std::memcmp(at(kDst), dst_before.data(), dst_before.size()), 0);
	}
	// The same descriptor with even sides must pass, which shows that the refusals above came from
	// the sides alone.
	IpuRequest even = composition(0x1);
	even.layers[0] = {kIpuFmtNv12, kNv12Layer, 0, 0, 0, 2, 2, kPicture};
	EXPECT_EQ(run(even), 0) << "the NV12 layer descriptor itself is sound";
}

TEST_F(IpuSim, StrictFlushShowsPicturesAsOfTheirLastFlush)
{
	ipu_->set_strict_flush(true);
	uint8_t *pic = at(kPicture);
	for (int i = 0; i < 16; i++)
		pic[i] = 0x20; // two opaque BGRA pixels are set below
	// Bytes 3 and 7 are the alpha of the two upper pixels. They are set before the flush, so the
	// unit sees these pixels as opaque.
	pic[3] = pic[7] = 255;
	ASSERT_EQ(flush(pic, 16), 0);
	pic[0] = pic[1] = pic[2] = 0xff; // written after the flush: the unit must not see it
	IpuRequest r = composition(0x1);
	r.layers[0] = {kIpuFmtBgra, 0x2034001, 0, 0, 0, 2, 2, kPicture};
	ASSERT_EQ(run(r), 0);
	// 220 * 32 + 128 = 7168, and 7168 >> 8 = 28. Had the unit read the bytes written after the
	// flush, the luma would be 219.
	uint8_t flushed_luma = uint8_t((66 * 0x20 + 129 * 0x20 + 25 * 0x20 + 128) >> 8);
	EXPECT_EQ(luma(0, 0), flushed_luma);
	ASSERT_EQ(ipu_->flushes().size(), 1u);
	EXPECT_EQ(ipu_->flushes()[0].length, 16u);
}

TEST_F(IpuSim, FlushNeedsAMappedWindowInsideReservedMemory)
{
	std::vector<uint8_t> heap(64);
	// Ordinary heap memory does not come from a mapping of the device, so it has no physical
	// address to flush.
	EXPECT_EQ(flush(heap.data(), 64), EFAULT);
	// Starts inside the mapping but runs 8 bytes past its end.
	EXPECT_EQ(flush(window_ + kWindow - 8, 16), EFAULT);
	EXPECT_EQ(flush(window_, kWindow), 0);
	ASSERT_EQ(plat::dev_munmap(window_, kWindow), 0);
	// The same address that was accepted before: once unmapped, it must no longer be known to the
	// unit.
	EXPECT_EQ(flush(window_, 16), EFAULT);
	// Keeps TearDown() from unmapping the window a second time.
	window_ = nullptr;
}

} // namespace
