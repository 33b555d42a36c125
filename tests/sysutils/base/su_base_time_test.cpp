/*
 * Checks the conversions between calendar fields and seconds since 1970 held in 32 unsigned bits.
 * The C library's UTC functions serve as reference for the first and last second of each whole day
 * in reach, while named dates, null pointers and values out of range are checked on their own.
 * Small helpers turn a struct tm into the fields, compare them and print them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>

#include "su_base.h"
#include "tests/support/kernel_log.h"

namespace {

using testing::ElementsAre;

SUTime from_tm(const struct tm &tm)
{
	return {tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900};
}

bool same(const SUTime &a, const SUTime &b)
{
	return a.sec == b.sec && a.min == b.min && a.hour == b.hour && a.mday == b.mday &&
	       a.mon == b.mon && a.year == b.year;
}

std::string text(const SUTime &t)
{
	char buf[64];
	// The widths are minimums: six fields of INT32_MAX need 65 characters, which snprintf cuts to
	// 63 and terminates.
	snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.mon, t.mday, t.hour,
	         t.min, t.sec);
	return buf;
}

// Both directions for RAW against the C library's UTC conversions.
void expect_agrees_with_libc(int64_t raw_value)
{
	// The value has to lie in 0 to 4294967295, since it is cut to 32 bits below. A failed ASSERT
	// leaves only this function, so the caller goes on with its next value.
	time_t value = static_cast<time_t>(raw_value);
	struct tm tm {};
	ASSERT_NE(gmtime_r(&value, &tm), nullptr);
	SUTime expected = from_tm(tm);

	uint32_t raw = static_cast<uint32_t>(raw_value);
	SUTime converted{};
	ASSERT_EQ(SU_Base_Raw2SUTime(&raw, &converted), 0);
	ASSERT_TRUE(same(converted, expected))
	        << raw << ": " << text(converted) << " against " << text(expected);

	uint32_t back = 0;
	ASSERT_EQ(SU_Base_SUTime2Raw(&expected, &back), 0);
	ASSERT_EQ(back, raw) << text(expected);
	// Confirms that the reference itself round-trips; last, because timegm may rewrite its
	// argument.
	ASSERT_EQ(static_cast<int64_t>(timegm(&tm)), raw_value);
}

TEST(SuBaseTime, EveryDayFrom1970To2106AgreesWithLibc)
{
	// A 32-bit time_t takes the oracle only to 2038; the named dates below cover the rest
	// there.
	const int64_t last = sizeof(time_t) >= 8 ? int64_t{UINT32_MAX} : int64_t{INT32_MAX};
	int64_t day = 0;
	// Only days whose last second still fits are taken: 4294967295 / 86400 is 49710 and a rest, so
	// days 0 to 49709 pass and the loop ends at 49710.
	for (; day * 86400 + 86399 <= last; day++) {
		expect_agrees_with_libc(day * 86400);
		expect_agrees_with_libc(day * 86400 + 86399);
	}
	EXPECT_EQ(day, sizeof(time_t) >= 8 ? 49710 : 24855); // 2106-02-06 is day 49709
	// The last day is cut short (06:28:15 on 2106-02-07).
	for (int64_t raw = day * 86400; raw <= last; raw += 997)
		expect_agrees_with_libc(raw);
	// With a 64-bit time_t, steps of 997 stop at second 22931 of 23295, so the end is checked by
	// itself.
	expect_agrees_with_libc(last);
}

TEST(SuBaseTime, NamedDates)
{
	// 2000 has a 29 February as a multiple of 400, and 2100 has none, so both century rules are
	// met.
	struct Case {
		uint32_t raw;
		SUTime time;
	} cases[] = {
	        {0, {0, 0, 0, 1, 1, 1970}},
	        {951782400, {0, 0, 0, 29, 2, 2000}},
	        {4107542400, {0, 0, 0, 1, 3, 2100}},
	        {4294967295, {15, 28, 6, 7, 2, 2106}},
	};
	for (auto &c : cases) {
		SUTime converted{};
		uint32_t raw = c.raw;
		ASSERT_EQ(SU_Base_Raw2SUTime(&raw, &converted), 0);
		EXPECT_TRUE(same(converted, c.time)) << c.raw << ": " << text(converted);
		// Starts at 1 so that the row for 0 shows the result was written.
		uint32_t back = 1;
		ASSERT_EQ(SU_Base_SUTime2Raw(&c.time, &back), 0);
		EXPECT_EQ(back, c.raw);
	}
}

TEST(SuBaseTime, NullArgumentsAreRefused)
{
	size_t first = zercam::test::kernel_log()->records().size();
	SUTime time{0, 0, 0, 1, 1, 1970};
	uint32_t raw = 0;
	EXPECT_EQ(SU_Base_SUTime2Raw(nullptr, &raw), -1);
	EXPECT_EQ(SU_Base_SUTime2Raw(&time, nullptr), -1);
	EXPECT_EQ(SU_Base_Raw2SUTime(nullptr, &time), -1);
	EXPECT_EQ(SU_Base_Raw2SUTime(&raw, nullptr), -1);
	EXPECT_THAT(zercam::test::log_messages(first),
	            ElementsAre("*suTime is invalid\n", "*rawTime is invalid\n",
	                        "*rawTime is invalid\n", "*suTime is invalid\n"));
}

TEST(SuBaseTime, OutOfRangeCalendarTimeTruncatesWithoutOverflow)
{
	// Computed in 64 bits and cut to 32, as the raw type holds; the sanitizer sees no overflow.
	struct Case {
		// One second past 4294967295 wraps to 0, and the start of 1969 is -31536000, which becomes
		// 4263431296.
		SUTime time;
		uint32_t raw;
	} cases[] = {
	        {{15, 28, 6, 7, 2, 2106}, 4294967295u},
	        {{16, 28, 6, 7, 2, 2106}, 0u},
	        {{0, 0, 0, 1, 1, 1969}, static_cast<uint32_t>(-31536000)},
	        {{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX}, 72624435u},
	};
	for (auto &c : cases) {
		uint32_t raw = 0;
		ASSERT_EQ(SU_Base_SUTime2Raw(&c.time, &raw), 0);
		EXPECT_EQ(raw, c.raw) << text(c.time);
	}
}

} // namespace
