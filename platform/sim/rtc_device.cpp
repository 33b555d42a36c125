/*
 * Models a clock that is either frozen at a second or runs as host time plus an offset, and leaves
 * the waiting for its alarm to kernel timers. Each change to the clock, the alarm or the interrupt
 * switch happens under the mutex and then re-arms the timer of every open descriptor. Methods
 * ending in _locked need the caller to hold that mutex. read turns a timer's expiry into the alarm
 * interrupt word.
 */
#include "platform/sim/rtc_device.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/timerfd.h>
#include <unistd.h>

namespace plat::sim {

using plat::rtc::RtcTime;

namespace {

constexpr int64_t kNsPerSecond = 1000000000;

int64_t host_real_time_ns()
{
	timespec now{};
	clock_gettime(CLOCK_REALTIME, &now);
	return int64_t{now.tv_sec} * kNsPerSecond + now.tv_nsec;
}

bool is_leap(int year)
{
	return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// MON counts from 0 and indexes the table, so it must already be in 0 to 11. February 2024 (mon 1)
// gives 28 + 1 = 29.
int days_in_month(int mon, int year)
{
	static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
	return days[mon] + (mon == 1 && is_leap(year) ? 1 : 0);
}

// The checks the kernel applies to a time handed to the clock.
bool is_valid(const RtcTime &t)
{
	int year = t.tm_year + 1900;
	// The month is bounded before days_in_month uses it as an index; the order of these tests
	// matters.
	return t.tm_year >= 70 && t.tm_mon >= 0 && t.tm_mon < 12 && t.tm_mday >= 1 &&
	       t.tm_mday <= days_in_month(t.tm_mon, year) && t.tm_hour >= 0 && t.tm_hour < 24 &&
	       t.tm_min >= 0 && t.tm_min < 60 && t.tm_sec >= 0 && t.tm_sec < 60;
}

int64_t to_epoch(const RtcTime &t)
{
	struct tm tm {};
	tm.tm_sec = t.tm_sec;
	tm.tm_min = t.tm_min;
	tm.tm_hour = t.tm_hour;
	tm.tm_mday = t.tm_mday;
	tm.tm_mon = t.tm_mon;
	tm.tm_year = t.tm_year;
	// timegm reads the fields as UTC, so the host's time zone has no effect.
	return static_cast<int64_t>(timegm(&tm));
}

RtcTime from_epoch(int64_t seconds)
{
	time_t value = static_cast<time_t>(seconds);
	struct tm tm {};
	gmtime_r(&value, &tm);
	return RtcTime{tm.tm_sec,  tm.tm_min,  tm.tm_hour, tm.tm_mday, tm.tm_mon,
	               tm.tm_year, tm.tm_wday, tm.tm_yday, 0};
}

const char *request_name(unsigned long request)
{
	using namespace plat::rtc;
	if (request == kRtcRdTime)
		return "RD_TIME";
	if (request == kRtcSetTime)
		return "SET_TIME";
	if (request == kRtcAlmRead)
		return "ALM_READ";
	if (request == kRtcAlmSet)
		return "ALM_SET";
	if (request == kRtcAieOn)
		return "AIE_ON";
	if (request == kRtcAieOff)
		return "AIE_OFF";
	return "unknown";
}

} // namespace

int64_t RtcDevice::now_ns_locked() const
{
	if (frozen_seconds_)
		return *frozen_seconds_ * kNsPerSecond;
	return host_real_time_ns() + offset_ns_;
}

// Arms FD to expire at the alarm on the host's real-time clock, or disarms it (which also clears
// an expiry not yet read) while the interrupt is off.
void RtcDevice::arm_locked(int fd) const
{
	// Left zeroed, this disarms the timer.
	itimerspec timer{};
	if (alarm_interrupt_) {
		int64_t alarm_ns = to_epoch(alarm_) * kNsPerSecond;
		int64_t host_ns;
		// A frozen clock never reaches a later alarm, so the alarm is either due now or not at
		// all. Frozen at 100, an alarm at 100 gives 1 ns, long past on the host, and expires at
		// once; an alarm at 101 gives -1 and stays disarmed.
		if (frozen_seconds_)
			host_ns = alarm_ns <= now_ns_locked() ? 1 : -1;
		else
			host_ns = alarm_ns - offset_ns_;
		// For a running clock the offset has been taken off: an alarm at 1000 s with an offset of
		// 400 s is due at host second 600.
		if (host_ns > 0) {
			timer.it_value.tv_sec = static_cast<time_t>(host_ns / kNsPerSecond);
			timer.it_value.tv_nsec = static_cast<long>(host_ns % kNsPerSecond);
		}
	}
	// Setting a timer also discards its unread expiry; if the alarm is already past, it expires
	// again at once.
	timerfd_settime(fd, TFD_TIMER_ABSTIME, &timer, nullptr);
}

void RtcDevice::rearm_all_locked() const
{
	for (int fd : open_fds_)
		arm_locked(fd);
}

int RtcDevice::open(int)
{
	std::lock_guard lock(mutex_);
	if (int err = faults_.check(DeviceFaults::Call::open)) {
		log_.add("open failed");
		errno = err;
		return -1;
	}
	// The same clock as host_real_time_ns, which the arithmetic in arm_locked relies on.
	// TFD_NONBLOCK makes an early read fail with EAGAIN.
	int fd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
	if (fd < 0)
		return -1;
	open_fds_.insert(fd);
	// An alarm set before this open must reach the new descriptor too.
	arm_locked(fd);
	log_.add("open");
	return fd;
}

void RtcDevice::close(int fd)
{
	std::lock_guard lock(mutex_);
	open_fds_.erase(fd);
	::close(fd);
	log_.add("close");
}

ssize_t RtcDevice::read(int fd, void *buf, size_t count)
{
	unsigned long word = plat::rtc::kRtcAlarmIrqWord;
	// Checked before the timer is read, so a buffer that is too small does not use up the expiry.
	if (count < sizeof word) {
		errno = EINVAL;
		return -1;
	}
	uint64_t expirations = 0;
	if (::read(fd, &expirations, sizeof expirations) != sizeof expirations)
		return -1;
	std::memcpy(buf, &word, sizeof word);
	return sizeof word;
}

int RtcDevice::ioctl(int, unsigned long request, uintptr_t arg)
{
	using namespace plat::rtc;
	std::lock_guard lock(mutex_);
	// Logged first, so failed and unknown requests show up too.
	log_.add(request_name(request));
	if (int err = faults_.check_request(request)) {
		errno = err;
		return -1;
	}
	auto *record = reinterpret_cast<RtcTime *>(arg);
	// The interrupt switches ignore the argument, so a null one is refused just for requests that
	// carry a time.
	if ((request == kRtcRdTime || request == kRtcSetTime || request == kRtcAlmRead ||
	     request == kRtcAlmSet) &&
	    !record) {
		errno = EFAULT;
		return -1;
	}
	if (request == kRtcRdTime) {
		*record = from_epoch(now_ns_locked() / kNsPerSecond);
	} else if (request == kRtcAlmRead) {
		*record = alarm_;
	} else if (request == kRtcSetTime || request == kRtcAlmSet) {
		// Refused before any state changes.
		if (!is_valid(*record)) {
			errno = EINVAL;
			return -1;
		}
		if (request == kRtcAlmSet) {
			// Kept whole (not only hours to seconds), with its week and year days
			// filled.
			alarm_ = from_epoch(to_epoch(*record));
		} else if (frozen_seconds_) {
			// Setting a frozen clock moves it but does not start it.
			frozen_seconds_ = to_epoch(*record);
		} else {
			// Setting 1000 s while the host reads 600 s gives an offset of 400 s.
			offset_ns_ = to_epoch(*record) * kNsPerSecond - host_real_time_ns();
		}
		// Needed after setting the clock as well: the same alarm now falls at another host time.
		rearm_all_locked();
	} else if (request == kRtcAieOn || request == kRtcAieOff) {
		alarm_interrupt_ = request == kRtcAieOn;
		rearm_all_locked();
	} else {
		errno = ENOTTY;
		return -1;
	}
	return 0;
}

void RtcDevice::freeze_at(int64_t epoch_seconds)
{
	std::lock_guard lock(mutex_);
	frozen_seconds_ = epoch_seconds;
	rearm_all_locked();
}

void RtcDevice::run_from(int64_t epoch_seconds)
{
	std::lock_guard lock(mutex_);
	frozen_seconds_.reset();
	offset_ns_ = epoch_seconds * kNsPerSecond - host_real_time_ns();
	rearm_all_locked();
}

int64_t RtcDevice::now() const
{
	std::lock_guard lock(mutex_);
	return now_ns_locked() / kNsPerSecond;
}

bool RtcDevice::alarm_interrupt_on() const
{
	std::lock_guard lock(mutex_);
	return alarm_interrupt_;
}

RtcTime RtcDevice::alarm() const
{
	std::lock_guard lock(mutex_);
	return alarm_;
}

} // namespace plat::sim
