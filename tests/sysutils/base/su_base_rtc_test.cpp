/*
 * Drives the clock and alarm calls of su_base against a simulated clock registered at /dev/rtc0. A
 * test freezes the clock or lets it run, sets a time or alarm through the calls, and checks the
 * returned fields, the device's state or the logged messages. An alarm has to be set, then enabled
 * while still ahead of the clock, before polling can see it. Two device subclasses look at the
 * records passed in or alter those read out.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <vector>

#include "platform/device.h"
#include "platform/sim/rtc_device.h"
#include "su_base.h"
#include "tests/support/kernel_log.h"

namespace {

using plat::rtc::RtcTime;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

// The clock that also keeps the last record handed to it.
class RecordingRtc : public plat::sim::RtcDevice {
public:
	int ioctl(int fd, unsigned long request, uintptr_t arg) override
	{
		// Copied before the base class runs, so it is what the caller sent, not what the clock
		// answered. The argument must be zero or point to a whole record; zero keeps the previous
		// copy.
		if (arg)
			memcpy(&last_record, reinterpret_cast<const void *>(arg),
			       sizeof last_record);
		return RtcDevice::ioctl(fd, request, arg);
	}
	RtcTime last_record{};
};

SUTime su_time_of(int64_t epoch)
{
	time_t value = static_cast<time_t>(epoch);
	struct tm tm {};
	gmtime_r(&value, &tm);
	// struct tm counts months from 0 and years from 1900: 1 and 124 become 2 and 2024.
	return {tm.tm_sec, tm.tm_min, tm.tm_hour, tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900};
}

constexpr int64_t k2024Leap = 1709210096; // 2024-02-29 12:34:56

class SuBaseRtc : public testing::Test {
protected:
	void SetUp() override
	{
		first_log_ = zercam::test::kernel_log()->records().size();
		plat::register_device("/dev/rtc0", rtc_);
	}
	void TearDown() override { plat::unregister_device("/dev/rtc0"); }

	std::vector<std::string> messages() const { return zercam::test::log_messages(first_log_); }

	std::shared_ptr<RecordingRtc> rtc_ = std::make_shared<RecordingRtc>();
	size_t first_log_ = 0;
};

TEST_F(SuBaseRtc, TimeAndAlarmRoundTrip)
{
	// A clock that stands still lets the time set below be compared to the exact second.
	rtc_->freeze_at(0);
	SUTime set = su_time_of(k2024Leap);
	ASSERT_EQ(SU_Base_SetTime(&set), 0);
	EXPECT_EQ(rtc_->now(), k2024Leap);
	// The clock record goes out whole: month 0-11, years since 1900, no stale fields.
	EXPECT_EQ(rtc_->last_record.tm_mon, 1);
	EXPECT_EQ(rtc_->last_record.tm_year, 124);
	// 2024-02-29 is a Thursday, weekday 4 in struct tm, so 0 shows that the field is cleared
	// rather than worked out.
	EXPECT_EQ(rtc_->last_record.tm_wday, 0);
	EXPECT_EQ(rtc_->last_record.tm_yday, 0);
	EXPECT_EQ(rtc_->last_record.tm_isdst, 0);
	SUTime got{};
	ASSERT_EQ(SU_Base_GetTime(&got), 0);
	EXPECT_EQ(memcmp(&got, &set, sizeof got), 0);

	SUTime alarm = su_time_of(k2024Leap + 3600);
	ASSERT_EQ(SU_Base_SetAlarm(&alarm), 0);
	EXPECT_EQ(rtc_->alarm().tm_hour, 13);
	EXPECT_EQ(rtc_->last_record.tm_wday, 0);
	ASSERT_EQ(SU_Base_GetAlarm(&got), 0);
	EXPECT_EQ(memcmp(&got, &alarm, sizeof got), 0);
	EXPECT_THAT(messages(), IsEmpty());
}

TEST_F(SuBaseRtc, RunningClockFollowsTheHost)
{
	rtc_->run_from(k2024Leap);
	SUTime got{};
	ASSERT_EQ(SU_Base_GetTime(&got), 0);
	uint32_t raw = 0;
	ASSERT_EQ(SU_Base_SUTime2Raw(&got, &raw), 0);
	// The clock runs on between the calls, so up to two seconds are let through.
	EXPECT_GE(raw, k2024Leap);
	EXPECT_LE(raw, k2024Leap + 2);
}

TEST_F(SuBaseRtc, BadRecordsAreRefused)
{
	EXPECT_EQ(SU_Base_GetTime(nullptr), -1);
	EXPECT_EQ(SU_Base_SetTime(nullptr), -1);
	EXPECT_EQ(SU_Base_GetAlarm(nullptr), -1);
	EXPECT_EQ(SU_Base_SetAlarm(nullptr), -1);
	// The empty request log shows that a null pointer is turned down before the device is asked.
	EXPECT_THAT(rtc_->log().texts(), IsEmpty());

	SUTime february_30 = {0, 0, 0, 30, 2, 2024};
	EXPECT_EQ(SU_Base_SetTime(&february_30), -1);
	SUTime month_13 = {0, 0, 0, 1, 13, 2024};
	EXPECT_EQ(SU_Base_SetAlarm(&month_13), -1);
	// Two messages for six failed calls: null pointers are refused silently, while the impossible
	// dates get as far as the request.
	EXPECT_THAT(messages(),
	            ElementsAre("IOCTL RTC_ALM_READ fail \n", "IOCTL RTC_ALM_READ fail \n"));
}

TEST_F(SuBaseRtc, FailuresCarryTheirTexts)
{
	using namespace plat::rtc;
	SUTime time = su_time_of(k2024Leap);
	// clang-format off
	struct Case {
		unsigned long request;
		int (*call)(SUTime *);
		const char *message;
	} cases[] = {
	        {kRtcRdTime, SU_Base_GetTime, "IOCTL RTC_ALM_READ fail \n"},
	        {kRtcSetTime, SU_Base_SetTime, "IOCTL RTC_ALM_READ fail \n"},
	        {kRtcAlmRead, SU_Base_GetAlarm, "IOCTL RTC_ALM_READ fail \n"},
	        {kRtcAlmSet, SU_Base_SetAlarm, "IOCTL RTC_ALM_READ fail \n"},
	        {kRtcAieOn, [](SUTime *) { return SU_Base_EnableAlarm(); }, "IOCTL RTC_AIE_ON fail \n"},
	        {kRtcAieOff, [](SUTime *) { return SU_Base_DisableAlarm(); }, "IOCTL RTC_AIE_OFF fail \n"},
	};
	// clang-format on
	rtc_->freeze_at(k2024Leap);
	// EnableAlarm compares the alarm with the clock before it sends RTC_AIE_ON, so an alarm 60
	// seconds ahead is needed for that row to reach its failing request.
	SUTime later = su_time_of(k2024Leap + 60);
	ASSERT_EQ(SU_Base_SetAlarm(&later), 0);
	for (const auto &c : cases) {
		rtc_->fail_request(c.request, EIO);
		size_t first = zercam::test::kernel_log()->records().size();
		EXPECT_EQ(c.call(&time), -1) << c.message;
		EXPECT_THAT(zercam::test::log_messages(first), ElementsAre(c.message));
		// Cleared at once, because EnableAlarm also reads the time and the alarm, and a failure
		// left over from an earlier row would stop it sooner.
		rtc_->fail_request(c.request, 0);
	}

	rtc_->fail_open(ENOENT);
	size_t first = zercam::test::kernel_log()->records().size();
	EXPECT_EQ(SU_Base_GetTime(&time), -1);
	EXPECT_EQ(SU_Base_DisableAlarm(), -1);
	EXPECT_EQ(SU_Base_PollingAlarm(10), -1);
	EXPECT_THAT(zercam::test::log_messages(first),
	            ElementsAre("open rtc node fail: No such file or directory\n",
	                        "open rtc node fail: No such file or directory\n",
	                        "open rtc node fail: No such file or directory\n"));
}

TEST_F(SuBaseRtc, AlarmMustBeLaterThanNow)
{
	rtc_->freeze_at(k2024Leap);
	// The order is that of whole dates, not of single fields: 366 days later is 2025-03-01,
	// accepted although its day 1 is below 29, while 2023-04-10 is refused although month 4 is
	// above 2. An equal time is refused too.
	struct Case {
		SUTime alarm;
		int result;
	} cases[] = {
	        {su_time_of(k2024Leap), -1},
	        {su_time_of(k2024Leap + 1), 0},
	        {su_time_of(k2024Leap - 1), -1},
	        {su_time_of(k2024Leap + 366 * 86400), 0},
	        {su_time_of(k2024Leap - 86400 + 3600), -1},             // later hour, earlier day
	        {su_time_of(k2024Leap - 365 * 86400 + 40 * 86400), -1}, // later month, earlier year
	};
	for (auto &c : cases) {
		// An accepted row leaves the interrupt on; it is switched off here so that the check after
		// the next call speaks for that call alone.
		ASSERT_EQ(SU_Base_DisableAlarm(), 0);
		// Setting takes a past time; the refusal comes from enabling.
		ASSERT_EQ(SU_Base_SetAlarm(&c.alarm), 0);
		size_t first = zercam::test::kernel_log()->records().size();
		EXPECT_EQ(SU_Base_EnableAlarm(), c.result);
		EXPECT_EQ(rtc_->alarm_interrupt_on(), c.result == 0);
		if (c.result) {
			EXPECT_THAT(zercam::test::log_messages(first),
			            ElementsAre("Alarm Time Invalid ,forbid to enable alram\n"));
		}
	}

	// An alarm that cannot be read is treated as an invalid one, after the messages of the failed
	// read.
	rtc_->fail_request(plat::rtc::kRtcAlmRead, EIO);
	size_t first = zercam::test::kernel_log()->records().size();
	EXPECT_EQ(SU_Base_EnableAlarm(), -1);
	EXPECT_THAT(zercam::test::log_messages(first),
	            ElementsAre("IOCTL RTC_ALM_READ fail \n", "SU_Base_GetTime() error\n",
	                        "Alarm Time Invalid ,forbid to enable alram\n"));
}

// Milliseconds that CALL takes.
template <class Call>
int64_t elapsed_ms(Call call)
{
	auto start = std::chrono::steady_clock::now();
	call();
	return std::chrono::duration_cast<std::chrono::milliseconds>(
	               std::chrono::steady_clock::now() - start)
	        .count();
}

TEST_F(SuBaseRtc, PollingReturnsAtTheAlarm)
{
	rtc_->run_from(k2024Leap);
	SUTime now{};
	ASSERT_EQ(SU_Base_GetTime(&now), 0);
	uint32_t raw = 0;
	ASSERT_EQ(SU_Base_SUTime2Raw(&now, &raw), 0);
	// One second ahead of the reading: setting and enabling have to be done before it passes, or
	// EnableAlarm refuses the alarm as no longer in the future.
	SUTime alarm = su_time_of(int64_t{raw} + 1);
	ASSERT_EQ(SU_Base_SetAlarm(&alarm), 0);
	ASSERT_EQ(SU_Base_EnableAlarm(), 0);

	int result = -1;
	int64_t waited = elapsed_ms([&] { result = SU_Base_PollingAlarm(20000); });
	EXPECT_EQ(result, 0);
	// A timeout returns 0 as well, so the time taken tells the two apart: far less than the 20
	// seconds allowed.
	EXPECT_LT(waited, 5000);
	EXPECT_GE(rtc_->now(), int64_t{raw} + 1);
	EXPECT_THAT(messages(), IsEmpty());

	// The event stays on the device: the next wait returns at once.
	EXPECT_LT(elapsed_ms([] { SU_Base_PollingAlarm(20000); }), 5000);
}

TEST_F(SuBaseRtc, PollingTimesOutWithoutAnAlarm)
{
	rtc_->freeze_at(k2024Leap);
	SUTime alarm = su_time_of(k2024Leap + 1);
	ASSERT_EQ(SU_Base_SetAlarm(&alarm), 0);
	int result = -1;
	// The alarm time is reached, but its interrupt is off.
	rtc_->freeze_at(k2024Leap + 5);
	int64_t waited = elapsed_ms([&] { result = SU_Base_PollingAlarm(300); });
	EXPECT_EQ(result, 0);
	EXPECT_GE(waited, 290);
	EXPECT_THAT(messages(), Contains(testing::StartsWith("select timeout: ")));

	// Switching the interrupt on when the time has come makes the clock readable at once, and
	// off again takes the event away.
	rtc_->freeze_at(k2024Leap);
	// Needs the clock back before the alarm time, since enabling at or after it is refused.
	ASSERT_EQ(SU_Base_EnableAlarm(), 0);
	rtc_->freeze_at(k2024Leap + 5);
	EXPECT_LT(elapsed_ms([] { SU_Base_PollingAlarm(20000); }), 5000);
	ASSERT_EQ(SU_Base_DisableAlarm(), 0);
	EXPECT_GE(elapsed_ms([] { SU_Base_PollingAlarm(200); }), 190);
}

TEST_F(SuBaseRtc, PollingWorksOnHighDescriptors)
{
	// Fill the low descriptors so the clock's lands above 1024, where a select set would
	// overrun: as far as the soft limit can be raised.
	constexpr rlim_t kNeeded = 1200;
	rlimit limit{};
	ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
	// Raised only when the hard limit permits it; otherwise dup may run out early and the test is
	// skipped below.
	if (limit.rlim_cur < kNeeded && limit.rlim_max >= kNeeded) {
		rlimit raised = limit;
		raised.rlim_cur = kNeeded;
		setrlimit(RLIMIT_NOFILE, &raised);
	}
	std::vector<int> fillers;
	// dup returns the lowest free descriptor, so once it gives 1100 or more everything below is
	// taken and the clock has to open higher.
	while (fillers.empty() || fillers.back() < 1100) {
		int fd = dup(0);
		if (fd < 0)
			break;
		fillers.push_back(fd);
	}
	if (fillers.empty() || fillers.back() < 1100) {
		// Skipping returns from the test, so the descriptors and the limit are put back first.
		for (int fd : fillers)
			close(fd);
		setrlimit(RLIMIT_NOFILE, &limit);
		GTEST_SKIP() << "descriptors stop below 1100";
	}
	rtc_->freeze_at(k2024Leap);
	SUTime alarm = su_time_of(k2024Leap + 1);
	ASSERT_EQ(SU_Base_SetAlarm(&alarm), 0);
	ASSERT_EQ(SU_Base_EnableAlarm(), 0);
	rtc_->freeze_at(k2024Leap + 1);
	// The alarm is already due, so even the largest timeout returns at once; a value beyond a
	// signed int has to be accepted.
	EXPECT_EQ(SU_Base_PollingAlarm(UINT32_MAX), 0);
	EXPECT_GE(SU_Base_PollingAlarm(100), 0);
	for (int fd : fillers)
		close(fd);
	setrlimit(RLIMIT_NOFILE, &limit);
	// A wait that ran out would have logged a timeout.
	EXPECT_THAT(messages(), IsEmpty());
}

// Dates past 2038, where a 32-bit time_t would end: the camera's build counts time in 64 bits.
TEST_F(SuBaseRtc, ClockRunsPast2038)
{
	// Both lie above 2147483647; the second is the largest value 32 unsigned bits hold.
	const struct {
		SUTime time;
		int64_t epoch;
	} cases[] = {
	        {{0, 0, 0, 1, 1, 2040}, 2208988800},
	        {{15, 28, 6, 7, 2, 2106}, 4294967295},
	};
	for (const auto &c : cases) {
		rtc_->freeze_at(0);
		SUTime set = c.time;
		ASSERT_EQ(SU_Base_SetTime(&set), 0) << c.epoch;
		EXPECT_EQ(rtc_->now(), c.epoch);
		SUTime got{};
		ASSERT_EQ(SU_Base_GetTime(&got), 0);
		EXPECT_EQ(memcmp(&got, &c.time, sizeof got), 0) << c.epoch;
		ASSERT_EQ(SU_Base_SetAlarm(&set), 0);
		ASSERT_EQ(SU_Base_GetAlarm(&got), 0);
		EXPECT_EQ(memcmp(&got, &c.time, sizeof got), 0) << c.epoch;
	}
	EXPECT_THAT(messages(), IsEmpty());
}

// A field whose clock form (month - 1, year - 1900) is no int is refused before the clock sees
// it; every other value goes to the clock, which judges it.
TEST_F(SuBaseRtc, FieldsThatDoNotFitTheClockRecordAreRefused)
{
	// INT_MIN + 1899 - 1900 is one below the int range, while INT_MIN + 1900 - 1900 is INT_MIN and
	// fits; a month of INT_MIN less 1 does not.
	const struct {
		SUTime time;
		bool reaches_clock;
	} cases[] = {
	        {{0, 0, 0, 1, INT_MIN, 2024}, false},     {{0, 0, 0, 1, 1, INT_MIN}, false},
	        {{0, 0, 0, 1, 1, INT_MIN + 1899}, false}, {{0, 0, 0, 1, 1, INT_MIN + 1900}, true},
	        {{0, 0, 0, 1, INT_MAX, INT_MAX}, true},
	};
	for (const auto &c : cases) {
		for (auto call : {SU_Base_SetTime, SU_Base_SetAlarm}) {
			size_t before = rtc_->log().texts().size();
			SUTime time = c.time;
			EXPECT_EQ(call(&time), -1);
			// Both kinds of refusal return -1; only a longer request log shows that the clock was
			// asked.
			EXPECT_EQ(rtc_->log().texts().size() > before, c.reaches_clock)
			        << c.time.mon << " " << c.time.year;
		}
	}
}

// The clock record that reads back as a month or year beyond an int gives -1.
class OverflowingRtc : public plat::sim::RtcDevice {
public:
	int ioctl(int fd, unsigned long request, uintptr_t arg) override
	{
		int result = RtcDevice::ioctl(fd, request, arg);
		// Only records of successful reads are replaced, after the base class has filled them; set
		// requests pass unchanged.
		if (result == 0 &&
		    (request == plat::rtc::kRtcRdTime || request == plat::rtc::kRtcAlmRead)) {
			auto *record = reinterpret_cast<RtcTime *>(arg);
			record->tm_mon = mon;
			record->tm_year = year;
		}
		return result;
	}
	int mon = 0;
	int year = 124;
};

TEST(SuBaseRtcRecord, MonthsAndYearsBeyondAnIntAreRefusedOnRead)
{
	zercam::test::kernel_log();
	auto rtc = std::make_shared<OverflowingRtc>();
	plat::register_device("/dev/rtc0", rtc);
	// INT_MAX + 1 and (INT_MAX - 1899) + 1900 do not fit an int; INT_MAX - 1 and INT_MAX - 1900
	// come out as exactly INT_MAX.
	const struct {
		int mon;
		int year;
		int result;
	} cases[] = {
	        {INT_MAX, 124, -1},
	        {0, INT_MAX - 1899, -1},
	        {INT_MAX - 1, INT_MAX - 1900, 0},
	        {1, 124, 0},
	};
	for (const auto &c : cases) {
		rtc->mon = c.mon;
		rtc->year = c.year;
		SUTime got{};
		EXPECT_EQ(SU_Base_GetTime(&got), c.result) << c.mon << " " << c.year;
		EXPECT_EQ(SU_Base_GetAlarm(&got), c.result) << c.mon << " " << c.year;
		if (c.result == 0) {
			EXPECT_EQ(got.mon, c.mon + 1);
			EXPECT_EQ(got.year, c.year + 1900);
		}
	}
	plat::unregister_device("/dev/rtc0");
}

} // namespace
