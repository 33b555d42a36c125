// The fixed-item FIFO. The queue is one calloc'ed block that its C callers own and give back with
// fifo_free; the header, the nodes and the slots are laid out in it in that order.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "vov_fifo.h"

namespace {

#define FIFO_ERR(text) std::printf("err(%s,%d): " text, __func__, __LINE__)

// A block with the magic word; the message names the caller's operation.
#define FIFO_CHECK(fifo, result)                                                                   \
	do {                                                                                       \
		if (!(fifo))                                                                       \
			return result;                                                             \
		if ((fifo)->magic != FIFO_MAGIC) {                                                 \
			FIFO_ERR("fifo magic  err\n");                                             \
			return result;                                                             \
		}                                                                                  \
	} while (0)

void append(FifoNode *&head, FifoNode *&tail, FifoNode *node)
{
	node->next = nullptr;
	if (tail)
		tail->next = node;
	else
		head = node;
	tail = node;
}

FifoNode *take_head(FifoNode *&head, FifoNode *&tail)
{
	FifoNode *node = head;
	head = node->next;
	if (!head)
		tail = nullptr;
	node->next = nullptr;
	return node;
}

// Moves the oldest queued node to the free list's tail, its slot zeroed.
void retire_oldest(Fifo *fifo, void *item)
{
	FifoNode *node = take_head(fifo->used_head, fifo->used_tail);
	if (item)
		std::memcpy(item, node->item, static_cast<size_t>(fifo->item_size));
	std::memset(node->item, 0, static_cast<size_t>(fifo->item_size));
	append(fifo->free_head, fifo->free_tail, node);
	fifo->count--;
}

} // namespace

extern "C" {

Fifo *fifo_alloc(int max, int item_size)
{
	if (max < 1 || item_size < 0)
		return nullptr;
	// The size is computed in 64 bits; a block whose size an int cannot state is refused.
	uint64_t per_slot = sizeof(FifoNode) + static_cast<uint64_t>(item_size);
	uint64_t bytes = sizeof(Fifo) + static_cast<uint64_t>(max) * per_slot;
	if (bytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
		return nullptr;
	auto *fifo = static_cast<Fifo *>(std::calloc(1, static_cast<size_t>(bytes)));
	if (!fifo) {
		FIFO_ERR("malloc err\n");
		return nullptr;
	}
	fifo->magic = FIFO_MAGIC;
	fifo->max = max;
	fifo->item_size = item_size;
	auto *nodes = reinterpret_cast<FifoNode *>(fifo + 1);
	auto *slots = reinterpret_cast<unsigned char *>(nodes + max);
	for (int i = 0; i < max; i++) {
		nodes[i].item = slots + static_cast<size_t>(i) * static_cast<size_t>(item_size);
		append(fifo->free_head, fifo->free_tail, &nodes[i]);
	}
	return fifo;
}

void fifo_free(Fifo *fifo)
{
	FIFO_CHECK(fifo, );
	std::free(fifo);
}

int fifo_put(Fifo *fifo, const void *item)
{
	FIFO_CHECK(fifo, -1);
	if (!fifo->free_head) {
		FIFO_ERR("fifo empty null\n");
		return -1;
	}
	FifoNode *node = take_head(fifo->free_head, fifo->free_tail);
	if (item)
		std::memcpy(node->item, item, static_cast<size_t>(fifo->item_size));
	append(fifo->used_head, fifo->used_tail, node);
	return ++fifo->count;
}

int fifo_get(Fifo *fifo, void *item)
{
	FIFO_CHECK(fifo, -1);
	if (!fifo->used_head)
		return -1;
	retire_oldest(fifo, item);
	return fifo->count;
}

int fifo_pre_get(Fifo *fifo, void *item)
{
	FIFO_CHECK(fifo, -1);
	if (!fifo->used_head) {
		FIFO_ERR("fifo busy null\n");
		return -1;
	}
	if (item)
		std::memcpy(item, fifo->used_head->item, static_cast<size_t>(fifo->item_size));
	return 0;
}

int fifo_pre_get_ptr(Fifo *fifo, int n, void **item)
{
	FIFO_CHECK(fifo, -1);
	if (n < 0 || !item)
		return -1;
	FifoNode *node = fifo->used_head;
	for (int i = 0; node && i < n; i++)
		node = node->next;
	if (!node)
		return -1;
	*item = node->item;
	return 0;
}

int fifo_clear(Fifo *fifo)
{
	FIFO_CHECK(fifo, -1);
	while (fifo->used_head)
		retire_oldest(fifo, nullptr);
	return 0;
}

int fifo_num(Fifo *fifo)
{
	FIFO_CHECK(fifo, -1);
	return fifo->count;
}

int fifo_head(Fifo *fifo, FifoNode **node, void **item)
{
	FIFO_CHECK(fifo, -1);
	if (!node)
		return -1;
	*node = fifo->used_head;
	if (*node && item)
		*item = (*node)->item;
	return 0;
}

int fifo_node_next(Fifo *fifo, FifoNode **node, void **item)
{
	FIFO_CHECK(fifo, -1);
	if (!node || !*node)
		return -1;
	*node = (*node)->next;
	if (*node && item)
		*item = (*node)->item;
	return 0;
}

void fifo_print(Fifo *fifo)
{
	FIFO_CHECK(fifo, );
	std::printf("----------------------");
	std::printf("cnt = %d\n", fifo->count);
	for (FifoNode *node = fifo->used_head; node; node = node->next) {
		// An item shorter than a word shows only its own bytes.
		uint32_t word = 0;
		size_t shown = fifo->item_size < 4 ? static_cast<size_t>(fifo->item_size) : 4;
		std::memcpy(&word, node->item, shown);
		std::printf("data = 0x%x\n", word);
	}
}

} // extern "C"
