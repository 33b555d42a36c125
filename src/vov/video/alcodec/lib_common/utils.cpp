/*
 * Both logarithms come from bit widths: for 5, rounding up gives 3, rounding down 2.
 */
#include "src/vov/video/alcodec/lib_common/utils.h"

#include <bit>

#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

extern "C" {

int ceil_log2(uint16_t n)
{
	AL_Assert(n > 0);
	return int(std::bit_width(unsigned(n) - 1));
}

int FloorLog2(uint16_t n)
{
	return int(std::bit_width(unsigned(n))) - 1;
}
}
