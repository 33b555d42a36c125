// One register access through "/dev/mem", logging its failures under the caller's tag.
#pragma once

#include <cstdint>

namespace vov {

// Reads (WRITE false) or writes one 32-bit register at a word-aligned physical address; 0 or -1.
int regrw(uint32_t addr, uint32_t *word, bool write, const char *tag);

} // namespace vov
