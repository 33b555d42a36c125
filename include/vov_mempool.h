/* Named memory pools: blocks of contiguous memory taken once from the allocator and handed out in
 * 256-byte granules, so that one channel's buffers come from memory set aside for it. */
#ifndef ZERCAM_VOV_MEMPOOL_H
#define ZERCAM_VOV_MEMPOOL_H

#include <stdint.h>

#include "vov_alloc.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VOV_MEMPOOL_MAX 32

/* One pool. A client keeps its own per-pool object in user; user_free is called with it when the
 * pool record is released. */
typedef struct MemPool {
	int32_t pool_id;
	uintptr_t vaddr;
	uint32_t paddr;
	int32_t size;
	VOVAlloc *alloc;
	void *user;
	void (*user_free)(void *user);
} MemPool;

int mempool_create(int pool_id, int size, const char *name);
MemPool *mempool_lookup(int pool_id);
MemPool *mempool_get(int pool_id);
MemPool *VOV_PoolGet(int pool_id);
int VOV_PoolAlloc(int pool_id, VOVAlloc *alloc, int size, const char *owner);
void VOV_PoolFree(int pool_id, VOVAlloc *alloc, uintptr_t vaddr);
void VOV_PoolAlloc_Dump(int pool_id);

#ifdef __cplusplus
}
#endif

#endif
