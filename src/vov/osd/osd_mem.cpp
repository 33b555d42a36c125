// OSD_mem: first fit from the lowest address, merging freed blocks with their free neighbours.
#include "src/vov/osd/osd_mem.h"

#include <cstdio>
#include <memory>
#include <new>

namespace vov::osd {

namespace {

// Node and pool records are released by the list operations below, which own them.
OSDMemNode *new_node(uintptr_t addr, int64_t size)
{
	return new (std::nothrow) OSDMemNode{nullptr, nullptr, nullptr, addr, size};
}

void release_node(OSDMemNode *node)
{
	delete node;
}

uint64_t end_of(const OSDMemNode *node)
{
	return static_cast<uint64_t>(node->addr) + static_cast<uint64_t>(node->size);
}

void release_list(OSDMemList &list)
{
	// The head is read anew in each round: osd_mem_list_remove advances it through the node's
	// owner, so the loop ends only if each node's owner is this list.
	while (OSDMemNode *node = list.head) {
		osd_mem_list_remove(node);
		release_node(node);
	}
}

void print_list(const OSDMemList &list)
{
	int index = 0;
	for (const OSDMemNode *node = list.head; node; node = node->next)
		std::printf("index = %d, addr = %p, size = %llx\n", index++,
		            reinterpret_cast<void *>(node->addr),
		            static_cast<unsigned long long>(node->size));
}

} // namespace

OSDMemPool *OSD_mem_create(void *base, int size)
{
	std::unique_ptr<OSDMemPool> pool(new (std::nothrow) OSDMemPool{});
	if (!pool) {
		std::printf("%s,%d: malloc failed!\n", __func__, __LINE__);
		return nullptr;
	}
	// If this record cannot be had, the unique_ptr deletes the pool record on return; ownership
	// passes to the caller only at release().
	OSDMemNode *whole = new_node(reinterpret_cast<uintptr_t>(base), size);
	if (!whole) {
		std::printf("%s,%d: malloc failed!\n", __func__, __LINE__);
		return nullptr;
	}
	pool->free_list.pool = pool.get();
	pool->busy_list.pool = pool.get();
	pool->base = reinterpret_cast<uintptr_t>(base);
	pool->size = size;
	osd_mem_list_append(&pool->free_list, whole);
	return pool.release();
}

void OSD_mem_destroy(OSDMemPool *pool)
{
	if (!pool)
		return;
	// Blocks still busy lose their records too, so no address handed out from this pool may be
	// given to OSD_mem_free afterwards.
	release_list(pool->free_list);
	release_list(pool->busy_list);
	delete pool;
}

void *OSD_mem_alloc(OSDMemPool *pool, int size)
{
	if (size % 4 != 0) {
		std::printf("%s,%d: alloc size need 4 bypts aligned\n", __func__, __LINE__);
		return nullptr;
	}
	// A negative size would pass the fit test and carve the block backwards.
	if (!pool || size < 0)
		return nullptr;
	// The free list ascends by address, so the first block that is large enough is also the lowest
	// one.
	OSDMemNode *found = pool->free_list.head;
	while (found && found->size < size)
		found = found->next;
	if (!found)
		return nullptr;
	// On an exact fit the node itself changes lists: no new record is needed, and no free node of
	// size 0 is left behind.
	if (found->size == size) {
		osd_mem_list_remove(found);
		osd_mem_list_append(&pool->busy_list, found);
		return reinterpret_cast<void *>(found->addr);
	}
	// The record is made before either list changes, so a failure here leaves the pool as it was.
	OSDMemNode *block = new_node(found->addr, size);
	if (!block) {
		std::printf("%s,%d: malloc failed!\n", __func__, __LINE__);
		return nullptr;
	}
	osd_mem_list_append(&pool->busy_list, block);
	// Cutting from the low end keeps the node's place in the ascending order. From a free block at
	// 0x1000 of 0x400 bytes, a request for 0x100 returns 0x1000 and leaves 0x300 bytes at 0x1100.
	found->addr += static_cast<uintptr_t>(size);
	found->size -= size;
	return reinterpret_cast<void *>(block->addr);
}

int OSD_mem_free(OSDMemPool *pool, const void *addr)
{
	if (!pool)
		return -1;
	// Only a block's start address matches; an address inside a block counts as not found.
	OSDMemNode *node = pool->busy_list.head;
	while (node && node->addr != reinterpret_cast<uintptr_t>(addr))
		node = node->next;
	if (!node) {
		std::printf("%s,%d: free mem do not found!\n", __func__, __LINE__);
		return -1;
	}
	osd_mem_list_remove(node);
	return osd_mem_free_insert(pool, node);
}

// NODE must already be off the busy list. It is either linked into the free list or merged and
// released, so the caller must not use it afterwards.
int osd_mem_free_insert(OSDMemPool *pool, OSDMemNode *node)
{
	OSDMemList &free_list = pool->free_list;
	// A zero-size block gives nothing back; as a free node it would sit beside the block that
	// starts at the same address and break the ascending order.
	if (node->size == 0) {
		release_node(node);
		return 0;
	}
	if (!free_list.head) {
		osd_mem_list_append(&free_list, node);
		return 0;
	}
	OSDMemNode *p = free_list.head;
	// P ends as the first free block above the node, so only P and the block before it can touch
	// the node.
	while (p && p->addr <= node->addr)
		p = p->next;
	if (!p) {
		OSDMemNode *tail = free_list.tail;
		if (end_of(tail) == node->addr) {
			tail->size += node->size;
			release_node(node);
		} else {
			osd_mem_list_append(&free_list, node);
		}
		return 0;
	}
	OSDMemNode *q = p->prev;
	// With free blocks at 0x1000 and 0x1200, each of 0x100 bytes, freeing 0x100 bytes at 0x1100
	// first grows P to 0x200 bytes at 0x1100, then to 0x300 at 0x1000. The records of Q and the
	// node are then released.
	if (end_of(node) == p->addr) {
		p->addr = node->addr;
		p->size += node->size;
		if (q && end_of(q) == node->addr) {
			p->addr = q->addr;
			p->size += q->size;
			osd_mem_list_remove(q);
			release_node(q);
		}
		release_node(node);
	} else if (q && end_of(q) == node->addr) {
		q->size += node->size;
		release_node(node);
	} else {
		osd_mem_list_insert_before(p, node);
	}
	return 0;
}

// Tests single blocks, not their sum: two separate free blocks of 8 bytes give 0 for N = 16.
int osd_mem_has_free(const OSDMemPool *pool, int n)
{
	for (const OSDMemNode *node = pool->free_list.head; node; node = node->next)
		if (node->size >= n)
			return 1;
	return 0;
}

void osd_mem_dump(const OSDMemPool *pool)
{
	std::puts("-----------------------------------------");
	std::printf("mem info: address %p, total size %llx\n", reinterpret_cast<void *>(pool->base),
	            static_cast<unsigned long long>(pool->size));
	std::puts("busy list:");
	print_list(pool->busy_list);
	std::puts("free list:");
	print_list(pool->free_list);
}

} // namespace vov::osd
