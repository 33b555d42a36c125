// Conversions between calendar time and raw seconds since 1970, in the clock's own time zone.
#include "su_base.h"

#include "src/sysutils/base/base_log.h"

// The callers' calendar record is six 32-bit fields on every build.
static_assert(sizeof(SUTime) == 24, "SUTime is six int32");

namespace {

constexpr int64_t kSecondsPerDay = 86400;

bool is_leap(int64_t year)
{
	return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days from 1970-01-01 to the first of January of YEAR (1970 or later).
int64_t days_before_year(int64_t year)
{
	return (year - 1970) * 365 + (year - 1969) / 4 - (year - 1901) / 100 + (year - 1601) / 400;
}

bool refuse_null(const void *time, const void *raw)
{
	if (!time) {
		VOV_LOG(VOV_LOG_ERROR, sysutils::kBaseTag, "*suTime is invalid\n");
		return true;
	}
	if (!raw) {
		VOV_LOG(VOV_LOG_ERROR, sysutils::kBaseTag, "*rawTime is invalid\n");
		return true;
	}
	return false;
}

} // namespace

extern "C" int SU_Base_SUTime2Raw(SUTime *time, uint32_t *raw)
{
	if (refuse_null(time, raw))
		return -1;
	// March counts as month 1 so that February's leap day falls at the end of the year.
	int64_t month = int64_t{time->mon} - 2;
	int64_t year = time->year;
	if (month <= 0) {
		month += 12;
		year -= 1;
	}
	int64_t days = 365 * year + year / 4 - year / 100 + year / 400 + 367 * month / 12 +
	               time->mday - 719499;
	int64_t seconds = ((days * 24 + time->hour) * 60 + time->min) * 60 + time->sec;
	*raw = static_cast<uint32_t>(seconds);
	return 0;
}

extern "C" int SU_Base_Raw2SUTime(uint32_t *raw, SUTime *time)
{
	if (refuse_null(time, raw))
		return -1;
	static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	int64_t days = *raw / kSecondsPerDay;
	int64_t second_of_day = *raw % kSecondsPerDay;
	// Counting 365 days a year overshoots by at most one year over the range of raw times.
	int64_t year = 1970 + days / 365;
	if (days_before_year(year) > days)
		year--;
	days -= days_before_year(year);
	int month = 0;
	while (true) {
		int length = kMonthDays[month] + (month == 1 && is_leap(year) ? 1 : 0);
		if (days < length)
			break;
		days -= length;
		month++;
	}
	time->year = static_cast<int32_t>(year);
	time->mon = month + 1;
	time->mday = static_cast<int32_t>(days + 1);
	time->hour = static_cast<int32_t>(second_of_day / 3600);
	time->min = static_cast<int32_t>(second_of_day / 60 % 60);
	time->sec = static_cast<int32_t>(second_of_day % 60);
	return 0;
}
