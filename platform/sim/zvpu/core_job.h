// One job of a simulated encoder core: the command list (or, for the JPEG core, the command
// registers) it was started on, and what running it wrote. The zero-work core codes nothing: it
// walks the list, checks every entry lies on the bus, and leaves a status of 0 bytes in each.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/sim/zvpu/phys_bus.h"

namespace plat::sim {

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

ZvpuJobResult run_zero_work_list(PhysBus &bus, uint32_t list);

} // namespace plat::sim
