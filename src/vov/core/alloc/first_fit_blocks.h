// A first-fit list of variable blocks in address order over one region, rounded to a granule,
// merging free neighbours on release. The general allocator's continuous manager (4096-byte
// granules) and each memory pool's manager (256-byte granules, named blocks) are instances; each
// logs under its own tag and dumps in its own format.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>

namespace vov {

struct FitBlock {
	uintptr_t addr;
	int64_t size;
	bool used;
	std::string name;
};

struct FitTotals {
	int64_t total;
	int64_t used;
	int64_t free;
	// used x 100 / total.
	long long usage_rate() const { return total ? used * 100 / total : 0; }
};

class FirstFitBlocks {
public:
	// DUMP is run after a failed request or release, as the managers' failures require.
	FirstFitBlocks(const char *tag, int64_t granule, int64_t min_length,
	               std::function<void()> dump);

	// Each call logs under FUNC, the name of the manager's step that runs it.
	// One free block over the region, named NAME; a second call changes nothing. -1 for a null
	// base or a region below the minimum length.
	int init(const char *func, uintptr_t base, int64_t length, const std::string &name);
	bool inited() const { return !blocks_.empty(); }
	// Address of a block of SIZE rounded up to the granule, 0 when none is free; the free rest
	// of a split block carries OWNER.
	uintptr_t alloc(const char *func, int64_t size, const std::string &owner);
	// False, logged, when ADDR is no block handed out.
	bool free(const char *func, uintptr_t addr);

	const std::list<FitBlock> &blocks() const { return blocks_; }
	FitTotals totals() const;

private:
	// Cuts BLOCK to HEAD bytes, the rest a free block of OWNER after it; false on a shortage,
	// with nothing changed.
	bool split(std::list<FitBlock>::iterator block, int64_t head, const std::string &owner);

	const char *tag_;
	int64_t granule_;
	int64_t min_length_;
	std::function<void()> dump_;
	// The first block, at the region's base, is the list head.
	std::list<FitBlock> blocks_;
};

} // namespace vov
