/*
 * Pads the request by the alignment, then derives from the block's device address where aligned
 * use can start.
 */
#include "src/vov/video/alcodec/lib_common/aligned_alloc.h"

#include <limits>

#include "src/vov/video/alcodec/lib_common/allocate_named.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

extern "C" AL_HANDLE AlignedAlloc(TAllocator *pAllocator, const char *pBufName, uint32_t uSize,
                                  uint32_t uAlignment, uint32_t *pAllocatedSize, uint32_t *pOffset)
{
	AL_Assert(uAlignment > 0);
	// The 64-bit sum lets a size near 4 GiB be refused instead of wrapping to a tiny block.
	uint64_t uAllocated = uint64_t(uSize) + uAlignment;
	if (uAllocated > std::numeric_limits<uint32_t>::max())
		return nullptr;
	AL_HANDLE hBuf = alcodec::allocate_named(pAllocator, uAllocated, pBufName);
	if (!hBuf)
		return nullptr;
	// At alignment 256 an address of 0x1010 gives 256 - 16 = 240; the outer modulo turns 256 into
	// 0 for an aligned address.
	AL_PADDR uPhysical = pAllocator->vtable->pfnGetPhysicalAddr(pAllocator, hBuf);
	*pAllocatedSize = uint32_t(uAllocated);
	*pOffset = (uAlignment - uPhysical % uAlignment) % uAlignment;
	return hBuf;
}
