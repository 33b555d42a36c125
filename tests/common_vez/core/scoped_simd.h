// Sets both SIMD switches for the scope of a test and restores their start value after it; the
// switches are process globals, so tests that use this never run on parallel threads.
#pragma once

#include <cstdint>

#include "vez/simd_switch.hpp"

struct ScopedSimd {
	explicit ScopedSimd(uint8_t value) { vez::setUseSimd(value); }
	~ScopedSimd() { vez::setUseSimd(1); }
	ScopedSimd(const ScopedSimd &) = delete;
	ScopedSimd &operator=(const ScopedSimd &) = delete;
};
