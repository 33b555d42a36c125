// A binary image upgraded again and again at the relay's default socket buffer while every CPU is
// kept busy: each time the relay rebuilds the same image, byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "qv_wifi.h"
#include "tests/app/wifi/wifi_fixture.h"
#include "tests/support/cpu_load.h"
#include "tests/support/temp_root.h"

namespace {

using namespace std::chrono_literals;

std::string random_image(size_t size, unsigned seed)
{
	std::mt19937 generator(seed);
	std::string image(size, '\0');
	for (char &byte : image)
		byte = static_cast<char>(generator() & 0xff);
	return image;
}

class WifiUpgradeLoaded : public zercam::test::WifiLinkTest {
protected:
	WifiUpgradeLoaded() : WifiLinkTest(default_buffer()) {}

	static wifisim::Options default_buffer()
	{
		wifisim::Options options;
		options.default_receive_buffer = true;
		return options;
	}

	zercam::test::TempRoot root;
};

TEST_F(WifiUpgradeLoaded, BinaryImageArrivesWholeAtDefaultBufferUnderLoad)
{
	const auto notes = sim.notes();
	ASSERT_FALSE(notes.empty());
	EXPECT_EQ(notes.front(),
	          "receive buffer " + std::to_string(sim.receive_buffer_size()) + " bytes");
	EXPECT_LT(sim.receive_buffer_size(), 1 << 20) << "not the kernel's default size";

	const std::string image = random_image(1 << 20, 20211);
	ASSERT_NE(image.find('\0'), std::string::npos);
	const std::string path = root.path() + "/WIFI.bin";
	std::ofstream(path, std::ios::binary | std::ios::trunc) << image;
	// In the test's own session: every CPU fully busy, the upgrade's threads included.
	zercam::test::CpuLoad load;
	ASSERT_TRUE(load.running());
	for (size_t run = 1; run <= 20; run++) {
		ASSERT_EQ(Qv_WifiUpgrade(path.c_str()), 0);
		const auto report = sim.wait_for_upgrade(run, 10s);
		ASSERT_TRUE(report) << "run " << run;
		EXPECT_EQ(report->frames, (image.size() + 199) / 200) << "run " << run;
		EXPECT_EQ(report->bytes, image.size()) << "run " << run;
		EXPECT_EQ(report->protocol_errors, 0u) << "run " << run;
		EXPECT_TRUE(sim.upgrade_image() == image) << "run " << run << ": image differs";
	}
}

} // namespace
