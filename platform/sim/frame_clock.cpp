/*
 * Steps a time stamp forward by one frame period at a time without letting rounding errors add up.
 * next works out the coming stamp exactly, the next_ readers convert it, and tick stores the exact
 * value as the base of the following one. There is no lock, so callers have to serialise access.
 */
#include "platform/sim/frame_clock.h"

#include <time.h>

#include <cmath>
#include <numeric>

namespace plat::sim {

namespace {

constexpr int64_t kMicrosPerSecond = 1000000;
// Past this denominator (several unrelated rates in a row) the fraction is kept in 2^-20 us steps
// instead, far below the microsecond a stamp is rounded to.
constexpr int64_t kMaxDivisor = int64_t{1} << 31;
constexpr int64_t kCoarseDivisor = int64_t{1} << 20;

} // namespace

int64_t raw_now_ns()
{
	struct timespec now;
	clock_gettime(CLOCK_MONOTONIC_RAW, &now);
	return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// NUM must not be 0, since it is the divisor of every period. The last stamp stays, so the new
// rate already sets the distance to the next tick.
void FrameClock::set_rate(uint32_t num, uint32_t den)
{
	num_ = num;
	den_ = den;
}

int64_t FrameClock::period_ns() const
{
	return (int64_t{den_} * kMicrosPerSecond * 1000 + num_ / 2) / num_;
}

void FrameClock::start(int64_t t0_us)
{
	started_ = true;
	has_last_ = false;
	t0_ = Exact{t0_us, 0, 1};
}

FrameClock::Exact FrameClock::plus_period(Exact time, uint32_t num, uint32_t den)
{
	// At 15/1 the period is 66666 us and 10/15, reduced to 2/3. A second step gives 4/3, which
	// carries one microsecond and leaves 133333 1/3.
	int64_t micros = int64_t{den} * kMicrosPerSecond;
	time.us += micros / num;
	int64_t r = micros % num;
	if (r == 0)
		return time;
	int64_t rem = time.rem * num + r * time.div;
	int64_t div = time.div * num;
	int64_t g = std::gcd(rem, div);
	rem /= g;
	div /= g;
	time.us += rem / div;
	rem %= div;
	if (div > kMaxDivisor) {
		rem = std::llround(static_cast<double>(rem) / static_cast<double>(div) *
		                   static_cast<double>(kCoarseDivisor));
		div = kCoarseDivisor;
		// Rounding can bring the fraction up to a whole microsecond, which is carried here to keep
		// rem below div.
		time.us += rem / div;
		rem %= div;
	}
	time.rem = rem;
	time.div = div;
	return time;
}

FrameClock::Exact FrameClock::next() const
{
	return has_last_ ? plus_period(last_, num_, den_) : t0_;
}

int64_t FrameClock::next_us() const
{
	Exact time = next();
	return time.us + (2 * time.rem >= time.div ? 1 : 0);
}

int64_t FrameClock::next_ns() const
{
	Exact time = next();
	return time.us * 1000 + time.rem * 1000 / time.div;
}

int64_t FrameClock::tick()
{
	// The stamp is read before last_ moves, or it would be one period late.
	int64_t stamp = next_us();
	last_ = next();
	has_last_ = true;
	return stamp;
}

} // namespace plat::sim
