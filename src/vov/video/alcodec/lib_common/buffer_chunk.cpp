/*
 * Picks the allocator slot that makes or frees a chunk. The empty flag given when freeing must be
 * the one used when allocating, since it selects the slot.
 */
#include "src/vov/video/alcodec/lib_common/buffer_chunk.h"

namespace alcodec {

bool allocate_chunk(TAllocator *allocator, uint32_t size, bool empty, const char *name,
                    AL_HANDLE *handle)
{
	const AL_AllocatorVtable *table = allocator->vtable;
	if (empty) {
		if (!table->pfnAllocEmpty)
			return false;
		*handle = table->pfnAllocEmpty(allocator, size, name);
	} else if (table->pfnAllocNamed) {
		*handle = table->pfnAllocNamed(allocator, size, name);
	} else {
		*handle = table->pfnAlloc(allocator, size);
	}
	// For size 0 a null handle counts as success, so callers must test the result and not the
	// handle.
	return *handle || size == 0;
}

void free_chunk(TAllocator *allocator, AL_HANDLE handle, bool empty)
{
	const AL_AllocatorVtable *table = allocator->vtable;
	// Without pfnFreeEmpty even an empty chunk goes to pfnFree, as happens with wrapped data
	// marked empty.
	if (empty && table->pfnFreeEmpty)
		table->pfnFreeEmpty(allocator, handle);
	else
		table->pfnFree(allocator, handle);
}

} // namespace alcodec
