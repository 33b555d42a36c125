// One job of a simulated encoder core: the command list (or, for the JPEG core, the command
// registers) it was started on, and what running it wrote. The zero-work core codes nothing: it
// walks the list, checks every entry lies on the bus, and leaves a status of 0 bytes in each.
#pragma once

#include <cstdint>
#include <string>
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

struct ZvpuJob {
	int core = 0;
	bool jpeg = false;
	uint32_t list = 0;
	uint64_t generation = 0;
};

struct ZvpuJobResult {
	int slices = 0;
	uint64_t bytes = 0;
	// 32x32 blocks of the picture, which set a paced job's length.
	uint64_t blocks = 0;
	std::vector<std::string> violations;
};

// Lists longer than this are taken as a missing last-slice bit.
inline constexpr int kMaxListEntries = 200;

// PHYS_FD is a descriptor of the physical-memory file; the list is reached through one shared
// mapping per job, so a job costs no system call per entry.
ZvpuJobResult run_zero_work_list(int phys_fd, uint32_t list, const ZvpuBusWindow &bus);

} // namespace plat::sim
