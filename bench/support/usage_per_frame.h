// Page faults and context switches per frame, from getrusage: the counters that say whether a
// frame's path touches new memory or wakes more threads than its hand-overs need, on any host and
// under any load (counts, not times).
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>

namespace zercam::bench {

class UsagePerFrame {
public:
	// WHO: RUSAGE_THREAD for a loop on the benchmark's own thread, RUSAGE_SELF for a path
	// through threads of this process (a peer process's own counts are not in it).
	explicit UsagePerFrame(int who);

	// Sets "faults_per_frame" (minor and major), "switches_per_frame" (the voluntary ones: a
	// thread that blocked, the wake-ups a path costs) and "preempted_per_frame" (the
	// involuntary ones, which the machine's load makes) over what happened since construction.
	void report(benchmark::State &state, int64_t frames) const;

private:
	int who_;
	rusage start_{};
};

} // namespace zercam::bench
