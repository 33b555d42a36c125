/* A first-in, first-out queue of fixed-size items in one allocation: a header, one node per slot
 * and the item storage. Items are copied in and out by value. No lock: each user serialises its
 * own queue. Every call but fifo_alloc returns -1 (or does nothing) for a block whose magic word
 * is wrong, so callers test results with < 0. */
#ifndef ZERCAM_VOV_FIFO_H
#define ZERCAM_VOV_FIFO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FIFO_MAGIC 0x4649464Fu

typedef struct FifoNode {
	struct FifoNode *next;
	void *item;
} FifoNode;

/* The header; the nodes and then the item storage follow it in the same block. */
typedef struct Fifo {
	uint32_t magic;
	int32_t max;
	int32_t count;
	int32_t item_size;
	FifoNode *used_head;
	FifoNode *used_tail;
	FifoNode *free_head;
	FifoNode *free_tail;
} Fifo;

/* Null for a maximum below 1, a negative item size or a block too large to describe. */
Fifo *fifo_alloc(int max, int item_size);
void fifo_free(Fifo *fifo);
/* The new count, or -1 when the queue is full. */
int fifo_put(Fifo *fifo, const void *item);
/* The new count, or -1 when the queue is empty; ITEM may be null. */
int fifo_get(Fifo *fifo, void *item);
int fifo_pre_get(Fifo *fifo, void *item);
int fifo_pre_get_ptr(Fifo *fifo, int n, void **item);
int fifo_clear(Fifo *fifo);
int fifo_num(Fifo *fifo);
int fifo_head(Fifo *fifo, FifoNode **node, void **item);
int fifo_node_next(Fifo *fifo, FifoNode **node, void **item);
void fifo_print(Fifo *fifo);

#ifdef __cplusplus
}
#endif

#endif
