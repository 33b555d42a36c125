// Runs the benchmarks and then states each one against the baseline it names, measured in the same
// run: a benchmark calls zercam::bench::compare_to(state, "BM_Baseline/...") and the summary
// prints "BM_X: N.NNx the time of BM_Baseline" (below 1: faster than the baseline).
#include "bench/support/baseline.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zercam::bench {

namespace {

constexpr const char *kBaselinePrefix = "baseline:";

class BaselineReporter : public benchmark::ConsoleReporter {
public:
	void ReportRuns(const std::vector<Run> &runs) override
	{
		for (const auto &run : runs) {
			if (run.run_type != Run::RT_Iteration || run.error_occurred)
				continue;
			std::string name = run.benchmark_name();
			time_per_iteration_[name] = run.GetAdjustedRealTime();
			if (run.report_label.rfind(kBaselinePrefix, 0) == 0)
				baseline_of_[name] = run.report_label.substr(
				        std::string(kBaselinePrefix).size());
		}
		ConsoleReporter::ReportRuns(runs);
	}

	void PrintRatios() const
	{
		if (baseline_of_.empty())
			return;
		std::printf("\nAgainst the baselines of this run (time per iteration):\n");
		for (const auto &[name, baseline] : baseline_of_) {
			auto measured = time_per_iteration_.find(baseline);
			if (measured == time_per_iteration_.end() || measured->second <= 0) {
				std::printf("  %-48s baseline %s not run\n", name.c_str(),
				            baseline.c_str());
				continue;
			}
			std::printf("  %-48s %8.3fx the time of %s\n", name.c_str(),
			            time_per_iteration_.at(name) / measured->second,
			            baseline.c_str());
		}
	}

private:
	std::map<std::string, double> time_per_iteration_;
	std::map<std::string, std::string> baseline_of_;
};

} // namespace

void compare_to(benchmark::State &state, const std::string &baseline)
{
	state.SetLabel(kBaselinePrefix + baseline);
}

} // namespace zercam::bench

int main(int argc, char **argv)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	zercam::bench::BaselineReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.PrintRatios();
	benchmark::Shutdown();
	return 0;
}
