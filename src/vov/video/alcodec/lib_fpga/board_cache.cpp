#include <limits>

#include "src/vov/video/alcodec/lib_fpga/board_mips.h"
#include "vov_alloc.h"

extern "C" int AL_Board_FlushCache(AL_VADDR pVirtAddr, size_t zSize, int iDirection)
{
	// The media SDK counts the range in an int; a longer one is refused rather than cut short.
	if (zSize > size_t(std::numeric_limits<int32_t>::max()))
		return -1;
	return VOV_FlushCache(reinterpret_cast<uintptr_t>(pVirtAddr), int(zSize), iDirection);
}
