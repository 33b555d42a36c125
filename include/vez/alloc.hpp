// Aligned allocation of the image library: every matrix data block and size/step block comes from
// here, so matrix data start on a 16-byte boundary.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vez {

// n bytes starting at a 16-byte boundary, or NULL when malloc fails or n plus the bookkeeping would
// wrap. The pointer-sized word just before the block holds malloc's address for the allocation.
void *fastMalloc(size_t n);

// Releases a block from fastMalloc; NULL is ignored. A pointer whose preceding word does not point
// into the bookkeeping gap fails an assertion.
void fastFree(void *ptr);

// Bytes fastMalloc adds to each request: the stored address and up to 15 bytes of alignment.
constexpr size_t kFastMallocOverhead = sizeof(void *) + 16;

} // namespace vez
