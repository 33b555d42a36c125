/*
 * Collects the processor's description from /proc/cpuinfo, sysconf and the affinity mask, reads
 * the load from /proc/loadavg, and prints both. The program's main calls read_host before it pins
 * itself, so the allowed count is the one from before --pin takes effect, and it calls read_load
 * once on each side of the benchmarks.
 */
#include "bench/support/host_stamp.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace zercam::bench {

namespace {

// The value after "KEY<spaces>: " on the first line of /proc/cpuinfo that starts with KEY.
std::string cpuinfo_field(const std::string &key)
{
	std::ifstream cpuinfo("/proc/cpuinfo");
	for (std::string line; std::getline(cpuinfo, line);) {
		if (line.rfind(key, 0) != 0)
			continue;
		size_t colon = line.find(':');
		if (colon == std::string::npos)
			continue;
		// A line "model name : X" yields "X"; a key with nothing but blanks after its colon yields
		// an empty string.
		size_t start = line.find_first_not_of(" \t", colon + 1);
		return start == std::string::npos ? std::string() : line.substr(start);
	}
	return {};
}

} // namespace

Host read_host()
{
	Host host;
	host.model = cpuinfo_field("model name");
	if (host.model.empty())
		host.model = "unknown model";
	// Without a "cpu MHz" line atof gets an empty string and returns 0.
	host.mhz = std::atof(cpuinfo_field("cpu MHz").c_str());
	// From the processor's own identification, which a virtual machine's sysfs may not show.
	host.l2_bytes = sysconf(_SC_LEVEL2_CACHE_SIZE);
	host.cpus_online = sysconf(_SC_NPROCESSORS_ONLN);
	cpu_set_t allowed;
	if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
		host.cpus_allowed = CPU_COUNT(&allowed);
	return host;
}

double read_load()
{
	double load = -1;
	if (FILE *file = std::fopen("/proc/loadavg", "re")) {
		if (std::fscanf(file, "%lf", &load) != 1)
			load = -1;
		std::fclose(file);
	}
	return load;
}

void print_stamp(const Host &host, double load_before, double load_after, int pinned_cpu)
{
	// Integer division prints an L2 size of -1, sysconf's failure value, as 0 KiB.
	std::printf("\nhost: %s, %.0f MHz, L2 %lld KiB per core, %ld CPUs online (%d allowed)",
	            host.model.c_str(), host.mhz, static_cast<long long>(host.l2_bytes / 1024),
	            host.cpus_online, host.cpus_allowed);
	if (pinned_cpu >= 0)
		std::printf(", pinned to CPU %d", pinned_cpu);
	std::printf("\nload: %.2f before, %.2f after (1-minute average)\n", load_before,
	            load_after);
}

} // namespace zercam::bench
