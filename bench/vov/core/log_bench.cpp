// Cost of the log call: below the threshold (one comparison) and whole records into the kernel log
// device, each stated against a bare write(2) loop of the same record size.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>

#include "bench/support/baseline.h"
#include "platform/device.h"
#include "vov_log.h"

namespace {

constexpr char kMessage[] = "VOV_Sync_Client_RecvMsg(4) failed ret=-1\n";

// Takes records and forgets them, so a long run measures the log path, not a growing list.
class DiscardingLogDevice : public plat::SimDevice {
public:
	int open(int) override { return eventfd(0, EFD_CLOEXEC); }
	ssize_t write(int, const void *, size_t count) override
	{
		records.fetch_add(1, std::memory_order_relaxed);
		return static_cast<ssize_t>(count);
	}
	std::atomic<long> records{0};
};

int null_fd()
{
	static const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
	return fd;
}

void BM_BareWrite(benchmark::State &state)
{
	for (auto _ : state)
		benchmark::DoNotOptimize(write(null_fd(), kMessage, sizeof kMessage));
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareWrite)->Threads(1)->Threads(8)->UseRealTime();

void BM_LogBelowThreshold(benchmark::State &state)
{
	for (auto _ : state)
		benchmark::DoNotOptimize(vov_log_fun(VOV_LOG_VERBOSE, 0, VOV_LOG_OUT_LOGGER,
		                                     "Bench", __FILE__, __LINE__, __func__,
		                                     kMessage));
	zercam::bench::compare_to(state, "BM_BareWrite/real_time/threads:1");
}
BENCHMARK(BM_LogBelowThreshold);

void BM_LogRecordToKernelLog(benchmark::State &state)
{
	for (auto _ : state)
		vov_log_fun(VOV_LOG_ERROR, 0x38, VOV_LOG_OUT_LOGGER, "Bench", __FILE__, __LINE__,
		            __func__, "%s", kMessage);
	state.SetItemsProcessed(state.iterations());
	zercam::bench::compare_to(state, "BM_BareWrite/real_time/threads:" +
	                                         std::to_string(state.threads()));
}
BENCHMARK(BM_LogRecordToKernelLog)->Threads(1)->Threads(8)->UseRealTime();

// The device stands behind "/dev/log_main" before the first record opens it.
const bool kDeviceRegistered = [] {
	plat::register_device("/dev/log_main", std::make_shared<DiscardingLogDevice>());
	return true;
}();

} // namespace
