// The general allocator's continuous manager: first fit over 4096-byte granules, with a dump into
// the log and into "/tmp/continuous_mem_info".
#pragma once

#include "src/vov/core/alloc/first_fit_blocks.h"
#include "src/vov/core/alloc/region_manager.h"

namespace vov {

class ContinuousManager : public RegionManager {
public:
	static constexpr int64_t kGranule = 4096;

	ContinuousManager();
	ContinuousManager(const ContinuousManager &) = delete;
	ContinuousManager &operator=(const ContinuousManager &) = delete;

	int init(uintptr_t base, int64_t length) override { return continuous_init(base, length); }
	uintptr_t alloc(int64_t size) override { return continuous_alloc(size); }
	void free(uintptr_t addr) override { continuous_free(addr); }
	void dump() const override { continuous_dump_info(); }
	void dump_to_file() const override { continuous_dump_info_to_file(); }

	const FirstFitBlocks &blocks() const { return blocks_; }

private:
	// The manager's steps under the names its log records carry.
	int continuous_init(uintptr_t base, int64_t length);
	uintptr_t continuous_alloc(int64_t size);
	void continuous_free(uintptr_t addr);
	void continuous_dump_info() const;
	void continuous_dump_info_to_file() const;

	FirstFitBlocks blocks_;
};

} // namespace vov
