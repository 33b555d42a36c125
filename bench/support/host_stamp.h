// The host a run measured on and how busy it was: the stamp printed above every summary, so a
// figure is read together with the machine that made it.
#pragma once

#include <cstdint>
#include <string>

namespace zercam::bench {

struct Host {
	std::string model; // as /proc/cpuinfo (and lscpu) name it
	double mhz = 0;
	int64_t l2_bytes = 0; // one core's L2
	long cpus_online = 0;
	int cpus_allowed = 0; // what this process may run on
};

Host read_host();

// The 1-minute load average, -1 when it cannot be read.
double read_load();

// "host: MODEL, MHZ MHz, L2 N KiB per core, N CPUs online (N allowed)[, pinned to CPU N]" and
// "load: B before, A after (1-minute average)".
void print_stamp(const Host &host, double load_before, double load_after, int pinned_cpu);

} // namespace zercam::bench
