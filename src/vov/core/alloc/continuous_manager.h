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

	int init(uintptr_t base, int64_t length) override;
	uintptr_t alloc(int64_t size) override;
	void free(uintptr_t addr) override;
	void dump() const override;
	void dump_to_file() const override;

	const FirstFitBlocks &blocks() const { return blocks_; }

private:
	FirstFitBlocks blocks_;
};

} // namespace vov
