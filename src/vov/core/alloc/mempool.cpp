#include "src/vov/core/alloc/mempool.h"

#include <cstdio>
#include <string>

#include "platform/fixed_path.h"
#include "platform/process_long.h"
#include "src/vov/core/alloc/alloc_log.h"

namespace vov {

namespace {

#define MEMPOOL_LOG(level, ...) VOV_LOG((level), alloc_tag::kMempool, __VA_ARGS__)

bool valid_id(int pool_id)
{
	return pool_id >= 0 && pool_id < VOV_MEMPOOL_MAX;
}

// Gives the pool record up: its client's object first, then the record.
void release(std::unique_ptr<MemPoolState> pool)
{
	if (pool && pool->record.user_free)
		pool->record.user_free(pool->record.user);
}

} // namespace

MemPoolTable &mempool_table()
{
	static plat::NeverDestroyed<MemPoolTable> instance;
	return *instance;
}

MemPoolState *MemPoolTable::find_locked(int pool_id)
{
	return valid_id(pool_id) ? pools_[static_cast<size_t>(pool_id)].get() : nullptr;
}

const MemPoolState *MemPoolTable::state(int pool_id)
{
	std::lock_guard lock(mutex_);
	return find_locked(pool_id);
}

int MemPoolTable::create(int pool_id, int size, const char *name)
{
	if (!valid_id(pool_id))
		return -1;
	std::lock_guard lock(mutex_);
	if (find_locked(pool_id)) {
		std::fprintf(stderr, "already request\n");
		return -1;
	}
	auto pool = std::make_unique<MemPoolState>();
	std::string label = pool_name(name);
	if (VOV_Alloc(&pool->memory, size, label.c_str()) != 0) {
		std::fprintf(stderr, "VOV Alloc error\n");
		return -1;
	}
	pool->record.pool_id = pool_id;
	pool->record.vaddr = pool->memory.vaddr;
	pool->record.paddr = pool->memory.paddr;
	pool->record.size = size;
	pool->record.alloc = &pool->memory;
	if (pool->manager.init(pool->record.vaddr, size, label.c_str()) != 0) {
		// The pool's memory goes back with its record, so a retry finds the allocator as it
		// was.
		VOV_Free(&pool->memory, pool->memory.vaddr);
		release(std::move(pool));
		return -1;
	}
	pools_[static_cast<size_t>(pool_id)] = std::move(pool);
	return 0;
}

MemPool *MemPoolTable::lookup(int pool_id)
{
	std::lock_guard lock(mutex_);
	MemPoolState *pool = find_locked(pool_id);
	if (!pool) {
		std::fprintf(stderr, "should request poolId, poolId: %d\n", pool_id);
		return nullptr;
	}
	return &pool->record;
}

int MemPoolTable::alloc(int pool_id, VOVAlloc *alloc, int size, const char *owner)
{
	if (!alloc) {
		MEMPOOL_LOG(VOV_LOG_ERROR, "VOVAlloc *alloc = NULL\n");
		return -1;
	}
	std::lock_guard lock(mutex_);
	MemPoolState *pool = find_locked(pool_id);
	if (!pool) {
		MEMPOOL_LOG(VOV_LOG_ERROR, "get Za mempool error\n");
		return -1;
	}
	std::string label = record_owner(owner);
	MEMPOOL_LOG(VOV_LOG_DEBUG, "poolId: %d================> %s, %d, owner: %s, size: %d\n",
	            pool_id, "VOV_PoolAlloc", __LINE__, label.c_str(), size);
	uintptr_t vaddr = pool->manager.alloc(size, label.c_str());
	if (!vaddr) {
		MEMPOOL_LOG(VOV_LOG_ERROR, "g_alloc.alloc_mem failed\n");
		return -1;
	}
	AllocInfo info;
	info.owner = label;
	info.vaddr = vaddr;
	info.length = size;
	info.ref_cnt = 1;
	info.paddr = VOV_Virt_to_Phys(vaddr);
	pool->infos.push_back(info);

	fill_alloc_record(*alloc, info);
	dump_locked(pool_id);
	return 0;
}

void MemPoolTable::free(int pool_id, VOVAlloc *alloc, uintptr_t vaddr)
{
	if (!alloc || !vaddr) {
		MEMPOOL_LOG(VOV_LOG_ERROR, "VOVAlloc *alloc == NULL or ptr == NULL\n");
		return;
	}
	std::lock_guard lock(mutex_);
	MemPoolState *pool = find_locked(pool_id);
	if (!pool) {
		MEMPOOL_LOG(VOV_LOG_ERROR, "get Za mempool error\n");
		return;
	}
	MEMPOOL_LOG(VOV_LOG_DEBUG, "poolId: %d================> %s, %d, owner: %s, size: %d\n",
	            pool_id, "VOV_PoolFree", __LINE__, alloc->owner, alloc->length);
	pool->manager.free(vaddr);
	if (--alloc->ref_cnt == 0) {
		alloc->vaddr = 0;
		alloc->paddr = 0;
	}
	dump_locked(pool_id);
}

void MemPoolTable::dump(int pool_id)
{
	std::lock_guard lock(mutex_);
	dump_locked(pool_id);
}

void MemPoolTable::dump_locked(int pool_id)
{
	MemPoolState *pool = find_locked(pool_id);
	if (!pool) {
		MEMPOOL_LOG(VOV_LOG_ERROR, "get za mempool error: %d\n", pool_id);
		return;
	}
	pool->manager.dump_info_to_file();
	// The list is written only where a marker file asks for it.
	std::string path = "/tmp/mempool_manager_pool" + std::to_string(pool_id);
	std::string host_path = plat::fixed_path(path);
	std::FILE *marker = std::fopen(host_path.c_str(), "r");
	if (!marker)
		return;
	std::fclose(marker);
	std::FILE *file = std::fopen(host_path.c_str(), "w");
	if (!file) {
		MEMPOOL_LOG(VOV_LOG_ERROR, "Open %s failed\n", path.c_str());
		return;
	}
	write_alloc_infos(file, pool->infos);
	std::fclose(file);
}

} // namespace vov

extern "C" {

int mempool_create(int pool_id, int size, const char *name)
{
	return vov::mempool_table().create(pool_id, size, name);
}

MemPool *mempool_lookup(int pool_id)
{
	return vov::mempool_table().lookup(pool_id);
}

MemPool *mempool_get(int pool_id)
{
	return vov::mempool_table().lookup(pool_id);
}

MemPool *VOV_PoolGet(int pool_id)
{
	return vov::mempool_table().lookup(pool_id);
}

int VOV_PoolAlloc(int pool_id, VOVAlloc *alloc, int size, const char *owner)
{
	return vov::mempool_table().alloc(pool_id, alloc, size, owner);
}

void VOV_PoolFree(int pool_id, VOVAlloc *alloc, uintptr_t vaddr)
{
	vov::mempool_table().free(pool_id, alloc, vaddr);
}

void VOV_PoolAlloc_Dump(int pool_id)
{
	vov::mempool_table().dump(pool_id);
}

} // extern "C"
