// Network configurations pushed by the chip while another thread takes them: every text taken is
// whole, and none is taken twice.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/wifi/wifi_fixture.h"
#include "tests/support/capture.h"

namespace {

using namespace std::chrono_literals;
using namespace qv;
using zercam::test::printed_by;

using WifiNetcfgRace = zercam::test::WifiLinkTest;

std::string netcfg_text(int number)
{
	return "net-" + std::to_string(number) + "||" + std::string(40, 'k') + "||";
}

TEST_F(WifiNetcfgRace, PushesWhileTakingAreWholeAndTakenOnce)
{
	constexpr int kPushes = 1000;
	std::set<std::string> pushed;
	for (int i = 0; i < kPushes; i++)
		pushed.insert(netcfg_text(i));

	std::atomic<bool> pushing_done{false};
	std::vector<std::string> taken;
	std::thread taker([&] {
		while (!pushing_done.load()) {
			if (auto text = hichannel_take_netcfg())
				taken.push_back(std::move(*text));
		}
		if (auto text = hichannel_take_netcfg())
			taken.push_back(std::move(*text));
	});
	printed_by([&] {
		// One a millisecond: a burst would overflow the receiver's socket buffer and lose
		// pushes.
		for (int i = 0; i < kPushes; i++)
			sim.push(17, netcfg_text(i), std::chrono::milliseconds(i));
		sync_with_receiver(std::chrono::milliseconds(kPushes));
	});
	pushing_done = true;
	taker.join();

	ASSERT_FALSE(taken.empty());
	std::set<std::string> distinct;
	for (const auto &text : taken) {
		EXPECT_TRUE(pushed.count(text)) << "torn or unknown: " << text;
		EXPECT_TRUE(distinct.insert(text).second) << "taken twice: " << text;
	}
}

} // namespace
