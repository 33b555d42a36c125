/*
 * Asks the board layer for cache maintenance on a memory range and turns its zero result into
 * true.
 */
#include "src/vov/video/alcodec/lib_fpga/board_mips.h"
#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

extern "C" {

bool Rtos_FlushCacheMemory(void *pMem, size_t zSize)
{
	return AL_Board_FlushCache(static_cast<AL_VADDR>(pMem), zSize, AL_CACHE_WRITE_BACK) == 0;
}

bool Rtos_InvalidateCacheMemory(void *pMem, size_t zSize)
{
	return AL_Board_FlushCache(static_cast<AL_VADDR>(pMem), zSize, AL_CACHE_INVALIDATE) == 0;
}
}
