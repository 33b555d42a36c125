/*
 * Selects percentiles from latency samples in place and publishes them as benchmark counters in
 * microseconds.
 */
#include "bench/support/latency.h"

#include <algorithm>

namespace zercam::bench {

double percentile_us(Latencies &samples, int p)
{
	if (samples.empty())
		return 0;
	// 200 samples at p 99 give index 198; p must stay below 100 so that this points at a sample.
	auto at = samples.begin() + long(samples.size() * size_t(p) / 100);
	std::nth_element(samples.begin(), at, samples.end());
	return std::chrono::duration<double, std::micro>(*at).count();
}

void report_percentiles(benchmark::State &state, Latencies &samples, const std::string &prefix)
{
	state.counters[prefix + "p50_us"] = percentile_us(samples, 50);
	state.counters[prefix + "p99_us"] = percentile_us(samples, 99);
}

} // namespace zercam::bench
