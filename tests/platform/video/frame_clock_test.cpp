// Frame stamps stay exact over long runs and across rate changes.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/sim/frame_clock.h"

namespace {

using plat::sim::FrameClock;

int64_t rounded(double value)
{
	return static_cast<int64_t>(std::llround(value));
}

TEST(FrameClock, StampsAreT0PlusTheRoundedExactTimes)
{
	struct Case {
		uint32_t num, den;
	} cases[] = {{25, 1}, {15, 1}, {30000, 1001}, {7, 3}, {65535, 1}};
	const int64_t t0 = 123456789;
	for (const auto &c : cases) {
		FrameClock clock;
		clock.set_rate(c.num, c.den);
		clock.start(t0);
		for (int64_t k = 0; k < 200000; k++) {
			int64_t exact = rounded(static_cast<double>(k) * 1e6 * c.den / c.num);
			ASSERT_EQ(clock.tick(), t0 + exact)
			        << c.num << "/" << c.den << " frame " << k;
		}
	}
}

TEST(FrameClock, ARateChangeGoesOnFromTheLastStamp)
{
	FrameClock clock;
	clock.start(1000);
	EXPECT_EQ(clock.tick(), 1000);
	EXPECT_EQ(clock.tick(), 41000);
	clock.set_rate(15, 1);
	EXPECT_EQ(clock.next_us(), 41000 + 66667);
	for (int k = 1; k <= 30; k++)
		EXPECT_EQ(clock.tick(), 41000 + rounded(k * 1e6 / 15)) << k;
	// Unrelated rates in a row keep the fraction exact as long as it fits, and far below a
	// microsecond after.
	for (uint32_t num : {30001u, 29989u, 29983u, 29959u, 25u}) {
		clock.set_rate(num, 1000);
		int64_t before = clock.next_us();
		clock.tick();
		EXPECT_NEAR(static_cast<double>(clock.next_us() - before), 1e9 / num, 1.0);
	}
}

} // namespace
