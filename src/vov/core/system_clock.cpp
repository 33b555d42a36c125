// The media core's clock: microseconds of the raw monotonic clock (or of processor time) on a time
// base that the system interface can move.
#include "vov_system_util.h"

#include <atomic>
#include <cstdio>
#include <ctime>
#include <sys/syscall.h>
#include <unistd.h>

#include "src/vov/core/system_log.h"
#include "src/vov/core/time_base.h"

namespace {

// Atomic so a reader never sees half of a base being moved (a 64-bit store is two on the camera).
std::atomic<int64_t> g_time_base_us{0};

bool read_clock_us(clockid_t id, int64_t *us)
{
	timespec now{};
	if (clock_gettime(id, &now) != 0)
		return false;
	*us = int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
	return true;
}

} // namespace

extern "C" uint64_t system_gettime(int clock)
{
	clockid_t id;
	switch (clock) {
	case SYSTEM_CLOCK_MONOTONIC:
		id = CLOCK_MONOTONIC_RAW;
		break;
	case SYSTEM_CLOCK_PROCESS:
		id = CLOCK_PROCESS_CPUTIME_ID;
		break;
	case SYSTEM_CLOCK_THREAD:
		id = CLOCK_THREAD_CPUTIME_ID;
		break;
	default:
		return UINT64_MAX;
	}
	int64_t us = 0;
	if (!read_clock_us(id, &us))
		return 0;
	return static_cast<uint64_t>(us) - static_cast<uint64_t>(g_time_base_us.load());
}

int64_t vov::system_time_base_us()
{
	return g_time_base_us.load();
}

extern "C" int system_rebase_time(int64_t t)
{
	int64_t now = 0;
	if (!read_clock_us(CLOCK_MONOTONIC_RAW, &now))
		return -1;
	g_time_base_us.store(
	        static_cast<int64_t>(static_cast<uint64_t>(now) - static_cast<uint64_t>(t)));
	return 0;
}

extern "C" int system_get_localtime(char *buf, int size)
{
	if (!buf || size < 21) {
		VOV_LOG(VOV_LOG_ERROR, vov::kSystemTag, "%s buf is null or size less than 21\n",
		        __func__);
		return -1;
	}
	time_t now = time(nullptr);
	struct tm local {};
	if (!localtime_r(&now, &local)) {
		VOV_LOG(VOV_LOG_ERROR, vov::kSystemTag, "%s localtime_r failed\n", __func__);
		return -1;
	}
	snprintf(buf, static_cast<size_t>(size), "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900,
	         local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
	return 0;
}

extern "C" int32_t system_gettid(void)
{
	return static_cast<int32_t>(syscall(SYS_gettid));
}
