/*
 * Holds two SIMD flags, which setUseSimd writes together though isSimdEnabled reports only the
 * first, and a monotonic clock suited to intervals, not dates.
 */
#include "vez/simd_switch.hpp"

#include <ctime>

namespace vez {

uint8_t useSimd = 1;
uint8_t useSimdKernels = 1;

void setUseSimd(uint8_t value)
{
	useSimd = value;
	useSimdKernels = value;
}

int isSimdEnabled()
{
	return useSimd;
}

int64_t clockNanoseconds()
{
	timespec now;
	clock_gettime(CLOCK_MONOTONIC, &now);
	return (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
}

double clockNanosecondsPerSecond()
{
	return 1000000000.0;
}

double clockMillisecondsPerSecond()
{
	return 1000.0;
}

} // namespace vez
