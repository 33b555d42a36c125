// A 4 MiB firmware upgrade into the relay stand-in, against the bare loop of the link's transport
// (one connected socket per datagram) sending the same datagrams in the same run. The relay runs
// at the kernel's default receive buffer (/0), where the bare loop loses frames and the upgrade
// must not, and at a buffer the queue never fills (/1). Each iteration counts the datagrams the
// relay actually got.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/wifi/relay_queue.h"
#include "bench/support/baseline.h"
#include "platform/unique_fd.h"
#include "qv_wifi.h"
#include "tools/wifisim/ports.h"
#include "tools/wifisim/wifisim.h"

namespace {

using namespace qv;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr size_t kImageSize = 4 << 20;

struct Image {
	Image()
	{
		std::mt19937 generator(4);
		bytes.resize(kImageSize);
		for (char &byte : bytes)
			byte = static_cast<char>(generator() & 0xff);
		std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
		datagrams.push_back("cmd_upg||start_upg||");
		for (size_t offset = 0; offset < bytes.size(); offset += 200)
			datagrams.push_back("cmd_upg||" + bytes.substr(offset, 200) + "||");
		datagrams.push_back("cmd_upg||end_upg||");
	}
	~Image() { std::filesystem::remove(path); }

	std::string bytes;
	std::string path = std::filesystem::temp_directory_path() /
	                   ("wifi-upgrade-bench-" + std::to_string(getpid()));
	std::vector<std::string> datagrams;
};

Image &image()
{
	static Image instance;
	return instance;
}

// The relay of one benchmark run: default buffer (0) or a large one (1).
std::unique_ptr<wifisim::WifiSim> relay(benchmark::State &state)
{
	wifisim::Options options;
	options.default_receive_buffer = state.range(0) == 0;
	auto sim = std::make_unique<wifisim::WifiSim>(options);
	if (!zercam::bench::require(state, sim->start(), "port 8822 is taken"))
		return nullptr;
	state.counters["relay_buffer_bytes"] = sim->receive_buffer_size();
	return sim;
}

// Waits until the relay has read everything the kernel queued for it.
bool relay_drained()
{
	const auto give_up = Clock::now() + 60s;
	for (;;) {
		const RelayQueueResult result = read_relay_queue();
		if (result.read == RelayQueueRead::found && result.queue.queued == 0)
			return true;
		if (Clock::now() > give_up)
			return false;
		std::this_thread::sleep_for(1ms);
	}
}

// The link's transport without pacing: a socket per datagram, connected, sent without waiting,
// its error read back. True when every call succeeded.
bool send_on_own_socket(const sockaddr_in &to, const std::string &datagram)
{
	plat::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
	int error = 0;
	socklen_t length = sizeof error;
	return fd.valid() &&
	       connect(fd.get(), reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0 &&
	       send(fd.get(), datagram.data(), datagram.size(), MSG_DONTWAIT) ==
	               static_cast<ssize_t>(datagram.size()) &&
	       getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

void report_rates(benchmark::State &state, double sent, double delivered)
{
	state.counters["datagrams_per_s"] = benchmark::Counter(sent, benchmark::Counter::kIsRate);
	state.counters["delivered_share"] = delivered / sent;
}

void BM_BareSocketPerDatagram(benchmark::State &state)
{
	const Image &img = image();
	auto sim = relay(state);
	if (!sim)
		return;
	sockaddr_in to{};
	to.sin_family = AF_INET;
	to.sin_port = htons(wifisim::kCommandPort);
	to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	double sent = 0;
	double delivered = 0;
	for (auto _ : state) {
		const size_t before = sim->received().size();
		const auto start = Clock::now();
		bool ok = true;
		for (const auto &datagram : img.datagrams)
			ok = send_on_own_socket(to, datagram) && ok;
		state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
		if (!zercam::bench::require(state, ok, "a send failed") ||
		    !zercam::bench::require(state, relay_drained(), "the relay did not drain"))
			break;
		sent += static_cast<double>(img.datagrams.size());
		delivered += static_cast<double>(sim->received().size() - before);
	}
	report_rates(state, sent, delivered);
}

void BM_UpgradeIntoWifisim(benchmark::State &state)
{
	const Image &img = image();
	auto sim = relay(state);
	if (!sim)
		return;
	double sent = 0;
	for (auto _ : state) {
		const size_t finished = sim->upgrades().size();
		const auto start = Clock::now();
		const int result = Qv_WifiUpgrade(img.path.c_str());
		state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
		if (!zercam::bench::require(state, result == 0, "Qv_WifiUpgrade failed") ||
		    !zercam::bench::require(state,
		                            sim->wait_for_upgrade(finished + 1, 60s).has_value(),
		                            "the relay never finished the upgrade") ||
		    !zercam::bench::require(state, sim->upgrade_image() == img.bytes,
		                            "the image arrived with a gap"))
			break;
		sent += static_cast<double>(img.datagrams.size());
	}
	report_rates(state, sent, sent);
	zercam::bench::compare_to(state, "BM_BareSocketPerDatagram/" +
	                                         std::to_string(state.range(0)) +
	                                         "/iterations:3/manual_time");
}

} // namespace

BENCHMARK(BM_BareSocketPerDatagram)
        ->Arg(0)
        ->Arg(1)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpgradeIntoWifisim)
        ->Arg(0)
        ->Arg(1)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
