// The simulated SoC physical address space: one sparse 4 GiB file whose offsets are physical
// addresses. The program and the stand-in processes of one root map the same file, so an address
// written through one view ("/dev/mem", "/dev/rmem", ...) reads back through another and in
// another process of that root; a process without a root has a space of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat::sim {

inline constexpr uint64_t kPhysSpaceSize = 1ull << 32;

// The file's path: ZERCAM_PHYSMEM when set, else "/tmp/zercam-physmem" under the root; empty
// without a root, where the space is this process's own.
std::string phys_memory_path();

// Opens a new read-write descriptor on the file, creating it at full size if needed; -1 on failure.
int open_phys_memory();

// Word and block access for tests and stand-ins (pread/pwrite, no mapping needed).
// Each returns false when the range leaves the 32-bit space or the file cannot be reached.
bool phys_read(uint32_t addr, void *buf, size_t count);
bool phys_write(uint32_t addr, const void *buf, size_t count);
uint32_t phys_read32(uint32_t addr);
void phys_write32(uint32_t addr, uint32_t value);

} // namespace plat::sim
