// Upgrade throughput of a 4 MiB image into the relay stand-in, against the same datagrams sent by
// a bare loop on one socket in the same run: the price of the pacing that keeps every frame.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/unique_fd.h"
#include "qv_wifi.h"
#include "tools/wifisim/ports.h"
#include "tools/wifisim/wifisim.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr size_t kImageSize = 4 << 20;

std::string random_image()
{
	std::mt19937 generator(4);
	std::string image(kImageSize, '\0');
	for (char &byte : image)
		byte = static_cast<char>(generator() & 0xff);
	return image;
}

// The datagrams an upgrade of IMAGE consists of.
std::vector<std::string> upgrade_datagrams(const std::string &image)
{
	std::vector<std::string> datagrams = {"cmd_upg||start_upg||"};
	for (size_t offset = 0; offset < image.size(); offset += 200)
		datagrams.push_back("cmd_upg||" + image.substr(offset, 200) + "||");
	datagrams.push_back("cmd_upg||end_upg||");
	return datagrams;
}

double send_with_bare_loop(const std::vector<std::string> &datagrams)
{
	plat::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
	sockaddr_in relay{};
	relay.sin_family = AF_INET;
	relay.sin_port = htons(wifisim::kCommandPort);
	relay.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
	const auto start = Clock::now();
	for (const auto &datagram : datagrams)
		sendto(fd.get(), datagram.data(), datagram.size(), 0,
		       reinterpret_cast<const sockaddr *>(&relay), sizeof relay);
	return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_UpgradeIntoWifisim(benchmark::State &state)
{
	const std::string image = random_image();
	const std::string path =
	        std::filesystem::temp_directory_path() / ("wifi-bench-" + std::to_string(getpid()));
	std::ofstream(path, std::ios::binary | std::ios::trunc) << image;
	const auto datagrams = upgrade_datagrams(image);

	wifisim::WifiSim sim;
	if (!sim.start()) {
		state.SkipWithError("port 8822 is taken");
		return;
	}
	size_t upgrades = 0;
	double upgrade_seconds = 0;
	double bare_seconds = 0;
	bool complete = true;
	for (auto _ : state) {
		const auto start = Clock::now();
		Qv_WifiUpgrade(path.c_str());
		const double took = std::chrono::duration<double>(Clock::now() - start).count();
		state.SetIterationTime(took);
		upgrade_seconds += took;
		auto report = sim.wait_for_upgrade(++upgrades, 60s);
		complete = complete && report && report->bytes == image.size();

		bare_seconds += send_with_bare_loop(datagrams);
		report = sim.wait_for_upgrade(++upgrades, 60s);
		complete = complete && report;
	}
	std::filesystem::remove(path);
	if (!complete)
		state.SkipWithError("an upgrade did not arrive whole");
	state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * image.size()));
	state.counters["bare_loop_MiB_per_s"] =
	        static_cast<double>(state.iterations()) * kImageSize / (1 << 20) / bare_seconds;
	state.counters["upgrade_over_bare_loop"] = upgrade_seconds / bare_seconds;
}

} // namespace

BENCHMARK(BM_UpgradeIntoWifisim)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);
