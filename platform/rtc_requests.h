// The real-time clock's record and request numbers, shared by the clock functions and the
// simulated clock so both always agree on this build's encoding of each request.
#pragma once

#include <sys/ioctl.h>

namespace plat::rtc {

// The clock's broken-down time: the kernel's record, nine ints in this order.
struct RtcTime {
	int tm_sec;
	int tm_min;
	int tm_hour;
	int tm_mday;
	int tm_mon;  // 0-11
	int tm_year; // years since 1900
	int tm_wday;
	int tm_yday;
	int tm_isdst;
};
static_assert(sizeof(RtcTime) == 36, "the clock record is nine 32-bit ints");

inline constexpr unsigned long kRtcAieOn = _IO('p', 0x01);
inline constexpr unsigned long kRtcAieOff = _IO('p', 0x02);
inline constexpr unsigned long kRtcAlmSet = _IOW('p', 0x07, RtcTime);
inline constexpr unsigned long kRtcAlmRead = _IOR('p', 0x08, RtcTime);
inline constexpr unsigned long kRtcRdTime = _IOR('p', 0x09, RtcTime);
inline constexpr unsigned long kRtcSetTime = _IOW('p', 0x0a, RtcTime);

// The word a read of the clock device returns after an alarm: alarm flag 0x20, interrupt flag
// 0x80, and one interrupt counted in the bits above 8.
inline constexpr unsigned long kRtcAlarmIrqWord = 0x20 | 0x80 | (1ul << 8);

} // namespace plat::rtc
