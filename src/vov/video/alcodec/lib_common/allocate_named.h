// A named allocation on any allocator: allocators without names allocate plainly.
#pragma once

#include <cstddef>

#include "src/vov/video/alcodec/lib_fpga/allocator.h"

namespace alcodec {

inline AL_HANDLE allocate_named(TAllocator *pAllocator, size_t zSize, const char *pName)
{
	const AL_AllocatorVtable &slots = *pAllocator->vtable;
	if (slots.pfnAllocNamed)
		return slots.pfnAllocNamed(pAllocator, zSize, pName);
	return slots.pfnAlloc(pAllocator, zSize);
}

} // namespace alcodec
