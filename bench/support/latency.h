// A benchmark's latency samples, one a frame, stated as the percentile counters the closing
// summary compares with its baseline's.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace zercam::bench {

using Latencies = std::vector<std::chrono::steady_clock::duration>;

// The P-th percentile of SAMPLES in microseconds, 0 when there are none; reorders SAMPLES.
double percentile_us(Latencies &samples, int p);

// Sets the counters PREFIX "p50_us" and PREFIX "p99_us" (e.g. "ch0_p50_us") from SAMPLES.
void report_percentiles(benchmark::State &state, Latencies &samples,
                        const std::string &prefix = "");

} // namespace zercam::bench
