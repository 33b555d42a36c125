// Names the baseline a benchmark is stated against in the run's closing summary.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

namespace zercam::bench {

// BASELINE is the full name of another benchmark of the same run, e.g. "BM_BareWrite/threads:8".
void compare_to(benchmark::State &state, const std::string &baseline);

} // namespace zercam::bench
