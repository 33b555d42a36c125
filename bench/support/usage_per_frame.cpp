/*
 * Takes a getrusage snapshot at construction and, on report, divides the growth since then by the
 * frame count to set the counters.
 */
#include "bench/support/usage_per_frame.h"

#include <algorithm>

namespace zercam::bench {

namespace {

rusage usage_of(int who)
{
	rusage usage{};
	getrusage(who, &usage);
	return usage;
}

} // namespace

UsagePerFrame::UsagePerFrame(int who) : who_(who), start_(usage_of(who)) {}

void UsagePerFrame::report(benchmark::State &state, int64_t frames) const
{
	// One snapshot serves all three counters, so they cover the same interval.
	const rusage now = usage_of(who_);
	const int64_t faults =
	        (now.ru_minflt - start_.ru_minflt) + (now.ru_majflt - start_.ru_majflt);
	const int64_t waits = now.ru_nvcsw - start_.ru_nvcsw;
	const int64_t preemptions = now.ru_nivcsw - start_.ru_nivcsw;
	// Zero frames count as one, which avoids dividing by zero; 30 faults over 120 frames give
	// 0.25.
	const double per_frame = 1.0 / static_cast<double>(std::max<int64_t>(frames, 1));
	state.counters["faults_per_frame"] = static_cast<double>(faults) * per_frame;
	state.counters["switches_per_frame"] = static_cast<double>(waits) * per_frame;
	state.counters["preempted_per_frame"] = static_cast<double>(preemptions) * per_frame;
}

} // namespace zercam::bench
