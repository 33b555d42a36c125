// OSDInit and OSDExit over the "osdDev" memory, and the image-processing wrapper staging in it.
#include <cstring>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/vov/core/module/system_modules.h"
#include "src/vov/osd/ipu.h"
#include "src/vov/osd/osd_state.h"
#include "tests/support/capture.h"
#include "tests/support/osd_board.h"
#include "vov_osd.h"
#include "vov_system_util.h"

namespace vov::osd {
namespace {

using namespace plat::video;
using testing::HasSubstr;
using zercam::test::osd_board;
using zercam::test::printed_by;

// Drives the OSD start-up, its memory pool and the image-processing wrapper against a simulated
// unit, judging them by the requests and flushes the unit recorded, the messages printed, or the
// pixels of a frame it composed. SetUp swaps in a fresh unit before OSDInit, so a test can index
// runs and flushes from zero. TearDown closes the device first and then releases the OSD memory. A
// test that calls OSDExit itself therefore initialises again before it ends. The pool size
// outlives a test, so whoever changes it puts one mebibyte back.
class OsdDeviceTest : public testing::Test {
protected:
	void SetUp() override
	{
		osd_board().new_ipu();
		ASSERT_EQ(vov::OSDInit(), 0);
	}
	void TearDown() override
	{
		// Closing a device that is already closed prints a warning, and some tests never open it,
		// so the output is captured here.
		printed_by([] { ipu_deinit(); });
		vov::OSDExit();
	}

	// A reference into the live state: after OSDExit it shows the cleared record, not the one from
	// SetUp.
	const VOVAlloc &memory() { return osd_state().osd_dev; }
	plat::sim::IpuDevice &unit() { return osd_board().ipu(); }

	// Bit n of FLAGS switches layer n on, so 0x7 means layers 0 to 2. Bit 4 says that SOURCE is a
	// pointer whose picture has to be staged first; without it SOURCE is a physical address.
	static IpuOsdRequest request(uint32_t flags, uintptr_t source)
	{
		IpuOsdRequest req{};
		req.flags = flags;
		req.width = 64;
		req.height = 32;
		req.format = kIpuFmtNv12;
		req.source = source;
		return req;
	}
};

TEST_F(OsdDeviceTest, InitBuildsTheContextOverTheOsdDevMemoryAndExitReleasesIt)
{
	OSDContext *ctx = osd_context();
	ASSERT_NE(ctx, nullptr);
	EXPECT_EQ(ctx->device->dev_id, 4);
	EXPECT_EQ(ctx->device->nr_groups, 4);
	EXPECT_EQ(memory().length, 1048576);
	ASSERT_NE(ctx->osd_mem[0], nullptr);
	EXPECT_EQ(ctx->osd_mem[0]->base, memory().vaddr);
	EXPECT_EQ(ctx->osd_mem[0]->size, 1048576);
	int index = 0;
	// A fresh free list holds the regions in handle order, so the walk must meet 0, 1, 2 and so on
	// and stop after 511.
	for (OSDRegion *r = ctx->freerlist.head; r; r = r->next)
		ASSERT_EQ(r->handle, index++);
	EXPECT_EQ(index, 512);
	EXPECT_EQ(ctx->freerlist.tail, &ctx->regions[511]);
	EXPECT_EQ(osd_pools_requested(), -1);
	// Offset 4100 lies four bytes into the second 4096-byte page, so a translation that is right
	// only for the base or the first page would fail.
	EXPECT_EQ(osd_virt_to_phys(memory().vaddr + 4100), VOV_Virt_to_Phys(memory().vaddr + 4100));

	vov::OSDExit();
	EXPECT_EQ(osd_context(), nullptr);
	EXPECT_EQ(memory().vaddr, 0u);
	// TearDown exits once more and expects an initialised OSD.
	ASSERT_EQ(vov::OSDInit(), 0);
}

TEST(OsdPoolSize, NonPositiveSizesAreRefusedAndTheSizeKept)
{
	// There is no fixture here, because the size has to be set before OSDInit reads it; this call
	// builds the board if no earlier test did.
	osd_board();
	EXPECT_EQ(VOV_OSD_SetPoolSize(65536), 0);
	EXPECT_EQ(VOV_OSD_SetPoolSize(0), -1);
	EXPECT_EQ(VOV_OSD_SetPoolSize(-5), -1);
	ASSERT_EQ(vov::OSDInit(), 0);
	// The two refused calls left the earlier 65536 in force.
	EXPECT_EQ(osd_state().osd_dev.length, 65536);
	vov::OSDExit();
	// The size is kept for the process, and other tests count on 1048576 bytes.
	EXPECT_EQ(VOV_OSD_SetPoolSize(1048576), 0);
}

TEST_F(OsdDeviceTest, CoverAndTwoIdenticalPicturesMakeTheGoldenRequest)
{
	unit().set_record_only(true);
	std::vector<uint8_t> picture(4 * 2 * 4);
	for (size_t i = 0; i < picture.size(); i++)
		picture[i] = uint8_t(i + 1);
	IpuOsdRequest req = request(0x7, 0x2f10000);
	req.layers[0] = {kIpuFmtBgra, 0x40, 1, 2, 3, 4, nullptr, 0, 0x80102030};
	req.layers[1] = {kIpuFmtBgra, 0xff, 10, 10, 4, 2, picture.data(), 0, 0};
	// Same pixel pointer as layer 1 at another position, which lets the wrapper stage the picture
	// once for both.
	req.layers[2] = {kIpuFmtBgra, 0xff, 20, 10, 4, 2, picture.data(), 0, 0};
	ASSERT_EQ(ipu_osd(&req), 0);

	int chip = get_cpu_id();
	// The control words below are the ones for this range of chip codes, so another chip would
	// fail the comparison for the wrong reason.
	ASSERT_TRUE(chip >= 3 && chip <= 20) << chip;
	// The whole struct is compared, so every field not set below must be zero in the request too.
	IpuRequest golden{};
	golden.ctrl = 0x7;
	golden.width = 64;
	golden.height = 32;
	golden.src_format = golden.dst_format = 24;
	golden.src_paddr = 0x2f10000;
	// The layer's alpha goes in from bit 3 up: 0x40 << 3 is 0x200. In the picture layers 0xff << 3
	// is 0x7f8, which with the low bits 5 gives the 0x7fd at the end of 0x20347fd.
	golden.layers[0] = {5, 0x2800001 | 4 | 0x40 << 3, 0x80102030, 1, 2, 3, 4, 0};
	golden.layers[1] = {5, 0x20347fd, 0, 10, 10, 4, 2, memory().paddr};
	// Both layers point at the start of the staging memory, since the 32 bytes (4 * 2 pixels of 4
	// bytes) were copied just once.
	golden.layers[2] = {5, 0x20347fd, 0, 20, 10, 4, 2, memory().paddr};
	ASSERT_EQ(unit().runs().size(), 1u);
	EXPECT_EQ(std::memcmp(&unit().runs()[0], &golden, sizeof golden), 0);
	// Copied once, flushed once, and given back after the run.
	EXPECT_EQ(std::memcmp(reinterpret_cast<void *>(memory().vaddr), picture.data(), 32), 0);
	ASSERT_EQ(unit().flushes().size(), 1u);
	EXPECT_EQ(unit().flushes()[0].vaddr, memory().vaddr);
	EXPECT_EQ(unit().flushes()[0].length, 32u);
	EXPECT_EQ(osd_context()->osd_mem[0]->busy_list.head, nullptr);
}

TEST_F(OsdDeviceTest, EachCoverKeepsItsOwnColour)
{
	unit().set_record_only(true);
	IpuOsdRequest req = request(0x3, 0x2f10000);
	req.layers[0] = {kIpuFmtBgra, 0xff, 0, 0, 8, 8, nullptr, 0, 0xff00ff00};
	req.layers[1] = {kIpuFmtBgra, 0xff, 8, 0, 8, 8, nullptr, 0, 0x80112233};
	ASSERT_EQ(ipu_osd(&req), 0);
	EXPECT_EQ(unit().runs()[0].layers[0].cover_colour, 0xff00ff00u);
	EXPECT_EQ(unit().runs()[0].layers[1].cover_colour, 0x80112233u);
	EXPECT_TRUE(unit().flushes().empty()) << "nothing staged, nothing read in place";
}

TEST_F(OsdDeviceTest, StagedSourceIsFollowedByTheNextLayer)
{
	unit().set_record_only(true);
	std::vector<uint8_t> nv12(640 * 480 * 3 / 2, 0x5a);
	std::vector<uint8_t> picture(4 * 4 * 4, 0x11);
	// 0x11 is layer 0 plus the staged-source bit, hence a virtual address as the source.
	IpuOsdRequest req = request(0x11, reinterpret_cast<uintptr_t>(nv12.data()));
	req.width = 640;
	req.height = 480;
	req.layers[0] = {kIpuFmtBgra, 0, 0, 0, 4, 4, picture.data(), 0, 0};
	ASSERT_EQ(ipu_osd(&req), 0);
	EXPECT_EQ(req.source_copy, memory().vaddr);
	IpuRequest r = unit().runs().at(0);
	// The staging bit is consumed by the wrapper and does not reach the unit.
	EXPECT_EQ(r.ctrl, 0x1u);
	EXPECT_EQ(r.src_paddr, memory().paddr);
	// The source fills 640 * 480 * 3 / 2 = 460800 bytes, and the layer's picture starts right
	// behind it.
	EXPECT_EQ(r.layers[0].paddr, memory().paddr + 460800);
	EXPECT_EQ(std::memcmp(reinterpret_cast<void *>(memory().vaddr), nv12.data(), nv12.size()),
	          0);
	ASSERT_EQ(unit().flushes().size(), 1u);
	// Source and picture share one block, so a single flush covers both: 460800 + 4 * 4 * 4 bytes.
	EXPECT_EQ(unit().flushes()[0].length, 460800u + 64);
}

TEST_F(OsdDeviceTest, UnsupportedLayerFormatsCloseTheDeviceAndTheNextCallReopens)
{
	std::vector<uint8_t> picture(64);
	for (uint32_t format : {19u, 0u}) {
		IpuOsdRequest req = request(0x1, 0x2f10000);
		req.layers[0] = {format, 0, 0, 0, 4, 4, picture.data(), 0, 0};
		std::string out = printed_by([&] { EXPECT_EQ(ipu_osd(&req), -1); });
		EXPECT_THAT(out, HasSubstr("ipu: err osd fmt not support \n"));
		EXPECT_THAT(out, HasSubstr("ipu: ipu_osd,"));
		EXPECT_THAT(out, HasSubstr(" error _ipu_set_osdx_para\n"));
		// A refused layer closes the device as well as failing the job, and the staging block goes
		// back to the pool.
		EXPECT_EQ(unit().open_descriptors(), 0) << format;
		EXPECT_EQ(osd_context()->osd_mem[0]->busy_list.head, nullptr);
	}
	unit().set_record_only(true);
	IpuOsdRequest cover = request(0x1, 0x2f10000);
	cover.layers[0] = {kIpuFmtBgra, 0, 0, 0, 4, 4, nullptr, 0, 0};
	// No ipu_init is needed in between: the job opens the device again by itself.
	EXPECT_EQ(ipu_osd(&cover), 0);
	EXPECT_EQ(unit().open_descriptors(), 1);
}

TEST_F(OsdDeviceTest, MissingDeviceFailsEveryJobWithBothMessages)
{
	plat::unregister_device("/dev/ipu");
	IpuOsdRequest req = request(0x1, 0x2f10000);
	req.layers[0] = {kIpuFmtBgra, 0, 0, 0, 4, 4, nullptr, 0, 0};
	// Each job retries the open, so the pair of messages appears once per call.
	std::string out = printed_by([&] {
		EXPECT_EQ(ipu_osd(&req), -1);
		EXPECT_EQ(ipu_nv12_to_fmt1(0x2f10000, 0x2f20000, 64, 32), -1);
	});
	EXPECT_EQ(out, "ipu: Cann't open /dev/ipu\nipu: error ipu_init ret = -1\n"
	               "ipu: Cann't open /dev/ipu\nipu: error ipu_init ret = -1\n");
	osd_board().new_ipu();
}

TEST_F(OsdDeviceTest, SecondDeinitWarns)
{
	ASSERT_EQ(ipu_init(), 0);
	EXPECT_EQ(printed_by([] { EXPECT_EQ(ipu_deinit(), 0); }), "");
	// A repeated close still returns 0; the warning is the sole difference.
	EXPECT_EQ(printed_by([] { EXPECT_EQ(ipu_deinit(), 0); }),
	          "ipu: warning ipu has deinited\n");
}

TEST_F(OsdDeviceTest, ConversionsFlushTheStagingMemoryAroundTheRun)
{
	unit().set_record_only(true);
	ASSERT_EQ(ipu_nv12_to_fmt27(0x2f10000, 0x2f80000, 640, 480), 0);
	ASSERT_EQ(ipu_nv12_to_fmt25(0x2f10000, 0x2f80000, 640, 480), 0);
	auto runs = unit().runs();
	ASSERT_EQ(runs.size(), 2u);
	IpuRequest golden{};
	golden.ctrl = 16;
	golden.width = 640;
	golden.height = 480;
	golden.src_format = 24;
	golden.src_paddr = 0x2f10000;
	golden.dst_format = 27;
	// A conversion has no layers to blend, and the target address travels in layer 0's address
	// field.
	golden.layers[0].paddr = 0x2f80000;
	EXPECT_EQ(std::memcmp(&runs[0], &golden, sizeof golden), 0);
	EXPECT_EQ(runs[1].dst_format, 25u);
	// Two flushes per conversion, and the one checked below spans the whole one-mebibyte pool.
	ASSERT_EQ(unit().flushes().size(), 4u);
	EXPECT_EQ(unit().flushes()[0].length, 1048576u);
}

// A frame of the reserved memory for compositions that really run.
class Frame {
public:
	// The size matches the 64 by 32 pixels of request(), so luma() can use 64 as the row length.
	Frame()
	{
		EXPECT_EQ(VOV_Alloc(&record_, kBytes, "frame"), 0);
		std::memset(data(), 0x80, kBytes);
	}
	~Frame() { VOV_Free(&record_, record_.vaddr); }
	uint8_t *data() const { return reinterpret_cast<uint8_t *>(record_.vaddr); }
	uint32_t paddr() const { return record_.paddr; }
	uint8_t luma(uint32_t x, uint32_t y) const { return data()[y * 64 + x]; }

	static constexpr int kBytes = 64 * 32 * 3 / 2;

private:
	VOVAlloc record_{};
};

// Opaque BGRA pixels of one colour and the luma the unit gives them.
std::vector<uint8_t> opaque_bgra(int pixels, uint8_t b, uint8_t g, uint8_t r)
{
	std::vector<uint8_t> data;
	for (int i = 0; i < pixels; i++)
		data.insert(data.end(), {b, g, r, 255});
	return data;
}

uint8_t luma_of(uint8_t b, uint8_t g, uint8_t r)
{
	// Integer luma without an offset. For b 10, g 200, r 30: 1980 + 25800 + 250 + 128 = 28158, and
	// >> 8 gives 109. White gives 219, the highest value, so the cast loses nothing.
	return uint8_t((66 * r + 129 * g + 25 * b + 128) >> 8);
}

TEST_F(OsdDeviceTest, StagingNeverOverwritesPicturesHeldInThePool)
{
	OSDMemPool *pool = osd_context()->osd_mem[0];
	auto *held = static_cast<uint8_t *>(OSD_mem_alloc(pool, 4 * 4 * 4));
	// The held picture sits at the very start of the pool, where staging that ignored the pool's
	// bookkeeping would write.
	ASSERT_EQ(reinterpret_cast<uintptr_t>(held), memory().vaddr);
	std::vector<uint8_t> pixels = opaque_bgra(16, 10, 200, 30);
	std::memcpy(held, pixels.data(), pixels.size());
	Frame frame;
	for (int run = 0; run < 100; run++) {
		// Blue follows the run number, so the frame tells which run's picture was composed last:
		// luma 66 for run 0, 75 for run 99.
		std::vector<uint8_t> staged = opaque_bgra(16 * 16, uint8_t(run), 0, 255);
		IpuOsdRequest req = request(0x3, frame.paddr());
		req.layers[0] = {kIpuFmtBgra, 0xff, 0, 0, 16, 16, staged.data(), 0, 0};
		// A layer with a physical address is read in place, not staged.
		req.layers[1] = {
		        kIpuFmtBgra, 0xff, 20, 0, 4, 4, held, osd_virt_to_phys(uintptr_t(held)), 0};
		ASSERT_EQ(ipu_osd(&req), 0) << run;
		ASSERT_EQ(std::memcmp(held, pixels.data(), pixels.size()), 0) << run;
	}
	EXPECT_EQ(frame.luma(0, 0), luma_of(99, 0, 255));
	EXPECT_EQ(frame.luma(20, 0), luma_of(10, 200, 30));
	EXPECT_EQ(OSD_mem_free(pool, held), 0);
}

TEST_F(OsdDeviceTest, StrictUnitSeesCurrentStagedAndPoolPicturesPastTheFirstMebibyte)
{
	// The pool size takes effect at OSDInit, so the memory from SetUp is given up first.
	vov::OSDExit();
	ASSERT_EQ(VOV_OSD_SetPoolSize(2 << 20), 0);
	ASSERT_EQ(vov::OSDInit(), 0);
	unit().set_strict_flush(true);
	OSDMemPool *pool = osd_context()->osd_mem[0];
	// Takes up the first mebibyte, pushing the held picture and the staging block beyond it.
	void *first = OSD_mem_alloc(pool, 1 << 20);
	auto *held = static_cast<uint8_t *>(OSD_mem_alloc(pool, 4 * 4 * 4));
	ASSERT_TRUE(first && held);
	Frame frame;
	// The second round reuses the same addresses with new pixels. Had a flush been missed, the
	// strict unit could show the old ones: luma 30 instead of 168 for the staged picture, 24
	// instead of 132 for the held one.
	for (uint8_t shade : {40, 220}) {
		std::vector<uint8_t> pool_pixels = opaque_bgra(16, shade, shade, 0);
		std::memcpy(held, pool_pixels.data(), pool_pixels.size());
		std::vector<uint8_t> staged = opaque_bgra(16, 0, shade, shade);
		IpuOsdRequest req = request(0x3, frame.paddr());
		req.layers[0] = {kIpuFmtBgra, 0xff, 0, 0, 4, 4, staged.data(), 0, 0};
		req.layers[1] = {
		        kIpuFmtBgra, 0xff, 8, 0, 4, 4, held, osd_virt_to_phys(uintptr_t(held)), 0};
		ASSERT_EQ(ipu_osd(&req), 0);
		EXPECT_EQ(frame.luma(0, 0), luma_of(0, shade, shade)) << int(shade);
		EXPECT_EQ(frame.luma(8, 0), luma_of(shade, shade, 0)) << int(shade);
	}
	// One flush per range the unit read: the staged block (past the held ones) and the held
	// one.
	auto flushes = unit().flushes();
	// Two rounds with two ranges each.
	ASSERT_EQ(flushes.size(), 4u);
	EXPECT_EQ(flushes[0].vaddr, uintptr_t(held) + 64);
	EXPECT_EQ(flushes[0].length, 64u);
	EXPECT_EQ(flushes[1].vaddr, uintptr_t(held));
	OSD_mem_free(pool, held);
	OSD_mem_free(pool, first);
	// Same order as TearDown: close the device, then release the memory. The default size and a
	// new OSDInit follow for TearDown and later tests.
	printed_by([] { ipu_deinit(); });
	vov::OSDExit();
	ASSERT_EQ(VOV_OSD_SetPoolSize(1 << 20), 0);
	ASSERT_EQ(vov::OSDInit(), 0);
}

} // namespace
} // namespace vov::osd
