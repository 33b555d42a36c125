// Two OSD groups composing on their own threads while the frame source converts and the device is
// closed between jobs: every job finds the device open, and the unit never sees two at once.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src/vov/core/module/system_modules.h"
#include "src/vov/osd/ipu.h"
#include "tests/support/capture.h"
#include "tests/support/osd_board.h"

namespace vov::osd {
namespace {

using zercam::test::osd_board;

TEST(IpuThreads, ComposingConvertingAndClosingNeverOverlap)
{
	constexpr int kJobs = 2000;
	osd_board().new_ipu();
	osd_board().ipu().set_record_only(true);
	ASSERT_EQ(vov::OSDInit(), 0);
	std::atomic<int> failures{0};
	auto compose = [&](uint8_t shade) {
		std::vector<uint8_t> picture(16 * 16 * 4, shade);
		for (int i = 0; i < kJobs; i++) {
			IpuOsdRequest req{};
			req.flags = 0x3;
			req.width = 64;
			req.height = 32;
			req.format = plat::video::kIpuFmtNv12;
			req.source = 0x2f10000;
			req.layers[0] = {plat::video::kIpuFmtBgra, 0xff, 0, 0, 16, 16,
			                 picture.data(),           0,    0};
			req.layers[1] = {
			        plat::video::kIpuFmtBgra, 0x80, 4, 4, 8, 8, nullptr, 0, 0xff102030};
			failures += ipu_osd(&req) != 0;
		}
	};
	auto convert_and_close = [&] {
		for (int i = 0; i < kJobs; i++) {
			failures += ipu_nv12_to_fmt1(0x2f10000, 0x2f80000, 64, 32) != 0;
			ipu_deinit();
		}
	};
	std::string out = zercam::test::printed_by([&] {
		std::jthread first(compose, uint8_t(0x40));
		std::jthread second(compose, uint8_t(0xc0));
		std::jthread third(convert_and_close);
	});
	EXPECT_EQ(failures.load(), 0) << out;
	EXPECT_EQ(osd_board().ipu().overlaps(), 0);
	EXPECT_EQ(osd_board().ipu().run_count(), 3 * kJobs);
	zercam::test::printed_by([] { ipu_deinit(); });
	vov::OSDExit();
}

} // namespace
} // namespace vov::osd
