// The calendar conversions take any record a caller fills in and any raw time. A raw time turns
// into the calendar the C library's UTC conversion gives and back into itself; a record of any
// fields converts without overflow.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "su_base.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	SUTime record{};
	uint32_t raw = 0;
	if (size < sizeof raw)
		return 0;
	std::memcpy(&raw, data, sizeof raw);
	std::memcpy(&record, data + sizeof raw, std::min(sizeof record, size - sizeof raw));

	uint32_t converted = 0;
	if (SU_Base_SUTime2Raw(&record, &converted) != 0)
		std::abort();

	SUTime calendar{};
	if (SU_Base_Raw2SUTime(&raw, &calendar) != 0)
		std::abort();
	time_t seconds = raw;
	tm expected{};
	if (!gmtime_r(&seconds, &expected))
		std::abort();
	if (calendar.year != expected.tm_year + 1900 || calendar.mon != expected.tm_mon + 1 ||
	    calendar.mday != expected.tm_mday || calendar.hour != expected.tm_hour ||
	    calendar.min != expected.tm_min || calendar.sec != expected.tm_sec)
		std::abort();
	uint32_t back = 0;
	if (SU_Base_SUTime2Raw(&calendar, &back) != 0 || back != raw)
		std::abort();
	return 0;
}
