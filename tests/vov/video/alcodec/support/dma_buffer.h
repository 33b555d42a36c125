// Contiguous memory the simulated encoder reaches, from the test program's memory board.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "src/vov/video/alcodec/lib_fpga/board_mips.h"
#include "tests/vov/video/alcodec/support/zvpu_fixture.h"

namespace alcodec_test {

// Holds one block from the DMA allocator for the object's lifetime and shows the same memory as
// bytes, 32-bit words or a physical address. Copying is disabled because two owners would free the
// same handle.
class DmaBuffer {
public:
	explicit DmaBuffer(size_t bytes, uint8_t fill = 0)
	        : allocator_(createDmaAllocator(kZvpuPath)),
	          handle_(allocator_->vtable->pfnAlloc(allocator_, bytes)), size_(bytes)
	{
		std::memset(data(), fill, bytes);
	}
	~DmaBuffer() { allocator_->vtable->pfnFree(allocator_, handle_); }
	DmaBuffer(const DmaBuffer &) = delete;
	DmaBuffer &operator=(const DmaBuffer &) = delete;

	uint8_t *data() { return allocator_->vtable->pfnGetVirtualAddr(allocator_, handle_); }
	uint32_t phys() { return allocator_->vtable->pfnGetPhysicalAddr(allocator_, handle_); }
	// FIRST_BYTE is a byte offset, not a word index: words(8)[1] covers bytes 12 to 15.
	uint32_t *words(size_t first_byte = 0)
	{
		return reinterpret_cast<uint32_t *>(data() + first_byte);
	}
	std::span<uint8_t> bytes() { return {data(), size_}; }

private:
	TAllocator *allocator_;
	AL_HANDLE handle_;
	size_t size_;
};

} // namespace alcodec_test
