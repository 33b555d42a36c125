// The SoC's own view of the simulated physical memory: the reserved window its capture channels
// write frames into and channel 0's line-counter register. Each is a shared mapping that a frame
// being written keeps alive, so a window moved meanwhile (a new root, a new command line) is
// unmapped only when that frame is done.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace plat::sim {

// Channel 0's capture line counter: rows written = value >> 16.
inline constexpr uint32_t kLineCounterReg = 0x13309888;
inline constexpr uint32_t kLineCounterStopped = 0xFFFF0000;

// A shared mapping of a window of the simulated physical memory file.
class PhysMapping {
public:
	// Maps SIZE bytes from physical address BASE; null when the memory file cannot be mapped.
	static std::shared_ptr<PhysMapping> open(uint64_t base, uint64_t size);
	PhysMapping(std::string path, uint64_t base, uint64_t size, uint8_t *data);
	~PhysMapping();
	PhysMapping(const PhysMapping &) = delete;
	PhysMapping &operator=(const PhysMapping &) = delete;

	// [ADDR, ADDR + COUNT) lies in this mapping of the current memory file.
	bool covers(uint64_t addr, uint64_t count) const;
	uint8_t *at(uint64_t addr) const { return data_ + (addr - base_); }

private:
	std::string path_;
	uint64_t base_;
	uint64_t size_;
	uint8_t *data_;
};

class SocMemory {
public:
	// Channel 0's line-counter register, OWNER keeping it mapped; null when it cannot be
	// mapped.
	uint32_t *line_counter(std::shared_ptr<PhysMapping> &owner);
	// The LENGTH bytes at USERPTR in the reserved window, OWNER keeping them mapped; null when
	// they are not all in the window.
	uint8_t *buffer(uint32_t userptr, uint32_t length, std::shared_ptr<PhysMapping> &owner);

	// A register store the reader of the mapping sees in order with the pixels before it.
	static void store(uint32_t *reg, uint32_t value);

private:
	std::shared_ptr<PhysMapping> rmem_;
	std::shared_ptr<PhysMapping> registers_;
};

} // namespace plat::sim
