// Runs the benchmarks in repetitions and random interleaving, then states each one's median and
// minimum against the baseline it names, measured in the same run: a benchmark calls
// zercam::bench::compare_to(state, "BM_Baseline/...") and the summary prints
// "BM_X: median N.NNx, minimum N.NNx the CPU time of BM_Baseline" (below 1: faster than the
// baseline), one such line for each baseline when it names several. A one-thread kernel is stated
// by CPU time, which a loaded machine leaves nearly as it is; a benchmark with threads, a peer
// process or real time asked for is stated by real time, and so is its pair.
// Above the summary stand the host, the load before and after and the run's own calibration.
// Percentile counters (named "p" and digits, e.g. "p99_us") that a benchmark and its baseline both
// report are stated the same way, each on a line of its own below the benchmark's.
#include "bench/support/baseline.h"
#include "bench/support/calibration.h"
#include "bench/support/host_stamp.h"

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
// For runs that count instructions under an emulator, where the calibration would take minutes and
// measure the emulator.
constexpr const char *kNoCalibrationFlag = "--no-calibration";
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

// A run that kept to one thread and asked for no real time: its CPU time is its cost.
bool measured_by_cpu(const benchmark::BenchmarkReporter::Run &run)
{
	const std::string &clock = run.run_name.time_type;
	return run.threads == 1 && clock.find("real_time") == std::string::npos &&
	       clock.find("manual_time") == std::string::npos;
}

struct Times {
	std::vector<double> per_iteration;
	std::vector<double> cpu_per_iteration;
	bool by_cpu = true;
	// Each percentile counter's value in every repetition.
	std::map<std::string, std::vector<double>> percentiles;

	const std::vector<double> &times(bool cpu) const
	{
		return cpu ? cpu_per_iteration : per_iteration;
	}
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
			times.cpu_per_iteration.push_back(run.GetAdjustedCPUTime());
			times.by_cpu = times.by_cpu && measured_by_cpu(run);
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
		std::printf("\nAgainst the baselines of this run (per iteration, %s):\n",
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
		const Times &own = times_.at(name);
		const bool by_cpu =
		        own.by_cpu && measured != times_.end() && measured->second.by_cpu;
		if (measured == times_.end() || minimum_of(measured->second.times(by_cpu)) <= 0) {
			std::printf("  %-48s baseline %s not run\n", name.c_str(),
			            baseline.c_str());
			return;
		}
		const Times &theirs = measured->second;
		print_spread_ratio(2, name, own.times(by_cpu), theirs.times(by_cpu),
		                   std::string("the ") + (by_cpu ? "CPU" : "real") + " time of " +
		                           baseline);
		// A pair stated by real time still shows what the timing thread itself spent.
		if (!by_cpu && minimum_of(theirs.times(true)) > 0)
			print_spread_ratio(4, "CPU time of the timing thread", own.times(true),
			                   theirs.times(true), "the baseline's");
		for (const auto &[counter, values] : own.percentiles) {
			auto their_values = theirs.percentiles.find(counter);
			if (their_values != theirs.percentiles.end() &&
			    minimum_of(their_values->second) > 0)
				print_spread_ratio(4, counter, values, their_values->second,
				                   "the baseline's");
		}
	}

	// "LABEL median N.NNNx, minimum N.NNNx OF", indented by INDENT, the ratios in one column.
	static void print_spread_ratio(int indent, const std::string &label,
	                               const std::vector<double> &ours,
	                               const std::vector<double> &theirs, const std::string &of)
	{
		constexpr int kRatioColumn = 50;
		std::printf("%*s%-*s median %8.3fx, minimum %8.3fx %s\n", indent, "",
		            kRatioColumn - indent, label.c_str(),
		            median_of(ours) / median_of(theirs),
		            minimum_of(ours) / minimum_of(theirs), of.c_str());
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

// Takes FLAG out of the arguments; whether it was there.
bool take_flag(int &argc, char **argv, const char *flag)
{
	for (int i = 1; i < argc; i++) {
		if (std::strcmp(argv[i], flag) != 0)
			continue;
		std::copy(argv + i + 1, argv + argc + 1, argv + i);
		argc--;
		return true;
	}
	return false;
}

void print_calibration_unless(bool skipped, const Host &host)
{
	if (skipped)
		std::printf("calibration: not measured (%s)\n", kNoCalibrationFlag);
	else
		print_calibration(measure_calibration(host.l2_bytes));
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
	const bool no_calibration =
	        zercam::bench::take_flag(argc, argv, zercam::bench::kNoCalibrationFlag);
	const zercam::bench::Host host = zercam::bench::read_host();
	const double load_before = zercam::bench::read_load();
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
	zercam::bench::print_stamp(host, load_before, zercam::bench::read_load(),
	                           zercam::bench::pinned_cpu());
	zercam::bench::print_calibration_unless(no_calibration, host);
	reporter.PrintRatios();
	benchmark::Shutdown();
	return reporter.failed() ? 1 : 0;
}
