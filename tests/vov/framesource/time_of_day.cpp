#include "tests/vov/framesource/time_of_day.h"

#include <dlfcn.h>
#include <time.h>

#include <atomic>

namespace {

std::atomic<long long> g_offset_seconds{0};

using ClockGettime = int (*)(clockid_t, timespec *);

// Where a 32-bit build has 64-bit times, <time.h> gives clock_gettime the C library's name of the
// 64-bit entry, which the definition below then takes the place of.
#if defined(__USE_TIME_BITS64) && __TIMESIZE == 32
constexpr const char *kClockGettime = "__clock_gettime64";
#else
constexpr const char *kClockGettime = "clock_gettime";
#endif

ClockGettime next_clock_gettime()
{
	static const auto next = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, kClockGettime));
	return next;
}

} // namespace

// Takes the place of the C library's clock_gettime for the whole program.
extern "C" int clock_gettime(clockid_t clock, timespec *now)
{
	const int result = next_clock_gettime()(clock, now);
	if (result == 0 && clock == CLOCK_REALTIME)
		now->tv_sec += (time_t)g_offset_seconds.load();
	return result;
}

namespace zercam::test {

TimeOfDayStep::TimeOfDayStep(std::chrono::seconds offset)
{
	g_offset_seconds = offset.count();
}

TimeOfDayStep::~TimeOfDayStep()
{
	g_offset_seconds = 0;
}

} // namespace zercam::test
