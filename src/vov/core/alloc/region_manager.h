// A region manager hands out blocks of the region an allocation method mapped. Each instance runs
// one region, so several regions can be managed in one process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace vov {

class RegionManager {
public:
	virtual ~RegionManager() = default;

	// 0, or -1 when the region cannot be managed.
	virtual int init(uintptr_t base, int64_t length) = 0;
	// The block's address, 0 when none can be given.
	virtual uintptr_t alloc(int64_t size) = 0;
	virtual void free(uintptr_t addr) = 0;
	virtual void dump() const = 0;
	// Only a manager with a dump file writes one.
	virtual void dump_to_file() const {}
};

// "buddy" or "continuous"; any other name gives the buddy manager.
std::unique_ptr<RegionManager> make_region_manager(const std::string &name);

} // namespace vov
