// Run-time choice between the image library's vector kernels and its per-element paths, and a
// monotonic clock for timing measurements.
#pragma once

#include <cstdint>

namespace vez {

// Both switches start at 1. useSimd is read through isSimdEnabled by the element-wise operations
// and filters; useSimdKernels is read directly by the low-level counting, norm and conversion
// kernels. They are meant to be set once, before image functions run.
extern uint8_t useSimd;
extern uint8_t useSimdKernels;

// Stores value into useSimd, then into useSimdKernels.
void setUseSimd(uint8_t value);

// The current value of useSimd (0..255; non-zero selects the vector kernels).
int isSimdEnabled();

// The monotonic clock as seconds * 1e9 + nanoseconds.
int64_t clockNanoseconds();
// clockNanoseconds units per second (1e9) and milliseconds per second (1e3).
double clockNanosecondsPerSecond();
double clockMillisecondsPerSecond();

} // namespace vez
