// What every benchmark program shares: the baseline a benchmark is stated against in the run's
// closing summary, a check of every timed call's result, and the CPU the run is pinned to.
//
// Method: each benchmark runs in several repetitions (5 unless --benchmark_repetitions says
// otherwise) in random interleaving with the others of the program, so a slow phase of the machine
// does not land on one benchmark only; the summary states each benchmark's median and minimum
// against its baseline's. --pin=CPU pins the program (and, through pinned_cpu(), any peer process
// it starts) to one CPU. Above the summary the program prints the host, the load before and after,
// and a calibration it measures itself (--no-calibration leaves it out, for runs under an
// instruction counter).
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace zercam::bench {

// BASELINE is the full name of another benchmark of the same run, e.g. "BM_BareWrite/threads:8".
void compare_to(benchmark::State &state, const std::string &baseline);
// Several baselines, each stated on a line of its own in the summary, in this order.
void compare_to(benchmark::State &state, const std::vector<std::string> &baselines);

// Stops the benchmark with an error naming WHAT when OK is false; returns OK, so a timed loop
// reads `if (!require(state, call() == 0, "call")) break;`.
bool require(benchmark::State &state, bool ok, const char *what);

// The CPU given by --pin, or -1 when the run is not pinned.
int pinned_cpu();
// Pins the calling process (a peer started by a benchmark) to the run's CPU; no-op when unpinned.
void pin_to_run_cpu();

} // namespace zercam::bench
