// Runs the benchmarks in repetitions and random interleaving, then states each one's median and
// minimum against the baseline it names, measured in the same run: a benchmark calls
// zercam::bench::compare_to(state, "BM_Baseline/...") and the summary prints
// "BM_X: median N.NNx, minimum N.NNx the time of BM_Baseline" (below 1: faster than the baseline),
// one such line for each baseline when it names several.
// Percentile counters (named "p" and digits, e.g. "p99_us") that a benchmark and its baseline both
// report are stated the same way, each on a line of its own below the benchmark's.
#include "bench/support/baseline.h"

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace zercam::bench {

namespace {

constexpr const char *kBaselinePrefix = "baseline:";
// Benchmark names hold no spaces, so the label lists several baselines apart by one.
constexpr char kBaselineSeparator = ' ';
constexpr const char *kPinFlag = "--pin=";
int run_cpu = -1;

double median_of(std::vector<double> values)
{
	std::sort(values.begin(), values.end());
	size_t mid = values.size() / 2;
	return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double minimum_of(const std::vector<double> &values)
{
	return *std::min_element(values.begin(), values.end());
}

// "p50_us", "p99": a percentile, which is compared with the baseline's like the time.
std::vector<std::string> split_baselines(const std::string &names)
{
	std::vector<std::string> baselines;
	size_t start = 0;
	for (size_t end; (end = names.find(kBaselineSeparator, start)) != std::string::npos;
	     start = end + 1)
		baselines.push_back(names.substr(start, end - start));
	baselines.push_back(names.substr(start));
	return baselines;
}

bool is_percentile(const std::string &counter)
{
	return counter.size() > 1 && counter[0] == 'p' &&
	       std::isdigit(static_cast<unsigned char>(counter[1]));
}

struct Times {
	std::vector<double> per_iteration;
	// Each percentile counter's value in every repetition.
	std::map<std::string, std::vector<double>> percentiles;

	double median() const { return median_of(per_iteration); }
	double minimum() const { return minimum_of(per_iteration); }
};

class BaselineReporter : public benchmark::ConsoleReporter {
public:
	void ReportRuns(const std::vector<Run> &runs) override
	{
		for (const auto &run : runs) {
			if (run.run_type != Run::RT_Iteration)
				continue;
			std::string name = run.benchmark_name();
			if (run.error_occurred) {
				failed_ = true;
				continue;
			}
			Times &times = times_[name];
			times.per_iteration.push_back(run.GetAdjustedRealTime());
			for (const auto &[counter, value] : run.counters)
				if (is_percentile(counter))
					times.percentiles[counter].push_back(value.value);
			if (run.report_label.rfind(kBaselinePrefix, 0) == 0)
				baselines_of_[name] = split_baselines(run.report_label.substr(
				        std::string(kBaselinePrefix).size()));
		}
		ConsoleReporter::ReportRuns(runs);
	}

	void PrintRatios() const
	{
		if (baselines_of_.empty())
			return;
		std::printf("\nAgainst the baselines of this run (real time per iteration, %s):\n",
		            run_cpu >= 0 ? "pinned" : "not pinned");
		for (const auto &[name, baselines] : baselines_of_)
			for (const std::string &baseline : baselines)
				print_ratio(name, baseline);
	}

	bool failed() const { return failed_; }

private:
	void print_ratio(const std::string &name, const std::string &baseline) const
	{
		auto measured = times_.find(baseline);
		if (measured == times_.end() || measured->second.minimum() <= 0) {
			std::printf("  %-48s baseline %s not run\n", name.c_str(),
			            baseline.c_str());
			return;
		}
		const Times &own = times_.at(name);
		std::printf("  %-48s median %8.3fx, minimum %8.3fx the time of %s\n", name.c_str(),
		            own.median() / measured->second.median(),
		            own.minimum() / measured->second.minimum(), baseline.c_str());
		for (const auto &[counter, values] : own.percentiles) {
			auto theirs = measured->second.percentiles.find(counter);
			if (theirs == measured->second.percentiles.end() ||
			    minimum_of(theirs->second) <= 0)
				continue;
			std::printf("    %-46s median %8.3fx, minimum %8.3fx the baseline's\n",
			            counter.c_str(), median_of(values) / median_of(theirs->second),
			            minimum_of(values) / minimum_of(theirs->second));
		}
	}

	std::map<std::string, Times> times_;
	std::map<std::string, std::vector<std::string>> baselines_of_;
	bool failed_ = false;
};

bool has_flag(int argc, char **argv, const char *prefix)
{
	for (int i = 1; i < argc; i++)
		if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0)
			return true;
	return false;
}

// Takes --pin=CPU out of the arguments; false on a malformed value.
bool take_pin_flag(int &argc, char **argv)
{
	for (int i = 1; i < argc; i++) {
		if (std::strncmp(argv[i], kPinFlag, std::strlen(kPinFlag)) != 0)
			continue;
		char *end = nullptr;
		long cpu = std::strtol(argv[i] + std::strlen(kPinFlag), &end, 10);
		if (*end || cpu < 0 || cpu >= CPU_SETSIZE)
			return false;
		run_cpu = static_cast<int>(cpu);
		std::copy(argv + i + 1, argv + argc + 1, argv + i);
		argc--;
		return true;
	}
	return true;
}

} // namespace

void compare_to(benchmark::State &state, const std::string &baseline)
{
	compare_to(state, std::vector<std::string>{baseline});
}

void compare_to(benchmark::State &state, const std::vector<std::string> &baselines)
{
	std::string label = kBaselinePrefix;
	for (size_t i = 0; i < baselines.size(); i++)
		label += (i ? std::string(1, kBaselineSeparator) : std::string()) + baselines[i];
	state.SetLabel(label);
}

bool require(benchmark::State &state, bool ok, const char *what)
{
	if (!ok)
		state.SkipWithError(what);
	return ok;
}

int pinned_cpu()
{
	return run_cpu;
}

void pin_to_run_cpu()
{
	if (run_cpu < 0)
		return;
	cpu_set_t set;
	CPU_ZERO(&set);
	CPU_SET(run_cpu, &set);
	sched_setaffinity(0, sizeof set, &set);
}

} // namespace zercam::bench

int main(int argc, char **argv)
{
	if (!zercam::bench::take_pin_flag(argc, argv)) {
		std::fprintf(stderr, "--pin takes a CPU number\n");
		return 1;
	}
	zercam::bench::pin_to_run_cpu();
	std::vector<char *> args(argv, argv + argc);
	std::string repetitions = "--benchmark_repetitions=5";
	std::string interleaving = "--benchmark_enable_random_interleaving=true";
	if (!zercam::bench::has_flag(argc, argv, "--benchmark_repetitions"))
		args.push_back(repetitions.data());
	if (!zercam::bench::has_flag(argc, argv, "--benchmark_enable_random_interleaving"))
		args.push_back(interleaving.data());
	int arg_count = static_cast<int>(args.size());
	args.push_back(nullptr);
	benchmark::Initialize(&arg_count, args.data());
	if (benchmark::ReportUnrecognizedArguments(arg_count, args.data()))
		return 1;
	zercam::bench::BaselineReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.PrintRatios();
	benchmark::Shutdown();
	return reporter.failed() ? 1 : 0;
}
