#include "tests/support/alloc_failure_walk.h"

#include <cinttypes>
#include <cstdio>

#include <gtest/gtest.h>

#include "tests/support/alloc_failure.h"
#include "tests/support/child_deadline.h"

namespace zercam::test {

namespace {

// The count of one run of SCENARIO. The process-long objects a first run makes exist by then, in
// this process and in each child alike, so the count is the same in both.
uint64_t allocations_of(const AllocationScenario &scenario)
{
	if (scenario.run() != ScenarioEnd::completed)
		return 0;
	watch_allocations(0);
	const ScenarioEnd end = scenario.run();
	const uint64_t count = end_allocation_watch().count;
	return end == ScenarioEnd::completed ? count : 0;
}

bool one_shortage(const AllocationScenario &scenario, uint64_t fail_at)
{
	watch_allocations(fail_at);
	const ScenarioEnd end = scenario.run();
	const AllocationsWatched watched = end_allocation_watch();
	if (!holds(end != ScenarioEnd::broken, "a call answered the shortage wrongly"))
		return false;
	if (!holds(end == ScenarioEnd::completed || watched.failed,
	           "a call failed with no allocation failed"))
		return false;
	return holds(scenario.run() == ScenarioEnd::completed, "the run after the shortage failed");
}

} // namespace

ScenarioEnd scenario_end(int result, int failure)
{
	if (result == 0)
		return ScenarioEnd::completed;
	if (result == failure)
		return ScenarioEnd::refused;
	std::fprintf(stderr, "a call returned %d\n", result);
	return ScenarioEnd::broken;
}

void walk_allocation_failures(const AllocationScenario &scenario)
{
	const uint64_t count = allocations_of(scenario);
	ASSERT_GT(count, 0u) << "the scenario fails with no shortage";
	const uint64_t stride = (count + kMostTries - 1) / kMostTries;
	std::printf("%" PRIu64 " allocations, every %" PRIu64 " failed in turn\n", count, stride);
	// Or each child, which leaves through exit, prints it again.
	std::fflush(stdout);
	for (uint64_t fail_at = 1; fail_at <= count; fail_at += stride) {
		SCOPED_TRACE(testing::Message() << "allocation " << fail_at << " of " << count);
		expect_child_succeeds_within(scenario.deadline,
		                             [&] { return one_shortage(scenario, fail_at); });
	}
}

} // namespace zercam::test
