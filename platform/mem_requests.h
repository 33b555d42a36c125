// Requests of the reserved-memory driver "/dev/rmem" and the physical-memory driver "/dev/pmem",
// shared by the allocator and the simulated drivers so both agree on this build's encodings.
#pragma once

#include <sys/ioctl.h>

#include <cstdint>

namespace plat::mem {

// Cache maintenance over a range of a reserved-memory mapping: 12 bytes on the camera.
struct RmemFlushRequest {
	uintptr_t vaddr;
	int32_t size;
	int32_t dir;
};

inline constexpr unsigned long kRmemFlushCache = _IOWR('r', 0, RmemFlushRequest);
// Each answers into a 32-bit word.
inline constexpr unsigned long kPmemGetSize = _IOW('p', 3, uint32_t);
inline constexpr unsigned long kPmemGetPhys = _IOW('p', 1, uint32_t);

} // namespace plat::mem
