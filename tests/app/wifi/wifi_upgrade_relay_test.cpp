// Upgrades into the relay stand-in at the kernel's default receive buffer, with the relay kept off
// the CPU, absent, restarted, flooded or beside other sockets on its port, and from a file that
// changes while it is read: a byte-identical image and 0, or -1 with the reason, and never 0 with a
// frame missing at the relay's socket unless the upgrade says it is not verified.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/wifi/relay_pacer.h"
#include "app/wifi/relay_queue.h"
#include "app/wifi/wifi_send.h"
#include "platform/unique_fd.h"
#include "qv_wifi.h"
#include "tests/support/capture.h"
#include "tests/support/temp_root.h"
#include "tools/wifisim/ports.h"
#include "tools/wifisim/wifisim.h"

namespace {

using namespace std::chrono_literals;
using namespace qv;
using std::chrono::milliseconds;

const std::string kEndFrame = "cmd_upg||end_upg||";

enum class Relay {
	listening,
	absent,
	restarted, // replaced by a new relay while the upgrade runs
	flooded,   // a second sender overfills its socket while it is stalled
};

// Other sockets on the command port, each reading whatever reaches it and throwing it away.
enum class Decoys {
	none,
	other_loopback_address, // one bound to 127.0.0.2, after the relay
	two_wildcards,          // two bound to 0.0.0.0 (0.0.0.0 and the relay share the port)
};

// What happens to the image file just before data frame 1,000 goes out.
enum class FileChange {
	none,
	cut,       // truncated to 230,000 bytes: the reads end early
	rewritten, // its first bytes, already sent, written again: size kept, a later time
};

struct RelayCase {
	const char *name;
	Relay relay;
	size_t stall_at; // the relay stops reading after this datagram (0: never)
	milliseconds stall_for;
	milliseconds stall_limit; // 0: the upgrade's own limit
	bool queue_unreadable;
	int result;
	std::string printed; // the line that tells the outcome
	// A relay with a buffer the queue never fills: the fixed gap keeps nothing from being lost
	// at the default one on a loaded machine, which is why the upgrade says it is not verified.
	bool large_buffer = false;
	Decoys decoys = Decoys::none;
	FileChange file_change = FileChange::none;
	// The relay's socket is looked up in the kernel's /proc tables, not through netlink.
	bool proc_tables = false;
};

void PrintTo(const RelayCase &c, std::ostream *out)
{
	*out << c.name;
}

const std::string kNotVerified = "upg relay queue unreadable, upgrade not verified\n";

// clang-format off
const RelayCase kWifiUpgradeRelayCases[] = {
        {"NoStall", Relay::listening, 0, 0ms, 0ms, false, 0, "end zer3861 upg\n"},
        {"Stalled400ms", Relay::listening, 50, 400ms, 0ms, false, 0, "end zer3861 upg\n"},
        {"Stalled3s", Relay::listening, 50, 3000ms, 0ms, false, 0, "end zer3861 upg\n"},
        {"StalledPastTheLimit", Relay::listening, 50, 3000ms, 300ms, false, -1, "upg relay stalled for "},
        {"Absent", Relay::absent, 0, 0ms, 0ms, false, -1, "upg relay not listening, upgrade stopped\n"},
        {"AbsentWithTheQueueUnreadable", Relay::absent, 0, 0ms, 0ms, true, -1,
         "SAMPLE_CLIENT: sendto error:Connection refused\n"
         "upg relay not listening, upgrade stopped\n"},
        {"RestartedMidUpgrade", Relay::restarted, 0, 0ms, 0ms, false, -1, "upg relay restarted, upgrade stopped\n"},
        {"KernelDropsAtItsSocket", Relay::flooded, 20, 2000ms, 0ms, false, -1, "frames at the relay, upgrade stopped\n"},
        {"QueueUnreadableFallsBackToTheFixedGap", Relay::listening, 0, 0ms, 0ms, true, 0, kNotVerified, true},
        {"DecoyOnAnotherLoopbackAddress", Relay::listening, 0, 0ms, 0ms, false, 0, "end zer3861 upg\n", false, Decoys::other_loopback_address},
        {"DecoyOnAnotherLoopbackAddressRelayStalled400ms", Relay::listening, 50, 400ms, 0ms, false, 0, "end zer3861 upg\n", false, Decoys::other_loopback_address},
        {"TwoWildcardDecoysBesideTheRelayStalled400ms", Relay::listening, 50, 400ms, 0ms, false, 0, "end zer3861 upg\n", false, Decoys::two_wildcards},
        {"TwoWildcardSocketsWithoutALoopbackRelay", Relay::absent, 0, 0ms, 0ms, false, 0, "upg relay socket not unique, upgrade not verified\n", false, Decoys::two_wildcards},
        {"DecoyOnAnotherLoopbackAddressRelayStalled400msFromProc", Relay::listening, 50, 400ms, 0ms, false, 0, "end zer3861 upg\n", false, Decoys::other_loopback_address, FileChange::none, true},
        {"TwoWildcardDecoysBesideTheRelayStalled400msFromProc", Relay::listening, 50, 400ms, 0ms, false, 0, "end zer3861 upg\n", false, Decoys::two_wildcards, FileChange::none, true},
        {"TwoWildcardSocketsWithoutALoopbackRelayFromProc", Relay::absent, 0, 0ms, 0ms, false, 0, "upg relay socket not unique, upgrade not verified\n", false, Decoys::two_wildcards, FileChange::none, true},
        {"FileCutAtFrame1000", Relay::listening, 0, 0ms, 0ms, false, -1, "/WIFI.bin error\n", false, Decoys::none, FileChange::cut},
        {"FileRewrittenAtFrame1000", Relay::listening, 0, 0ms, 0ms, false, -1, "/WIFI.bin error\n", false, Decoys::none, FileChange::rewritten},
};
// clang-format on

// The seam's hook: runs before the datagram numbered AT (0: the start frame) goes out.
std::atomic<int> datagrams_sent{0};
std::function<void()> before_datagram;
int hook_at = -1;

ssize_t hooked_sender(int fd, const void *buf, size_t len, int flags)
{
	if (datagrams_sent++ == hook_at && before_datagram)
		before_datagram();
	return send(fd, buf, len, flags);
}

// Fills the relay's socket with datagrams of its own, as another program sending to the relay.
void flood_relay()
{
	plat::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
	sockaddr_in relay{};
	relay.sin_family = AF_INET;
	relay.sin_port = htons(wifisim::kCommandPort);
	relay.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	const std::string datagram(1000, 'f');
	// Each takes over 2 KiB of the buffer: 300 overfill any default-size buffer.
	for (int i = 0; i < 300; i++)
		sendto(fd.get(), datagram.data(), datagram.size(), MSG_DONTWAIT,
		       reinterpret_cast<const sockaddr *>(&relay), sizeof relay);
}

// A socket on the command port at ADDRESS that reads and drops all it gets, until destroyed.
class Decoy {
public:
	explicit Decoy(const char *address)
	{
		const int on = 1;
		setsockopt(socket_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
		// A timed read, so that the reader sees its stop between datagrams.
		const timeval step = {0, 20000};
		setsockopt(socket_.get(), SOL_SOCKET, SO_RCVTIMEO, &step, sizeof step);
		sockaddr_in local{};
		local.sin_family = AF_INET;
		local.sin_port = htons(wifisim::kCommandPort);
		inet_pton(AF_INET, address, &local.sin_addr);
		if (bind(socket_.get(), reinterpret_cast<const sockaddr *>(&local), sizeof local) !=
		    0)
			bind_error_ = errno;
		reader_ = std::jthread([this](std::stop_token stop) {
			char datagram[2048];
			while (!stop.stop_requested())
				recv(socket_.get(), datagram, sizeof datagram, 0);
		});
	}

	// 0, or why the port could not be bound.
	int bind_error() const { return bind_error_; }

private:
	plat::UniqueFd socket_{socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)};
	int bind_error_ = 0;
	std::jthread reader_;
};

std::vector<std::unique_ptr<Decoy>> decoys(Decoys kind)
{
	std::vector<std::unique_ptr<Decoy>> made;
	if (kind == Decoys::other_loopback_address)
		made.push_back(std::make_unique<Decoy>("127.0.0.2"));
	for (int i = 0; kind == Decoys::two_wildcards && i < 2; i++)
		made.push_back(std::make_unique<Decoy>("0.0.0.0"));
	return made;
}

void change_file(const std::string &path, FileChange change)
{
	if (change == FileChange::cut) {
		std::filesystem::resize_file(path, 230000);
		return;
	}
	const auto written = std::filesystem::last_write_time(path);
	std::fstream(path, std::ios::binary | std::ios::in | std::ios::out) << "rewritten";
	// Later than the first write even where the file system's clock is coarse.
	std::filesystem::last_write_time(path, written + 1s);
}

class WifiUpgradeRelay : public testing::TestWithParam<RelayCase> {
protected:
	static std::unique_ptr<wifisim::WifiSim> relay(size_t stall_at, milliseconds stall_for,
	                                               bool large_buffer = false,
	                                               bool share_port = false)
	{
		wifisim::Options options;
		options.share_port = share_port;
		options.default_receive_buffer = !large_buffer;
		options.stall_at = stall_at;
		options.stall_for = stall_for;
		auto sim = std::make_unique<wifisim::WifiSim>(options);
		return sim->start() ? std::move(sim) : nullptr;
	}

	void TearDown() override
	{
		hichannel_set_datagram_sender(nullptr);
		hichannel_set_relay_stall_limit(0ms);
		hichannel_set_relay_queue_sources(RelayQueueSources::both);
		before_datagram = nullptr;
		hook_at = -1;
	}

	// Everything the relay received, once a marker sent behind it has arrived.
	static std::vector<std::string> received_by(wifisim::WifiSim &sim)
	{
		const std::string marker = "cmd_test_marker||";
		hichannel_set_datagram_sender(nullptr);
		hichannel_send(marker.data(), static_cast<int>(marker.size()));
		EXPECT_TRUE(sim.wait_for(
		        [&](const auto &events) {
			        return !events.empty() && events.back().bytes == marker;
		        },
		        30s));
		auto received = sim.received();
		received.pop_back();
		return received;
	}

	zercam::test::TempRoot root;
};

TEST_P(WifiUpgradeRelay, WholeImageOrAFailureThatSaysWhy)
{
	const RelayCase &c = GetParam();
	std::string image(256 * 1024, '\0');
	std::mt19937 random(15);
	for (char &byte : image)
		byte = static_cast<char>(random());
	const std::string path = root.path() + "/WIFI.bin";
	std::ofstream(path, std::ios::binary) << image;

	std::unique_ptr<wifisim::WifiSim> sim;
	if (c.relay != Relay::absent) {
		sim = relay(c.stall_at, c.stall_for, c.large_buffer,
		            c.decoys == Decoys::two_wildcards);
		ASSERT_TRUE(sim) << "port 8822 is taken";
	}
	const auto decoy_sockets = decoys(c.decoys);
	for (const auto &decoy : decoy_sockets)
		ASSERT_EQ(decoy->bind_error(), 0) << strerror(decoy->bind_error());
	std::thread flooder;
	if (c.relay == Relay::flooded)
		flooder = std::thread([&] {
			if (sim->wait_for_received(c.stall_at, 30s))
				flood_relay();
		});
	if (c.relay == Relay::restarted) {
		hook_at = 30;
		before_datagram = [&] {
			sim.reset();
			sim = relay(0, 0ms);
		};
	}
	if (c.file_change != FileChange::none) {
		hook_at = 1000;
		before_datagram = [&] { change_file(path, c.file_change); };
	}
	datagrams_sent = 0;
	hichannel_set_datagram_sender(hooked_sender);
	if (c.stall_limit.count())
		hichannel_set_relay_stall_limit(c.stall_limit);
	hichannel_set_relay_queue_sources(c.queue_unreadable ? RelayQueueSources::none
	                                  : c.proc_tables    ? RelayQueueSources::proc_tables
	                                                     : RelayQueueSources::both);

	int result = 0;
	const std::string printed =
	        zercam::test::printed_by([&] { result = Qv_WifiUpgrade(path.c_str()); });
	if (flooder.joinable())
		flooder.join();

	EXPECT_EQ(result, c.result) << printed;
	EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
	if (!sim)
		return;
	const auto received = received_by(*sim);
	if (c.result == 0) {
		EXPECT_TRUE(sim->upgrade_image() == image) << "the rebuilt image differs";
		EXPECT_EQ(received.back(), kEndFrame);
	} else {
		EXPECT_EQ(printed.find("end zer3861 upg"), std::string::npos) << printed;
		EXPECT_TRUE(received.empty() || received.back() != kEndFrame);
	}
}

INSTANTIATE_TEST_SUITE_P(Relays, WifiUpgradeRelay, testing::ValuesIn(kWifiUpgradeRelayCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
