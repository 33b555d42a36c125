// What the simulated encoder reaches of the physical memory: the bus window, mapped shared from
// the memory file in pieces that stay mapped as long as the bus. A fresh mapping of a file page
// faults on its first write, and the file system's fault handler may wait for its journal for
// milliseconds; a mapping kept across jobs pays that only once per page and write-back.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace plat::sim {

// The physical range the encoder reaches: the root's reserved-memory window, or the whole 32-bit
// space when there is none.
struct ZvpuBusWindow {
	uint64_t base = 0;
	uint64_t size = 1ull << 32;

	static ZvpuBusWindow from_root();
	bool contains(uint64_t address, uint64_t bytes) const
	{
		return address >= base && bytes <= size && address - base <= size - bytes;
	}
};

class PhysBus {
public:
	// Opens the physical-memory file of the root the bus is made under.
	explicit PhysBus(ZvpuBusWindow window);
	~PhysBus();
	PhysBus(const PhysBus &) = delete;
	PhysBus &operator=(const PhysBus &) = delete;

	const ZvpuBusWindow &window() const { return window_; }
	// The COUNT bytes at ADDRESS, null unless they all lie in the bus window and could be
	// mapped. They stay valid as long as the bus.
	uint8_t *at(uint64_t address, uint64_t count);

private:
	struct Mapping {
		uint64_t base;
		uint64_t length;
		uint8_t *data;
	};

	const ZvpuBusWindow window_;
	const int fd_;
	std::mutex mutex_;
	std::vector<Mapping> mappings_;
};

} // namespace plat::sim
