// A memory pool's own manager: first fit over 256-byte granules with named blocks, dumped into the
// log and into "/tmp/mempool-" followed by the pool's name.
#pragma once

#include <string>

#include "src/vov/core/alloc/first_fit_blocks.h"

namespace vov {

class MempoolContinuous {
public:
	static constexpr int64_t kGranule = 256;

	MempoolContinuous();
	MempoolContinuous(const MempoolContinuous &) = delete;
	MempoolContinuous &operator=(const MempoolContinuous &) = delete;

	// Zeroes the region and makes it one free block; -1 for a null base or fewer than 256
	// bytes. NAME (63 characters kept) names the pool's dump file.
	int init(uintptr_t base, int64_t length, const char *name)
	{
		return mempool_continuous_init(base, length, name);
	}
	uintptr_t alloc(int64_t size, const char *owner)
	{
		return mempool_continuous_alloc(size, owner);
	}
	// False, logged, when ADDR is no block handed out.
	bool free(uintptr_t addr) { return mempool_continuous_free(addr); }
	void dump_info() const;
	void dump_info_to_file() const { mempool_continuous_dump_info_to_file(); }

	const FirstFitBlocks &blocks() const { return blocks_; }

private:
	// The manager's steps under the names its log records carry.
	int mempool_continuous_init(uintptr_t base, int64_t length, const char *name);
	uintptr_t mempool_continuous_alloc(int64_t size, const char *owner);
	bool mempool_continuous_free(uintptr_t addr);
	void mempool_continuous_dump_info_to_file() const;

	FirstFitBlocks blocks_;
	std::string name_;
};

// NAME cut to the 63 characters a pool's name fields hold.
std::string pool_name(const char *name);

} // namespace vov
