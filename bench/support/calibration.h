// What this host does with the work the benchmarks are stated against, measured by the run itself
// just before its summary: memcpy in L2 and in DRAM, one cheap system call, and a System V message
// ping-pong between two processes. Another host's figures are read against these, not against
// another host's absolute times.
#pragma once

#include <cstdint>

namespace zercam::bench {

// A measurement's best and median of its repetitions.
struct Spread {
	double best = 0;
	double median = 0;
};

struct Calibration {
	int64_t l2_copy_bytes = 0;
	int64_t dram_copy_bytes = 0;
	Spread l2_copy_gbps;   // CPU time
	Spread dram_copy_gbps; // CPU time
	Spread syscall_ns;     // CPU time of one getppid(2)
	Spread ping_pong_us;   // wall time of one round trip; both 0 when it could not run
};

// L2_BYTES: one core's L2, which the copy in cache is sized from. The ping-pong's peer runs on
// the run's CPU when the run is pinned (pin_to_run_cpu).
Calibration measure_calibration(int64_t l2_bytes);

void print_calibration(const Calibration &calibration);

} // namespace zercam::bench
