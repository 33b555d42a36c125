// A Wi-Fi relay stand-in on the loopback ports and the program's receiver, for the link's tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/wifi/wifi_receiver.h"
#include "app/wifi/wifi_reply_state.h"
#include "app/wifi/wifi_send.h"
#include "tools/wifisim/wifisim.h"

namespace zercam::test {

using namespace std::chrono_literals;
using namespace qv;

// Polls CONDITION until it holds or TIMEOUT passes; returns whether it held.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds timeout = 3s)
{
	const auto give_up = std::chrono::steady_clock::now() + timeout;
	while (!condition()) {
		if (std::chrono::steady_clock::now() > give_up)
			return false;
		std::this_thread::sleep_for(1ms);
	}
	return true;
}

inline std::string version_text()
{
	char copy[kWifiVersionSize];
	wifi_version_copy(copy);
	return copy;
}

// Each test gets a fresh relay and a clear reply state; the receiver, once started, stays for the
// life of the test process, as it does in the program.
class WifiLinkTest : public testing::Test {
protected:
	explicit WifiLinkTest(wifisim::Options options = {}) : sim(std::move(options)) {}

	static void SetUpTestSuite()
	{
		hichannel_start();
		ASSERT_TRUE(eventually([] { return hichannel_running() == 1; }));
	}

	void SetUp() override
	{
		ASSERT_TRUE(sim.start()) << "port 8822 is taken";
		hichannel_reply_state_clear();
		wifi_version_clear();
		hichannel_take_netcfg();
	}

	// Returns once the receiver has handled everything the relay sent before: a version marker
	// sent after them (and after DELAY) has arrived.
	void sync_with_receiver(std::chrono::milliseconds delay = {})
	{
		const std::string marker = "sync-" + std::to_string(++sync_count_);
		sim.push(18, marker, delay);
		ASSERT_TRUE(eventually([&] { return version_text() == marker; }, delay + 3s));
	}

	// Everything the relay received from the program so far: returns once a marker command sent
	// after it has arrived, the marker left out.
	std::vector<std::string> received_by_relay()
	{
		const std::string marker = "cmd_test_marker||" + std::to_string(++sync_count_);
		hichannel_send(marker.data(), static_cast<int>(marker.size()));
		const bool arrived = sim.wait_for(
		        [&](const std::vector<wifisim::SimEvent> &events) {
			        return std::any_of(
			                events.rbegin(), events.rend(), [&](const auto &event) {
				                return event.direction ==
				                               wifisim::Direction::Received &&
				                       event.bytes == marker;
			                });
		        },
		        3s);
		EXPECT_TRUE(arrived) << "marker lost";
		std::vector<std::string> received = sim.received();
		if (arrived)
			received.pop_back();
		return received;
	}

	wifisim::WifiSim sim;

private:
	int sync_count_ = 0;
};

} // namespace zercam::test
