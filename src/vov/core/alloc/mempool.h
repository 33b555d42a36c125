// The table of named memory pools: each pool's record, its memory from the general allocator, its
// own manager and the list of every block it handed out. One lock guards the table and the pools,
// so pools may be shared between threads.
#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "src/vov/core/alloc/alloc_info.h"
#include "src/vov/core/alloc/mempool_continuous.h"
#include "vov_mempool.h"

namespace vov {

struct MemPoolState {
	MemPool record{};
	VOVAlloc memory{};
	MempoolContinuous manager;
	AllocInfoList infos;
};

class MemPoolTable {
public:
	int create(int pool_id, int size, const char *name);
	MemPool *lookup(int pool_id);
	int alloc(int pool_id, VOVAlloc *alloc, int size, const char *owner);
	void free(int pool_id, VOVAlloc *alloc, uintptr_t vaddr);
	void dump(int pool_id);

	// The pool's state for tests and dumps; null when there is none.
	const MemPoolState *state(int pool_id);

private:
	MemPoolState *find_locked(int pool_id);
	// A new pool's record and its memory from the general allocator; null (printed) when the id
	// is taken or the memory is refused.
	std::unique_ptr<MemPoolState> mempool_request(int pool_id, int size,
	                                              const std::string &name);
	void dump_locked(int pool_id);

	std::mutex mutex_;
	std::array<std::unique_ptr<MemPoolState>, VOV_MEMPOOL_MAX> pools_;
};

MemPoolTable &mempool_table();

} // namespace vov
