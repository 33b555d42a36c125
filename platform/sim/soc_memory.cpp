/*
 * Opens the simulated physical memory file as shared mappings, so that stores made here reach
 * whatever else maps the file. SocMemory keeps one mapping for registers and one for the reserved
 * window, and reopens either when covers() rejects it. Replacing a mapping drops only SocMemory's
 * own reference; the callers' owner pointers decide when munmap runs.
 */
#include "platform/sim/soc_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>

#include "platform/sim/kernel_cmdline.h"
#include "platform/sim/phys_memory.h"

namespace plat::sim {

std::shared_ptr<PhysMapping> PhysMapping::open(uint64_t base, uint64_t size)
{
	uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
	// mmap takes only page-aligned offsets. With 4096-byte pages, 0x13309888 maps from 0x13309000,
	// and the length grows by the 0x888 bytes in front.
	uint64_t start = base & ~(page - 1);
	int fd = open_phys_memory();
	if (fd < 0)
		return nullptr;
	void *data = mmap(nullptr, size + (base - start), PROT_READ | PROT_WRITE, MAP_SHARED, fd,
	                  static_cast<off_t>(start));
	::close(fd);
	if (data == MAP_FAILED)
		return nullptr;
	return std::make_shared<PhysMapping>(phys_memory_path(), start, size + (base - start),
	                                     static_cast<uint8_t *>(data));
}

PhysMapping::PhysMapping(std::string path, uint64_t base, uint64_t size, uint8_t *data)
        : path_(std::move(path)), base_(base), size_(size), data_(data)
{}

PhysMapping::~PhysMapping()
{
	munmap(data_, size_);
}

bool PhysMapping::covers(uint64_t addr, uint64_t count) const
{
	// A different memory file makes a mapping stale even where its addresses still fit.
	return path_ == phys_memory_path() && addr >= base_ && addr + count <= base_ + size_;
}

uint32_t *SocMemory::line_counter(std::shared_ptr<PhysMapping> &owner)
{
	if (!registers_ || !registers_->covers(kLineCounterReg, sizeof(uint32_t)))
		registers_ = PhysMapping::open(kLineCounterReg, sizeof(uint32_t));
	owner = registers_;
	if (!owner)
		return nullptr;
	return reinterpret_cast<uint32_t *>(owner->at(kLineCounterReg));
}

uint8_t *SocMemory::buffer(uint32_t userptr, uint32_t length, std::shared_ptr<PhysMapping> &owner)
{
	if (!rmem_ || !rmem_->covers(userptr, length)) {
		auto window = rmem_window();
		if (!window)
			return nullptr;
		rmem_ = PhysMapping::open(window->base, window->size);
		if (!rmem_ || !rmem_->covers(userptr, length))
			return nullptr;
	}
	owner = rmem_;
	return owner->at(userptr);
}

void SocMemory::store(uint32_t *reg, uint32_t value)
{
	// A null register, line_counter()'s answer on failure, is skipped.
	if (reg)
		std::atomic_ref<uint32_t>(*reg).store(value, std::memory_order_release);
}

} // namespace plat::sim
