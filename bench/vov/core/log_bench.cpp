// Cost of the log call: below the threshold (one comparison), and a whole record into the kernel
// log. A record is stated against the least it can cost: the same text formatted once and written
// as the same three pieces with one writev(2), which is what the record path ends in too.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "bench/support/baseline.h"
#include "platform/device.h"
#include "vov_log.h"

namespace {

constexpr char kMessage[] = "VOV_Sync_Client_RecvMsg(4) failed ret=-1\n";
constexpr char kTag[] = "Bench";
constexpr char kFunction[] = "fetch_frame";
constexpr int kLine = 42;
// File, line and function before the text, as the media core's own records carry them.
constexpr uint32_t kPositionOptions = VOV_LOG_OPT_FILE | VOV_LOG_OPT_LINE | VOV_LOG_OPT_FUNC;

int null_fd()
{
	static const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
	return fd;
}

// Records the calling thread has handed to the device.
thread_local long records_of_thread = 0;

// Passes each record to /dev/null with one writev(2), as the kernel's device takes it with one
// system call, and counts it for the writing thread; a long run keeps no records, so it measures
// the log path only.
class NullLogDevice : public plat::SimDevice {
public:
	int open(int) override { return eventfd(0, EFD_CLOEXEC); }
	ssize_t writev(int, const struct iovec *iov, int iovcnt) override
	{
		ssize_t written = ::writev(null_fd(), iov, iovcnt);
		if (written > 0)
			records_of_thread++;
		return written;
	}
};

NullLogDevice &log_device()
{
	// Registered before the first record opens "/dev/log_main".
	static const auto device = [] {
		auto created = std::make_shared<NullLogDevice>();
		plat::register_device("/dev/log_main", created);
		return created;
	}();
	return *device;
}

// What the record path writes: priority, tag and the formatted text, each piece with its NUL.
void BM_FormatAndWriteRecord(benchmark::State &state)
{
	char text[1024];
	unsigned char priority = VOV_LOG_ERROR;
	for (auto _ : state) {
		int length = std::snprintf(text, sizeof text, "[%s]:[%d][%s]%s", __FILE__, kLine,
		                           kFunction, kMessage);
		size_t text_bytes = static_cast<size_t>(length) + 1;
		struct iovec pieces[3] = {{&priority, 1},
		                          {const_cast<char *>(kTag), sizeof kTag},
		                          {text, text_bytes}};
		ssize_t written = writev(null_fd(), pieces, 3);
		if (!zercam::bench::require(
		            state,
		            length > 0 &&
		                    written == static_cast<ssize_t>(1 + sizeof kTag + text_bytes),
		            "formatted record write"))
			break;
	}
	state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatAndWriteRecord)->Threads(1)->Threads(8)->UseRealTime();

void BM_LogBelowThreshold(benchmark::State &state)
{
	for (auto _ : state)
		if (!zercam::bench::require(state,
		                            vov_log_fun(VOV_LOG_VERBOSE, kPositionOptions,
		                                        VOV_LOG_OUT_LOGGER, kTag, __FILE__, kLine,
		                                        kFunction, "%s", kMessage) == 0,
		                            "vov_log_fun below the threshold"))
			break;
	zercam::bench::compare_to(state, "BM_FormatAndWriteRecord/real_time/threads:1");
}
BENCHMARK(BM_LogBelowThreshold);

void BM_LogRecordToKernelLog(benchmark::State &state)
{
	log_device();
	long before = records_of_thread;
	for (auto _ : state)
		if (!zercam::bench::require(state,
		                            vov_log_fun(VOV_LOG_ERROR, kPositionOptions,
		                                        VOV_LOG_OUT_LOGGER, kTag, __FILE__, kLine,
		                                        kFunction, "%s", kMessage) == 0,
		                            "vov_log_fun"))
			break;
	// The call reports formatting faults only; a record the device did not take shows here.
	if (!state.error_occurred())
		zercam::bench::require(
		        state, records_of_thread - before == static_cast<long>(state.iterations()),
		        "every record reaching the device");
	state.SetItemsProcessed(state.iterations());
	zercam::bench::compare_to(state, "BM_FormatAndWriteRecord/real_time/threads:" +
	                                         std::to_string(state.threads()));
}
BENCHMARK(BM_LogRecordToKernelLog)->Threads(1)->Threads(8)->UseRealTime();

} // namespace
