/*
 * Adds millisecond time-outs to a clock reading to give absolute deadlines.
 */
#include "src/vov/video/alcodec/lib_rtos/rtos_deadline.h"

namespace alcodec {

namespace {

constexpr long kNanosPerSecond = 1000000000L;
constexpr long kNanosPerMilli = 1000000L;

} // namespace

timespec deadline_after(const timespec &now, uint32_t timeout_ms)
{
	// With tv_nsec below one second, at most one second carries: 1500 ms on 700000000 ns gives
	// 1200000000, so tv_sec grows by 2 and tv_nsec is 200000000.
	long nanos = now.tv_nsec + long(timeout_ms % 1000) * kNanosPerMilli;
	timespec deadline;
	deadline.tv_sec = now.tv_sec + time_t(timeout_ms / 1000) + nanos / kNanosPerSecond;
	deadline.tv_nsec = nanos % kNanosPerSecond;
	return deadline;
}

timespec monotonic_deadline(uint32_t timeout_ms)
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return deadline_after(now, timeout_ms);
}

} // namespace alcodec
