// The real-time clock: time, alarm, alarm interrupt and waiting for the alarm. Every call opens
// the clock for itself and closes it before returning.
#include "su_base.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>

#include "platform/rtc_requests.h"
#include "platform/unique_fd.h"
#include "src/sysutils/base/base_log.h"

using plat::rtc::RtcTime;

namespace {

plat::UniqueFd open_clock()
{
	plat::UniqueFd fd(plat::dev_open("/dev/rtc0", O_RDONLY));
	if (!fd.valid())
		VOV_LOG(VOV_LOG_ERROR, sysutils::kBaseTag, "open rtc node fail: %s\n",
		        strerror(errno));
	return fd;
}

// Issues one time request; every such request reports its failure with the same text.
int clock_request(unsigned long request, RtcTime *record)
{
	plat::UniqueFd fd = open_clock();
	if (!fd.valid())
		return -1;
	int result = plat::dev_ioctl(fd.get(), request, record);
	if (result < 0)
		VOV_LOG(VOV_LOG_ERROR, sysutils::kBaseTag, "IOCTL RTC_ALM_READ fail \n");
	return result;
}

// The clock counts months from 0 and years from 1900; the calendar record from 1 and 0.
constexpr int64_t kMonthBase = 1;
constexpr int64_t kYearBase = 1900;

// VALUE + SHIFT as an int, if it is one.
bool shifted(int32_t value, int64_t shift, int &result)
{
	int64_t moved = int64_t{value} + shift;
	if (moved < INT_MIN || moved > INT_MAX)
		return false;
	result = static_cast<int>(moved);
	return true;
}

int read_clock(unsigned long request, SUTime *time)
{
	if (!time)
		return -1;
	RtcTime record{};
	if (clock_request(request, &record) < 0)
		return -1;
	int mon = 0;
	int year = 0;
	if (!shifted(record.tm_mon, kMonthBase, mon) || !shifted(record.tm_year, kYearBase, year))
		return -1;
	time->sec = record.tm_sec;
	time->min = record.tm_min;
	time->hour = record.tm_hour;
	time->mday = record.tm_mday;
	time->mon = mon;
	time->year = year;
	return 0;
}

int write_clock(unsigned long request, const SUTime *time)
{
	if (!time)
		return -1;
	RtcTime record{};
	if (!shifted(time->mon, -kMonthBase, record.tm_mon) ||
	    !shifted(time->year, -kYearBase, record.tm_year))
		return -1;
	record.tm_sec = time->sec;
	record.tm_min = time->min;
	record.tm_hour = time->hour;
	record.tm_mday = time->mday;
	record.tm_isdst = 0;
	return clock_request(request, &record);
}

// True when LATER is strictly after EARLIER, field by field from the year down.
bool is_after(const SUTime &later, const SUTime &earlier)
{
	const int32_t a[] = {later.year, later.mon, later.mday, later.hour, later.min, later.sec};
	const int32_t b[] = {earlier.year, earlier.mon, earlier.mday,
	                     earlier.hour, earlier.min, earlier.sec};
	for (size_t i = 0; i < 6; i++)
		if (a[i] != b[i])
			return a[i] > b[i];
	return false;
}

bool time_compare()
{
	SUTime now{};
	SUTime alarm{};
	if (SU_Base_GetTime(&now) != 0 || SU_Base_GetAlarm(&alarm) != 0) {
		VOV_LOG(VOV_LOG_ERROR, sysutils::kBaseTag, "SU_Base_GetTime() error\n");
		return false;
	}
	return is_after(alarm, now);
}

} // namespace

extern "C" int SU_Base_GetTime(SUTime *time)
{
	return read_clock(plat::rtc::kRtcRdTime, time);
}

extern "C" int SU_Base_SetTime(SUTime *time)
{
	return write_clock(plat::rtc::kRtcSetTime, time);
}

extern "C" int SU_Base_GetAlarm(SUTime *time)
{
	return read_clock(plat::rtc::kRtcAlmRead, time);
}

extern "C" int SU_Base_SetAlarm(SUTime *time)
{
	return write_clock(plat::rtc::kRtcAlmSet, time);
}

extern "C" int SU_Base_EnableAlarm(void)
{
	if (!time_compare()) {
		VOV_LOG(VOV_LOG_ERROR, sysutils::kBaseTag,
		        "Alarm Time Invalid ,forbid to enable alram\n");
		return -1;
	}
	plat::UniqueFd fd = open_clock();
	if (!fd.valid())
		return -1;
	int result = plat::dev_ioctl(fd.get(), plat::rtc::kRtcAieOn, uintptr_t{0});
	if (result < 0)
		VOV_LOG(VOV_LOG_ERROR, sysutils::kBaseTag, "IOCTL RTC_AIE_ON fail \n");
	return result;
}

extern "C" int SU_Base_DisableAlarm(void)
{
	plat::UniqueFd fd = open_clock();
	if (!fd.valid())
		return -1;
	int result = plat::dev_ioctl(fd.get(), plat::rtc::kRtcAieOff, uintptr_t{0});
	if (result < 0)
		VOV_LOG(VOV_LOG_ERROR, sysutils::kBaseTag, "IOCTL RTC_AIE_OFF fail \n");
	return result;
}

extern "C" int SU_Base_PollingAlarm(uint32_t timeout_ms)
{
	plat::UniqueFd fd = open_clock();
	if (!fd.valid())
		return -1;
	// poll takes a signed count of milliseconds; longer waits stop at its largest.
	int wait_ms = timeout_ms > INT_MAX ? INT_MAX : static_cast<int>(timeout_ms);
	struct pollfd readable = {fd.get(), POLLIN, 0};
	int ready = plat::dev_poll(&readable, 1, wait_ms);
	if (ready < 0)
		VOV_LOG(VOV_LOG_ERROR, sysutils::kBaseTag, "select error: %s\n", strerror(errno));
	else if (ready == 0)
		VOV_LOG(VOV_LOG_ERROR, sysutils::kBaseTag, "select timeout: %s\n", strerror(errno));
	// The alarm event is left unread on the device.
	return 0;
}
