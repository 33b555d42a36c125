// The firmware file read through the device seam with planted faults: short reads and interrupted
// reads still give the whole image in whole pieces; a read error stops the upgrade without an end
// frame, never leaving a hole in what the chip received.
#include <sys/eventfd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/sim/device_faults.h"
#include "qv_wifi.h"
#include "tests/app/wifi/wifi_fixture.h"
#include "tests/support/capture.h"

namespace {

using namespace std::chrono_literals;
using Call = plat::sim::DeviceFaults::Call;
using zercam::test::printed_by;

constexpr const char *kImagePath = "/test/faulty/WIFI.bin";

// A firmware file that hands out at most MAX_READ bytes per read and fails where its faults say.
class FaultyImage : public plat::SimDevice {
public:
	FaultyImage(std::string bytes, size_t max_read)
	        : bytes_(std::move(bytes)), max_read_(max_read)
	{}

	int open(int) override { return eventfd(0, EFD_CLOEXEC); }

	ssize_t read(int, void *buf, size_t count) override
	{
		if (const int err = faults.check(Call::read)) {
			errno = err;
			return -1;
		}
		const size_t n = std::min({count, max_read_, bytes_.size() - offset_});
		std::memcpy(buf, bytes_.data() + offset_, n);
		offset_ += n;
		return static_cast<ssize_t>(n);
	}

	plat::sim::DeviceFaults faults;

private:
	std::string bytes_;
	size_t max_read_;
	size_t offset_ = 0;
};

struct ReadCase {
	const char *name;
	size_t max_read;
	std::vector<int> eintr_at; // reads that are interrupted, counted from the one before
	int eio_at;                // the read that fails, 0 none
	int result;
};

void PrintTo(const ReadCase &c, std::ostream *out)
{
	*out << c.name;
}

const ReadCase kWifiUpgradeReadCases[] = {
        {"WholeReads", 4096, {}, 0, 0},
        {"ShortReads", 37, {}, 0, 0},
        {"InterruptedReads", 64, {1, 3, 3}, 0, 0},
        {"ReadErrorMidway", 64, {}, 9, -1},
        {"ReadErrorAtTheStart", 4096, {}, 1, -1},
};

class WifiUpgradeRead : public zercam::test::WifiLinkTest,
                        public testing::WithParamInterface<ReadCase> {
protected:
	void TearDown() override { plat::unregister_device(kImagePath); }
};

TEST_P(WifiUpgradeRead, WholeImageOrFailureNeverAHole)
{
	const ReadCase &c = GetParam();
	std::string image(1000, '\0');
	for (size_t i = 0; i < image.size(); i++)
		image[i] = static_cast<char>(i * 7);
	auto device = std::make_shared<FaultyImage>(image, c.max_read);
	for (int n : c.eintr_at)
		device->faults.fail_nth(Call::read, n, EINTR);
	if (c.eio_at)
		device->faults.fail_nth(Call::read, c.eio_at, EIO);
	plat::register_device(kImagePath, device);

	const std::string printed =
	        printed_by([&] { EXPECT_EQ(Qv_WifiUpgrade(kImagePath), c.result); });

	const auto received = received_by_relay();
	ASSERT_FALSE(received.empty());
	EXPECT_EQ(received.front(), "cmd_upg||start_upg||");
	if (c.result == 0) {
		EXPECT_EQ(printed, "start zer3861 upg\nend zer3861 upg\n");
		EXPECT_EQ(received.back(), "cmd_upg||end_upg||");
		EXPECT_EQ(sim.upgrade_image(), image);
		// Every piece but the last is whole however the file was read.
		EXPECT_EQ(received.size(), 2 + (image.size() + 199) / 200);
	} else {
		EXPECT_EQ(printed, std::string("start zer3861 upg\nread upg file ") + kImagePath +
		                           " error:Input/output error\n");
		EXPECT_NE(received.back(), "cmd_upg||end_upg||");
		for (size_t i = 1; i < received.size(); i++)
			EXPECT_EQ(received[i].size(), 211u) << "frame " << i;
	}
}

INSTANTIATE_TEST_SUITE_P(Faults, WifiUpgradeRead, testing::ValuesIn(kWifiUpgradeReadCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
