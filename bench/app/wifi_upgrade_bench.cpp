// Upgrade throughput of a 4 MiB image into the relay stand-in, against the same datagrams sent by
// a bare loop on one socket in the same run: the price of the pacing that keeps every frame.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/support/baseline.h"
#include "platform/unique_fd.h"
#include "qv_wifi.h"
#include "tools/wifisim/ports.h"
#include "tools/wifisim/wifisim.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr size_t kImageSize = 4 << 20;

// One relay and one image file for the whole run.
struct UpgradeBench {
	UpgradeBench()
	{
		std::mt19937 generator(4);
		image.resize(kImageSize);
		for (char &byte : image)
			byte = static_cast<char>(generator() & 0xff);
		std::ofstream(path, std::ios::binary | std::ios::trunc) << image;
		datagrams.push_back("cmd_upg||start_upg||");
		for (size_t offset = 0; offset < image.size(); offset += 200)
			datagrams.push_back("cmd_upg||" + image.substr(offset, 200) + "||");
		datagrams.push_back("cmd_upg||end_upg||");
		started = sim.start();
	}
	~UpgradeBench() { std::filesystem::remove(path); }

	// Waits until the relay has rebuilt the next upgrade; true when it arrived whole.
	bool arrived_whole()
	{
		const auto report = sim.wait_for_upgrade(++upgrades, 120s);
		return report && report->bytes == image.size();
	}

	std::string image;
	std::string path = std::filesystem::temp_directory_path() /
	                   ("wifi-upgrade-bench-" + std::to_string(getpid()));
	std::vector<std::string> datagrams;
	wifisim::WifiSim sim;
	bool started = false;
	size_t upgrades = 0;
};

UpgradeBench &bench()
{
	static UpgradeBench instance;
	return instance;
}

double seconds_since(Clock::time_point start)
{
	return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_BareSendLoop(benchmark::State &state)
{
	UpgradeBench &b = bench();
	plat::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
	sockaddr_in relay{};
	relay.sin_family = AF_INET;
	relay.sin_port = htons(wifisim::kCommandPort);
	relay.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	for (auto _ : state) {
		const auto start = Clock::now();
		for (const auto &datagram : b.datagrams)
			sendto(fd.get(), datagram.data(), datagram.size(), 0,
			       reinterpret_cast<const sockaddr *>(&relay), sizeof relay);
		state.SetIterationTime(seconds_since(start));
		// The relay's large buffer keeps them all; its report only marks the end.
		b.arrived_whole();
	}
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageSize));
}

void BM_UpgradeIntoWifisim(benchmark::State &state)
{
	UpgradeBench &b = bench();
	if (!b.started) {
		state.SkipWithError("port 8822 is taken");
		return;
	}
	bool whole = true;
	for (auto _ : state) {
		const auto start = Clock::now();
		Qv_WifiUpgrade(b.path.c_str());
		state.SetIterationTime(seconds_since(start));
		whole = b.arrived_whole() && whole;
	}
	if (!whole)
		state.SkipWithError("an upgrade did not arrive whole");
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kImageSize));
	zercam::bench::compare_to(state, "BM_BareSendLoop/iterations:3/manual_time");
}

} // namespace

BENCHMARK(BM_BareSendLoop)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpgradeIntoWifisim)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
