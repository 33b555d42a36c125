// Chunk memory of a buffer, always from and back to the buffer's allocator.
#pragma once

#include "src/vov/video/alcodec/lib_fpga/allocator.h"

namespace alcodec {

// A record without memory for EMPTY (from AllocEmpty: an allocator without it cannot make one);
// otherwise memory from AllocNamed when the allocator names its blocks, else from Alloc. False
// when the allocator cannot give the chunk; a null handle for size 0 is a chunk.
bool allocate_chunk(TAllocator *allocator, uint32_t size, bool empty, const char *name,
                    AL_HANDLE *handle);
// Gives the chunk back the way it was made: FreeEmpty for a record without memory when the
// allocator has it, Free otherwise.
void free_chunk(TAllocator *allocator, AL_HANDLE handle, bool empty);

} // namespace alcodec
