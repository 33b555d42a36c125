/*
 * Implements the handle operations that the DMA and pool allocators share. A handle is a heap
 * record describing one block; allocation and release receive a function that obtains the block or
 * returns it, together with the pool id found in front of the allocator. Empty handles start
 * without memory and have addresses attached later.
 */
#include "src/vov/video/alcodec/lib_fpga/contiguous_allocator.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>

#include "src/vov/video/alcodec/lib_rtos/lib_rtos.h"

namespace alcodec {

namespace {

constexpr const char *kShortage = "malloc the VOV_Alloc varible buf failed\n";

// The media SDK and the record count bytes in an int.
constexpr size_t kMaxRecordLength = size_t(std::numeric_limits<int32_t>::max());

VOVAlloc *new_record()
{
	auto *pRecord = static_cast<VOVAlloc *>(Rtos_Malloc(sizeof(VOVAlloc)));
	if (!pRecord) {
		std::printf("%s", kShortage);
		return nullptr;
	}
	// Zeroing makes the address getters return 0 for an empty handle until memory is attached.
	Rtos_Memset(pRecord, 0, sizeof(VOVAlloc));
	return pRecord;
}

} // namespace

ContiguousAllocator &record_of(TAllocator *pAllocator)
{
	// Steps back from the embedded allocator to the start of its record, by 8 bytes where pointers
	// take 8 and by 4 where they take 4.
	auto *pBytes = reinterpret_cast<char *>(pAllocator);
	return *reinterpret_cast<ContiguousAllocator *>(pBytes -
	                                                offsetof(ContiguousAllocator, allocator));
}

AL_HANDLE alloc_handle(TAllocator *pAllocator, size_t zSize, const char *pOwner, TakeMemory take)
{
	VOVAlloc *pRecord = new_record();
	if (!pRecord)
		return nullptr;
	// A size the media SDK cannot count is refused, not cut to a smaller block.
	if (zSize > kMaxRecordLength ||
	    take(record_of(pAllocator).iPoolId, pRecord, int(zSize), pOwner) < 0) {
		Rtos_Free(pRecord);
		std::printf("VOV_Alloc fails to alloc the %zu size dma buf\n", zSize);
		std::printf("%s", kShortage);
		return nullptr;
	}
	return pRecord;
}

bool free_handle(TAllocator *pAllocator, AL_HANDLE hBuf, GiveMemoryBack give_back)
{
	auto *pRecord = static_cast<VOVAlloc *>(hBuf);
	if (!pRecord)
		return true;
	// The block goes back before the record is freed, because the call still needs the record and
	// its address.
	give_back(record_of(pAllocator).iPoolId, pRecord, pRecord->vaddr);
	Rtos_Free(pRecord);
	return true;
}

AL_VADDR handle_virtual_addr(TAllocator *, AL_HANDLE hBuf)
{
	auto *pRecord = static_cast<const VOVAlloc *>(hBuf);
	return pRecord ? reinterpret_cast<AL_VADDR>(pRecord->vaddr) : nullptr;
}

AL_PADDR handle_physical_addr(TAllocator *, AL_HANDLE hBuf)
{
	auto *pRecord = static_cast<const VOVAlloc *>(hBuf);
	return pRecord ? pRecord->paddr : 0;
}

AL_HANDLE alloc_empty_handle(TAllocator *, size_t zSize, const char *pBufName)
{
	if (zSize > kMaxRecordLength) {
		std::printf("%s", kShortage);
		return nullptr;
	}
	VOVAlloc *pRecord = new_record();
	if (!pRecord)
		return nullptr;
	// Copies at most one byte less than the field, so the zeroed last byte ends a name that was
	// cut.
	if (pBufName)
		std::strncpy(pRecord->owner, pBufName, sizeof(pRecord->owner) - 1);
	// Holds the smallest size that set_extra_memory will later accept.
	pRecord->length = int32_t(zSize);
	return pRecord;
}

bool free_empty_handle(TAllocator *, AL_HANDLE hBuf)
{
	// Frees only the record; attached memory stays with whoever supplied it.
	Rtos_Free(hBuf);
	return true;
}

bool set_extra_memory(TAllocator *, AL_HANDLE hBuf, AL_VADDR pVirtualAddr, AL_PADDR uPhysicalAddr,
                      size_t zSize)
{
	auto *pRecord = static_cast<VOVAlloc *>(hBuf);
	if (!pRecord)
		return false;
	// Memory smaller than the handle describes is the caller's mistake, which it can still turn
	// into a refused frame.
	if (size_t(pRecord->length) > zSize) {
		std::fprintf(stderr, "pAlloc->info.length <= size\n");
		return false;
	}
	// The length keeps its declared value: a handle made for 4096 bytes accepts 8192 and still
	// says 4096, while 4095 is refused.
	pRecord->vaddr = reinterpret_cast<uintptr_t>(pVirtualAddr);
	pRecord->paddr = uPhysicalAddr;
	return true;
}

} // namespace alcodec
