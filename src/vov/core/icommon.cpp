// Stateless helpers of the encoder front end and the image watermark.
#include "icommon.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <unistd.h>

namespace {

const char *level_name(int level)
{
	static const char *const names[] = {"error", "warning", "info", "debug"};
	if (level < 0 || level > ICOMMON_LOG_DEBUG)
		return "unknown";
	return names[level];
}

// Branch-free minimum and maximum through the sign mask of a difference taken in 64 bits, where
// it cannot overflow.
int32_t min_of(int32_t a, int32_t b)
{
	// For 3 and 5 the difference is -2 and its sign mask is all ones, so the result is 5 - 2 = 3.
	// For 7 and 5 the mask is 0 and b stays.
	int64_t diff = int64_t{a} - b;
	return static_cast<int32_t>(b + (diff & (diff >> 63)));
}

int32_t max_of(int32_t a, int32_t b)
{
	int64_t diff = int64_t{a} - b;
	return static_cast<int32_t>(a - (diff & (diff >> 63)));
}

// Divides both by their greatest common divisor, found with Euclid's remainders: 12 and 18 give 6,
// hence 2 and 3. If either is null or zero, both stay unchanged.
template <class T>
void reduce_fraction(T *num, T *den)
{
	if (!num || !den || *num == 0 || *den == 0)
		return;
	T a = *num;
	T b = *den;
	while (b) {
		T rest = a % b;
		a = b;
		b = rest;
	}
	*num /= a;
	*den /= a;
}

} // namespace

extern "C" int icommon_vlog(const char *tag, int level, const char *fmt, va_list args)
{
	int printed = fprintf(stderr, "%s[%s]: ", tag, level_name(level));
	int message = vfprintf(stderr, fmt, args);
	if (printed < 0 || message < 0)
		return -1;
	return printed + message;
}

extern "C" void icommon_log(int level, const char *fmt, ...)
{
	// Debug messages are dropped here; icommon_vlog itself prints at whatever level it is given.
	if (level > ICOMMON_LOG_INFO)
		return;
	va_list args;
	va_start(args, fmt);
	icommon_vlog("icommon", level, fmt, args);
	va_end(args);
}

extern "C" int64_t icommon_gettime_us(void)
{
	timespec now{};
	// The raw monotonic clock does not follow wall time or its adjustments, so the values serve
	// for measuring intervals, not as dates.
	if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0)
		return -1;
	return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

extern "C" void *icommon_memalign(size_t size, size_t align)
{
	long page = sysconf(_SC_PAGESIZE);
	if (align > static_cast<size_t>(page)) {
		icommon_log(ICOMMON_LOG_ERROR, "align over pagesize:%d\n", static_cast<int>(page));
		return nullptr;
	}
	void *block = memalign(align, size);
	if (!block) {
		icommon_log(ICOMMON_LOG_ERROR, "memalign size:%d (aligned %d) failed\n",
		            static_cast<int>(size), static_cast<int>(align));
		return nullptr;
	}
	return block;
}

// Does not return null: on failure the caller's message follows the one from icommon_memalign, and
// the process aborts.
extern "C" void *icommon_xmemalign(size_t size, size_t align, const char *fmt, ...)
{
	void *block = icommon_memalign(size, align);
	if (!block) {
		va_list args;
		va_start(args, fmt);
		icommon_vlog("icommon", ICOMMON_LOG_ERROR, fmt, args);
		va_end(args);
		abort();
	}
	// The first word is cleared, never more than the block holds.
	memset(block, 0, size < 4 ? size : 4);
	return block;
}

extern "C" void icommon_free(void *block)
{
	if (block)
		free(block);
}

extern "C" int32_t icommon_align(int32_t value, int32_t align)
{
	// The mask works only for a power of two: 13 aligned to 8 is 20 & -8 = 16. The sum is taken in
	// 64 bits so that it cannot overflow.
	int64_t rounded = (int64_t{value} + align - 1) & -int64_t{align};
	// A value too close to the top rounds to the last aligned value that fits.
	if (rounded > INT32_MAX)
		return static_cast<int32_t>(INT32_MAX & -int64_t{align});
	return static_cast<int32_t>(rounded);
}

extern "C" int32_t icommon_clamp(int32_t value, int32_t low, int32_t high)
{
	if (value < low)
		return low;
	if (value < high)
		return value;
	return high;
}

extern "C" double icommon_clamp_double(double value, double low, double high)
{
	// A NaN fails both comparisons and is returned as it came.
	if (value < low)
		return low;
	if (value > high)
		return high;
	return value;
}

extern "C" int32_t icommon_median3(int32_t a, int32_t b, int32_t c)
{
	// For 9, 2 and 5 this is max(2, min(9, 5)) = 5.
	return max_of(min_of(a, b), min_of(max_of(a, b), c));
}

extern "C" void icommon_reduce_fraction(uint32_t *num, uint32_t *den)
{
	reduce_fraction(num, den);
}

extern "C" void icommon_reduce_fraction64(uint64_t *num, uint64_t *den)
{
	reduce_fraction(num, den);
}
