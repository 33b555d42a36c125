// Where this process has simulated physical memory mapped: each mapping made through a view of it
// ("/dev/mem", "/dev/rmem", "/dev/pmem") is recorded until it is unmapped, so a simulated driver
// that is handed a virtual address can find the physical one, as a kernel walks the page tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace plat::sim {

void add_phys_mapping(const void *vaddr, size_t length, uint64_t paddr);
// Forgets every mapping that overlaps [VADDR, VADDR + LENGTH).
void drop_phys_mappings(const void *vaddr, size_t length);
// The physical address of VADDR when all of [VADDR, VADDR + LENGTH) lies in one mapping.
std::optional<uint32_t> phys_address_of(uintptr_t vaddr, uint64_t length);

} // namespace plat::sim
