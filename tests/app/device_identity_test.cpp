// The device identifier from the simulated chip and its override file, and the keep-alive
// command that carries it, also while callers and overrides run at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/board_registers.h"
#include "qv_device.h"
#include "tests/app/wifi/wifi_fixture.h"
#include "tests/support/sim_board.h"

namespace {

using testing::ElementsAre;

// The words of the simulated chip's identifier registers, and the identifier they make.
constexpr uint32_t kIdWords[3] = {0x12345678, 0x9ABCDEF0, 0x00000001};
const std::string kChipId = "78563412f0debc9a01000000";
constexpr const char *kOverride = "/config/force_did.ini";

class DeviceIdentityTest : public zercam::test::WifiLinkTest {
protected:
	void SetUp() override
	{
		WifiLinkTest::SetUp();
		plat::sim::preset_device_id(kIdWords[0], kIdWords[1], kIdWords[2]);
		// The identifier lives as long as the process: an override of an earlier case is
		// undone the way any override is made.
		if (Qv_GetDeviceId() != kChipId)
			override_with(kChipId + "\n");
		remove_override();
	}

	void TearDown() override { remove_override(); }

	// Replaces the override file whole, so a reader never sees it half written.
	void override_with(const std::string &content)
	{
		const std::string path = board_.root().host_path(kOverride);
		std::filesystem::create_directories(std::filesystem::path(path).parent_path());
		{
			std::ofstream out(path + ".new", std::ios::binary | std::ios::trunc);
			out << content;
		}
		std::filesystem::rename(path + ".new", path);
		Qv_GetDeviceId();
	}

	void remove_override() { std::filesystem::remove(board_.root().host_path(kOverride)); }

	zercam::test::SimBoard board_;
};

TEST_F(DeviceIdentityTest, TheChipsIdentifierIn24HexDigits)
{
	char *id = Qv_GetDeviceId();
	EXPECT_EQ(id, kChipId);
	EXPECT_EQ(Qv_GetDeviceId(), id) << "one text for the process";
}

TEST_F(DeviceIdentityTest, TheOverrideFileReplacesTheIdentifierWithoutItsLastByte)
{
	const struct {
		std::string file;
		std::string id;
	} rows[] = {
	        {"ABCDEF123456\n", "ABCDEF123456"},
	        {"1234", kChipId}, // four bytes hold nothing
	        {"12345", "1234"},
	        {"no-line-end", "no-line-en"},
	        {std::string(40, 'z') + "\n", std::string(31, 'z')},
	};
	for (const auto &row : rows) {
		SCOPED_TRACE(row.file);
		override_with(row.file);
		EXPECT_EQ(Qv_GetDeviceId(), row.id);
		override_with(kChipId + "\n");
	}
	remove_override();
	EXPECT_EQ(Qv_GetDeviceId(), kChipId);
}

TEST_F(DeviceIdentityTest, KeepAliveCarriesTheIdentifier)
{
	Qv_GetDeviceId();
	EXPECT_EQ(Qv_WifiSetKeepAlive("t", 5), 0);
	EXPECT_EQ(Qv_WifiSetKeepAlive(std::string(300, 'a').c_str(), -1), 0);
	EXPECT_EQ(Qv_WifiSetKeepAlive(nullptr, 1), -1);
	const std::string cut = "cmd_set_keepalive||" + std::string(300, 'a');
	EXPECT_THAT(received_by_relay(),
	            ElementsAre("cmd_set_keepalive||t||5||" + kChipId + "||", cut.substr(0, 255)));
}

TEST_F(DeviceIdentityTest, KeepAlivesBesideOverridesCarryAWholeIdentifier)
{
	const std::string first = "AAAAAAAAAAAA", second = "BBBBBBBBBBBB";
	constexpr int kSenders = 4, kSends = 25;
	std::atomic<bool> sending{true};
	std::thread overrider([&] {
		for (int i = 0; sending; i++)
			override_with((i % 2 ? first : second) + "\n");
	});
	std::vector<std::thread> senders;
	for (int s = 0; s < kSenders; s++)
		senders.emplace_back([s] {
			for (int i = 0; i < kSends; i++) {
				Qv_GetDeviceId();
				Qv_WifiSetKeepAlive("t", s);
			}
		});
	for (auto &sender : senders)
		sender.join();
	sending = false;
	overrider.join();

	std::set<std::string> allowed;
	for (int s = 0; s < kSenders; s++)
		for (const auto &id : {kChipId, first, second})
			allowed.insert("cmd_set_keepalive||t||" + std::to_string(s) + "||" + id +
			               "||");
	auto received = received_by_relay();
	EXPECT_EQ(received.size(), size_t{kSenders * kSends});
	for (const auto &command : received)
		EXPECT_TRUE(allowed.count(command)) << command;
}

} // namespace
