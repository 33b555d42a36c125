// OSD_mem: the first-fit allocator that hands out blocks of one OSD memory pool. The free list is
// kept in ascending address order with neighbours merged; the busy list in allocation order.
// No lock: its callers hold the OSD's region semaphore.
#pragma once

#include <cstdint>

namespace vov::osd {

struct OSDMemPool;
struct OSDMemList;

struct OSDMemNode {
	// The list that holds the node, so that unlinking an end node updates the right list.
	OSDMemList *owner;
	OSDMemNode *next;
	OSDMemNode *prev;
	uintptr_t addr;
	// Bytes; 64 bits so that address + size never wraps on the 32-bit camera.
	int64_t size;
};

struct OSDMemList {
	int32_t unused;
	OSDMemNode *head;
	OSDMemNode *tail;
	OSDMemPool *pool;
};

struct OSDMemPool {
	OSDMemList free_list;
	OSDMemList busy_list;
	uintptr_t base;
	int64_t size;
};

// A pool over SIZE bytes at BASE, all free; null (with a message) when records cannot be had.
OSDMemPool *OSD_mem_create(void *base, int size);
// Releases the pool record and every node record; the managed memory is the caller's.
void OSD_mem_destroy(OSDMemPool *pool);
// The lowest block of SIZE bytes (a multiple of 4), carved from the low end of the first free
// block that fits; null when none fits, SIZE is misaligned or negative, or POOL is null.
void *OSD_mem_alloc(OSDMemPool *pool, int size);
// Returns the busy block that starts at ADDR; -1 when there is none.
int OSD_mem_free(OSDMemPool *pool, const void *addr);
int osd_mem_free_insert(OSDMemPool *pool, OSDMemNode *node);

void osd_mem_list_remove(OSDMemNode *node);
void osd_mem_list_insert_before(OSDMemNode *node, OSDMemNode *new_node);
void osd_mem_list_append(OSDMemList *list, OSDMemNode *node);
// 1 when a free block holds at least N bytes.
int osd_mem_has_free(const OSDMemPool *pool, int n);
void osd_mem_dump(const OSDMemPool *pool);

} // namespace vov::osd
