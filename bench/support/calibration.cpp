#include "bench/support/calibration.h"

#include <benchmark/benchmark.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "bench/support/baseline.h"

namespace zercam::bench {

namespace {

constexpr int kRepetitions = 5;
// Far past any last-level cache a camera's or a build host's core sees, so every byte comes from
// DRAM; 256 MiB in the two buffers.
constexpr int64_t kDramCopyBytes = int64_t{128} << 20;
// Per repetition: enough bytes that a repetition takes milliseconds at any speed a host has.
constexpr int64_t kCopiedPerRepetition = int64_t{512} << 20;
constexpr int kSyscallsPerRepetition = 200000;
constexpr int kRoundTripsPerRepetition = 5000;
constexpr long kPing = 1;
constexpr long kPong = 2;

double seconds(clockid_t clock)
{
	timespec now{};
	clock_gettime(clock, &now);
	return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The spread of KRepetitions runs of WORK, each turned into a figure by TO_FIGURE(seconds).
template <typename Work, typename ToFigure>
Spread spread_of(clockid_t clock, Work work, ToFigure to_figure, bool higher_is_better)
{
	std::vector<double> figures;
	for (int i = 0; i < kRepetitions; i++) {
		double start = seconds(clock);
		work();
		figures.push_back(to_figure(seconds(clock) - start));
	}
	std::sort(figures.begin(), figures.end());
	return {higher_is_better ? figures.back() : figures.front(), figures[kRepetitions / 2]};
}

Spread copy_gbps(int64_t bytes)
{
	std::vector<unsigned char> from(static_cast<size_t>(bytes), 1);
	std::vector<unsigned char> to(static_cast<size_t>(bytes), 0);
	const int64_t copies = std::max<int64_t>(1, kCopiedPerRepetition / bytes);
	return spread_of(
	        CLOCK_THREAD_CPUTIME_ID,
	        [&] {
		        for (int64_t i = 0; i < copies; i++) {
			        std::memcpy(to.data(), from.data(), to.size());
			        benchmark::DoNotOptimize(to.data());
			        benchmark::ClobberMemory();
		        }
	        },
	        [&](double s) { return static_cast<double>(copies * bytes) / s * 1e-9; }, true);
}

Spread syscall_ns()
{
	return spread_of(
	        CLOCK_THREAD_CPUTIME_ID,
	        [] {
		        // The raw call: a library may answer getppid from a cache.
		        for (int i = 0; i < kSyscallsPerRepetition; i++)
			        benchmark::DoNotOptimize(syscall(SYS_getppid));
	        },
	        [](double s) { return s / kSyscallsPerRepetition * 1e9; }, false);
}

struct Message {
	long type;
	char byte;
};

// A peer that answers every ping with a pong until the queue goes away.
[[noreturn]] void answer_pings(int queue)
{
	pin_to_run_cpu();
	Message message{};
	while (msgrcv(queue, &message, sizeof message.byte, kPing, 0) >= 0) {
		message.type = kPong;
		if (msgsnd(queue, &message, sizeof message.byte, 0) != 0)
			break;
	}
	_exit(0);
}

bool ping_pong(int queue, int round_trips)
{
	Message message{};
	for (int i = 0; i < round_trips; i++) {
		message.type = kPing;
		if (msgsnd(queue, &message, sizeof message.byte, 0) != 0 ||
		    msgrcv(queue, &message, sizeof message.byte, kPong, 0) < 0)
			return false;
	}
	return true;
}

Spread ping_pong_us()
{
	int queue = msgget(IPC_PRIVATE, 0600 | IPC_CREAT);
	if (queue < 0)
		return {};
	pid_t peer = fork();
	if (peer == 0)
		answer_pings(queue);
	bool answered = peer > 0;
	Spread spread;
	if (answered)
		spread = spread_of(
		        CLOCK_MONOTONIC,
		        [&] { answered = answered && ping_pong(queue, kRoundTripsPerRepetition); },
		        [](double s) { return s / kRoundTripsPerRepetition * 1e6; }, false);
	msgctl(queue, IPC_RMID, nullptr);
	if (peer > 0)
		waitpid(peer, nullptr, 0);
	return answered ? spread : Spread{};
}

} // namespace

Calibration measure_calibration(int64_t l2_bytes)
{
	Calibration calibration;
	// Source and destination together fill half the L2, so both stay in it between copies.
	calibration.l2_copy_bytes = std::max<int64_t>(l2_bytes, 64 * 1024) / 4;
	calibration.dram_copy_bytes = kDramCopyBytes;
	calibration.l2_copy_gbps = copy_gbps(calibration.l2_copy_bytes);
	calibration.dram_copy_gbps = copy_gbps(calibration.dram_copy_bytes);
	calibration.syscall_ns = syscall_ns();
	calibration.ping_pong_us = ping_pong_us();
	return calibration;
}

void print_calibration(const Calibration &c)
{
	std::printf("calibration (best | median of %d; CPU time, the ping-pong's wall time): "
	            "memcpy %lld KiB %.1f | %.1f GB/s, %lld MiB %.1f | %.1f GB/s; "
	            "getppid %.0f | %.0f ns; ",
	            kRepetitions, static_cast<long long>(c.l2_copy_bytes >> 10),
	            c.l2_copy_gbps.best, c.l2_copy_gbps.median,
	            static_cast<long long>(c.dram_copy_bytes >> 20), c.dram_copy_gbps.best,
	            c.dram_copy_gbps.median, c.syscall_ns.best, c.syscall_ns.median);
	if (c.ping_pong_us.best > 0)
		std::printf("SysV ping-pong %.1f | %.1f us a round trip\n", c.ping_pong_us.best,
		            c.ping_pong_us.median);
	else
		std::printf("SysV ping-pong could not run\n");
}

} // namespace zercam::bench
