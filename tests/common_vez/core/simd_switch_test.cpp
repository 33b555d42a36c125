/*
 * Checks that both SIMD switches start at 1 and are set together, and that the clock does not run
 * backwards.
 */
#include <gtest/gtest.h>

#include "tests/common_vez/core/scoped_simd.h"
#include "vez/simd_switch.hpp"

namespace {

TEST(SimdSwitchTest, BothSwitchesStartOn)
{
	EXPECT_EQ(vez::isSimdEnabled(), 1);
	EXPECT_EQ(vez::useSimd, 1);
	EXPECT_EQ(vez::useSimdKernels, 1);
}

TEST(SimdSwitchTest, SetterStoresIntoBoth)
{
	// The stored value comes back as it is, not reduced to 0 or 1. ScopedSimd puts both switches
	// back to 1 after each round.
	const struct {
		uint8_t value;
		int enabled;
	} cases[] = {{0, 0}, {2, 2}, {255, 255}, {1, 1}};
	for (const auto &c : cases) {
		ScopedSimd scoped(c.value);
		EXPECT_EQ(vez::isSimdEnabled(), c.enabled);
		EXPECT_EQ(vez::useSimdKernels, c.value);
	}
}

TEST(SimdSwitchTest, ClockNeverDecreasesAndStatesItsRate)
{
	int64_t previous = vez::clockNanoseconds();
	for (int i = 0; i < 10000; i++) {
		const int64_t now = vez::clockNanoseconds();
		ASSERT_GE(now, previous);
		previous = now;
	}
	EXPECT_EQ(vez::clockNanosecondsPerSecond(), 1e9);
	EXPECT_EQ(vez::clockMillisecondsPerSecond(), 1e3);
}

} // namespace
