// Patterns for the two-source byte shuffle of the vector kernels: output byte i is byte pattern[i]
// of the 32-byte pair (0..15 the first source, 16..31 the second).
#pragma once

#include <cstdint>

namespace vez {

// save_type of buildShufflePattern; it matters for operator types 2..7 only.
enum : uint8_t { LOW = 0, HIGH = 1 };

// Writes the 16-byte pattern of an operator type (0..7) and save_type into pattern. Bad arguments
// print one line and leave pattern untouched.
void buildShufflePattern(uint8_t *pattern, uint8_t operatorType, uint8_t save_type);

} // namespace vez
