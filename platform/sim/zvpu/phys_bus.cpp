#include "platform/sim/zvpu/phys_bus.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "platform/sim/kernel_cmdline.h"
#include "platform/sim/phys_memory.h"

namespace plat::sim {

namespace {

// Mapped a piece at a time, so a 32-bit process maps only what its jobs touch.
constexpr uint64_t kPieceBytes = 16ull << 20;

} // namespace

ZvpuBusWindow ZvpuBusWindow::from_root()
{
	auto window = rmem_window();
	if (!window)
		return {};
	return {window->base, window->size};
}

PhysBus::PhysBus(ZvpuBusWindow window) : window_(window), fd_(open_phys_memory()) {}

PhysBus::~PhysBus()
{
	for (const Mapping &mapping : mappings_)
		munmap(mapping.data, size_t(mapping.length));
	// Closed directly, not through the seam: the seam may drop the device while it holds its
	// own lock.
	if (fd_ >= 0)
		::close(fd_);
}

uint8_t *PhysBus::at(uint64_t address, uint64_t count)
{
	if (fd_ < 0 || !window_.contains(address, count))
		return nullptr;
	std::lock_guard lock(mutex_);
	for (const Mapping &mapping : mappings_)
		if (address >= mapping.base && address - mapping.base + count <= mapping.length)
			return mapping.data + (address - mapping.base);
	uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
	uint64_t start = std::max(address / kPieceBytes * kPieceBytes, window_.base / page * page);
	uint64_t end = std::min((address + count + kPieceBytes - 1) / kPieceBytes * kPieceBytes,
	                        std::min(window_.base + window_.size, kPhysSpaceSize));
	if (uint64_t(size_t(end - start)) != end - start)
		return nullptr;
	void *mapped = mmap(nullptr, size_t(end - start), PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
	                    off_t(start));
	if (mapped == MAP_FAILED)
		return nullptr;
	mappings_.push_back({start, end - start, static_cast<uint8_t *>(mapped)});
	return static_cast<uint8_t *>(mapped) + (address - start);
}

} // namespace plat::sim
