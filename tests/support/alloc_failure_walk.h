// A scenario of C calls run again and again with one allocation failed, each time another: every
// try ends in a child of its own with a deadline, so a shortage that ends the process (an exception
// crossing a C entry, an assertion) or hangs it fails that try alone.
#pragma once

#include <chrono>
#include <functional>

namespace zercam::test {

enum class ScenarioEnd {
	completed, // every call succeeded
	refused,   // a call returned its failure value, and what the scenario had started is undone
	broken,    // a call returned something else (the scenario said what on standard error)
};

// The end of a scenario whose calls returned RESULT, the first that is not 0 (0 when none):
// refused when that is FAILURE, the calls' failure value.
ScenarioEnd scenario_end(int result, int failure);

struct AllocationScenario {
	std::function<ScenarioEnd()> run;
	std::chrono::seconds deadline;
};

// Runs SCENARIO once to count the allocations of its calling thread, then, in a child for each N,
// fails the N-th: the run ends refused (or completed, when the code had a way around the shortage)
// and a second run completes. Under an emulator a walk of thousands would take too long: N then
// strides over the range, kMostTries tries at most.
void walk_allocation_failures(const AllocationScenario &scenario);

inline constexpr unsigned kMostTries = 100;

} // namespace zercam::test
