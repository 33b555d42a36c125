// The colour-correction coefficients in the driver's 14-bit two's-complement fixed point with 10
// fraction bits: -8.0 (0x2000) up to 8191/1024 (0x1fff).
#pragma once

#include <cstdint>

namespace vov::isp {

// The driver's word for X: values beyond the range saturate, values between -0.00001 and 0 and
// those whose magnitude truncates to 0 give 0.
uint32_t ccm_word(float x);
// The value of the driver's word W.
float ccm_value(uint32_t w);

} // namespace vov::isp
