/*
 * Keeps memory pools in a table indexed by id and serves blocks out of them. create takes a pool's
 * memory from the general allocator and hands it to the pool's own manager; alloc and free then
 * work inside that memory and refresh the pool's dump file after each success. The C functions at
 * the end forward to one shared table. The public methods take the mutex, while the private
 * helpers expect it to be held already.
 */
#include "src/vov/core/alloc/mempool.h"

#include <cstdio>
#include <string>

#include "platform/fixed_path.h"
#include "platform/process_long.h"
#include "src/vov/core/alloc/alloc_log.h"

namespace vov {

namespace {

#define MEMPOOL_LOG(func, level, ...) ALLOC_LOG_AS(func, level, alloc_tag::kMempool, __VA_ARGS__)

// The table's records name the public calls that run them.
constexpr const char *kPoolAlloc = "VOV_PoolAlloc";
constexpr const char *kPoolFree = "VOV_PoolFree";
constexpr const char *kPoolDump = "VOV_PoolAlloc_Dump";

bool valid_id(int pool_id)
{
	return pool_id >= 0 && pool_id < VOV_MEMPOOL_MAX;
}

// Gives the pool record up: its client's object first, then the record.
void mempool_release(std::unique_ptr<MemPoolState> pool)
{
	// The callback runs while the record still exists; the record goes when the parameter is
	// destroyed. A pool given up inside create has a zeroed record, so there is no callback to
	// run.
	if (pool && pool->record.user_free)
		pool->record.user_free(pool->record.user);
}

// The pool allocator's list operations, over the pool's own manager.
uintptr_t mempool_alloc_mem(MemPoolState &pool, int size, const std::string &owner)
{
	return pool.manager.alloc(size, owner.c_str());
}

bool mempool_free_mem(MemPoolState &pool, uintptr_t vaddr)
{
	return pool.manager.free(vaddr);
}

// The pool's dump file, and its list where a marker file asks for it.
void alloc_dump_to_file(const MemPoolState &pool)
{
	pool.manager.dump_info_to_file();
	std::string path = "/tmp/mempool_manager_pool" + std::to_string(pool.record.pool_id);
	const plat::FixedPath host_path(path);
	// Opening for reading does not create the file, so the list is written only if someone made it
	// beforehand. For pool 3 that is "/tmp/mempool_manager_pool3", and the list then replaces its
	// content.
	std::FILE *marker = std::fopen(host_path.c_str(), "r");
	if (!marker)
		return;
	std::fclose(marker);
	std::FILE *file = std::fopen(host_path.c_str(), "w");
	if (!file) {
		MEMPOOL_LOG(__func__, VOV_LOG_ERROR, "Open %s failed\n", path.c_str());
		return;
	}
	write_alloc_infos(file, pool.infos);
	std::fclose(file);
}

} // namespace

MemPoolTable &mempool_table()
{
	// Built on the first call; other threads calling at that moment wait until it is ready.
	static plat::NeverDestroyed<MemPoolTable> instance;
	return *instance;
}

MemPoolState *MemPoolTable::find_locked(int pool_id)
{
	// An id out of range gives null just as an empty slot does, so callers need one test for both.
	return valid_id(pool_id) ? pools_[static_cast<size_t>(pool_id)].get() : nullptr;
}

const MemPoolState *MemPoolTable::state(int pool_id)
{
	std::lock_guard lock(mutex_);
	return find_locked(pool_id);
}

std::unique_ptr<MemPoolState> MemPoolTable::mempool_request(int pool_id, int size,
                                                            const std::string &name)
{
	// Checked before any memory is requested, so a taken id costs the general allocator nothing.
	if (find_locked(pool_id)) {
		std::fprintf(stderr, "already request\n");
		return nullptr;
	}
	auto pool = std::make_unique<MemPoolState>();
	if (VOV_Alloc(&pool->memory, size, name.c_str()) != 0) {
		std::fprintf(stderr, "VOV Alloc error\n");
		return nullptr;
	}
	pool->record.pool_id = pool_id;
	pool->record.vaddr = pool->memory.vaddr;
	pool->record.paddr = pool->memory.paddr;
	pool->record.size = size;
	// The state lives on the heap, so this pointer stays good when the unique_ptr moves into the
	// table.
	pool->record.alloc = &pool->memory;
	return pool;
}

int MemPoolTable::create(int pool_id, int size, const char *name)
{
	// The id is checked here because it indexes the array directly once the pool is ready.
	if (!valid_id(pool_id))
		return -1;
	// Held from the test for a taken id until the pool is stored, so two threads cannot both
	// create the same id.
	std::lock_guard lock(mutex_);
	std::string label = pool_name(name);
	auto pool = mempool_request(pool_id, size, label);
	if (!pool)
		return -1;
	// The manager has its own minimum: a size of 100 is refused here even if the general allocator
	// granted it, being below one 256-byte granule.
	if (pool->manager.init(pool->record.vaddr, size, label.c_str()) != 0) {
		// The pool's memory goes back with its record, so a retry finds the allocator as it
		// was.
		VOV_Free(&pool->memory, pool->memory.vaddr);
		mempool_release(std::move(pool));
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
	// The pointer outlives the lock. That works because no method removes or replaces a stored
	// pool.
	return &pool->record;
}

int MemPoolTable::alloc(int pool_id, VOVAlloc *alloc, int size, const char *owner)
{
	if (!alloc) {
		MEMPOOL_LOG(kPoolAlloc, VOV_LOG_ERROR, "VOVAlloc *alloc = NULL\n");
		return -1;
	}
	std::lock_guard lock(mutex_);
	MemPoolState *pool = find_locked(pool_id);
	if (!pool) {
		MEMPOOL_LOG(kPoolAlloc, VOV_LOG_ERROR, "get Za mempool error\n");
		return -1;
	}
	std::string label = record_owner(owner);
	MEMPOOL_LOG(kPoolAlloc, VOV_LOG_DEBUG,
	            "poolId: %d================> %s, %d, owner: %s, size: %d\n", pool_id,
	            kPoolAlloc, __LINE__, label.c_str(), size);
	uintptr_t vaddr = mempool_alloc_mem(*pool, size, label);
	if (!vaddr) {
		MEMPOOL_LOG(kPoolAlloc, VOV_LOG_ERROR, "g_alloc.alloc_mem failed\n");
		return -1;
	}
	AllocInfo info;
	info.owner = label;
	info.vaddr = vaddr;
	// The requested size is recorded, not the rounded one: a request for 300 bytes takes up 512 in
	// the manager but is listed as 300.
	info.length = size;
	info.ref_cnt = 1;
	// The pool's memory came from the general allocator, so that allocator's translation is the
	// one to ask.
	info.paddr = VOV_Virt_to_Phys(vaddr);
	pool->infos.push_back(info);

	fill_alloc_record(*alloc, info);
	// dump() would lock the mutex a second time in the same thread, which std::mutex does not
	// allow.
	dump_locked(pool_id);
	return 0;
}

void MemPoolTable::free(int pool_id, VOVAlloc *alloc, uintptr_t vaddr)
{
	if (!alloc || !vaddr) {
		MEMPOOL_LOG(kPoolFree, VOV_LOG_ERROR, "VOVAlloc *alloc == NULL or ptr == NULL\n");
		return;
	}
	std::lock_guard lock(mutex_);
	MemPoolState *pool = find_locked(pool_id);
	if (!pool) {
		MEMPOOL_LOG(kPoolFree, VOV_LOG_ERROR, "get Za mempool error\n");
		return;
	}
	MEMPOOL_LOG(kPoolFree, VOV_LOG_DEBUG,
	            "poolId: %d================> %s, %d, owner: %s, size: %d\n", pool_id, kPoolFree,
	            __LINE__, alloc->owner, alloc->length);
	// An address the pool never handed out, or gave back already, leaves the caller's record
	// as it was: the block it names may still be in use.
	if (!mempool_free_mem(*pool, vaddr))
		return;
	// A count of 1 drops to 0 and clears the addresses, so passing this record's vaddr again stops
	// at the null check above.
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
		MEMPOOL_LOG(kPoolDump, VOV_LOG_ERROR, "get za mempool error: %d\n", pool_id);
		return;
	}
	alloc_dump_to_file(*pool);
}

} // namespace vov

extern "C" {

// 0 on success; -1 for an id out of range or already taken, or when the memory or its manager is
// refused.
int mempool_create(int pool_id, int size, const char *name)
{
	return vov::mempool_table().create(pool_id, size, name);
}

MemPool *mempool_lookup(int pool_id)
{
	return vov::mempool_table().lookup(pool_id);
}

// Same result as mempool_lookup, including the printed message and null for an unknown id.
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
