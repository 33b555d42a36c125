/*
 * Keeps audio buffers as nodes on two singly linked queues, one free and one filled. Creating a
 * list carves its header, nodes, info areas and data areas out of one zeroed block; a ring puts
 * all its nodes in the free list's block and starts the filled list empty. A get unlinks the head
 * and a put appends at the tail, so each queue is first in, first out, and a node that has been
 * taken is on neither list until it is put back. The calls on a ring pick a list by type and then
 * use the list calls.
 */
#include "src/vov/audio/abuf.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

// The file name and line are those of the place that uses the macro, and the ## drops the comma
// when there are no further arguments.
#define ABUF_ERR(fmt, ...) std::printf("err: (%s:%d)" fmt, __FILE_NAME__, __LINE__, ##__VA_ARGS__)
#define ABUF_WARN(fmt, ...) std::printf("warn: (%s:%d)" fmt, __FILE_NAME__, __LINE__, ##__VA_ARGS__)

namespace {

// Widening before the addition keeps the largest int32_t from overflowing. A size of 5 becomes 8
// and 8 stays 8; negative sizes must be refused beforehand.
uint64_t round_up4(int32_t size)
{
	return (static_cast<uint64_t>(size) + 3) & ~uint64_t{3};
}

// The list of TYPE within AB, or null with the message naming the fault.
AudioBufList *list_of(AudioBuf *ab, int type)
{
	if (!ab) {
		ABUF_ERR("ab == NULL\n");
		return nullptr;
	}
	if (type != AUDIO_BUF_FREE && type != AUDIO_BUF_FILLED) {
		ABUF_ERR("audio buf type %d\n", type);
		return nullptr;
	}
	return type == AUDIO_BUF_FREE ? ab->free_list : ab->filled_list;
}

} // namespace

AudioBufList *audio_buf_list_create(uint32_t count, int32_t data_size, int32_t info_size)
{
	if (data_size < 0 || info_size < 0) {
		ABUF_ERR("malloc err %s\n", std::strerror(EINVAL));
		return nullptr;
	}
	uint64_t info_stride = round_up4(info_size);
	uint64_t data_stride = round_up4(data_size);
	uint64_t per_node = sizeof(AudioBufNode) + info_stride + data_stride;
	// A block is limited to what the 32-bit camera could address; the sizes cannot overflow
	// 64 bits on the way there.
	uint64_t total = sizeof(AudioBufList) + per_node * count;
	if (total > std::numeric_limits<int32_t>::max()) {
		ABUF_ERR("malloc err %s\n", std::strerror(ENOMEM));
		return nullptr;
	}
	auto *block = static_cast<unsigned char *>(std::calloc(1, static_cast<size_t>(total)));
	if (!block) {
		ABUF_ERR("malloc err %s\n", std::strerror(errno));
		return nullptr;
	}
	auto *list = reinterpret_cast<AudioBufList *>(block);
	auto *nodes = reinterpret_cast<AudioBufNode *>(block + sizeof(AudioBufList));
	// With count 4, info_size 5 and data_size 10, the strides are 8 and 12, so the info areas take
	// 32 bytes and the data areas the 48 after them.
	unsigned char *infos = block + sizeof(AudioBufList) + sizeof(AudioBufNode) * count;
	unsigned char *datas = infos + info_stride * count;
	list->count = count;
	// The sizes are kept as asked for, without the rounding used for the strides.
	list->data_size = data_size;
	list->info_size = info_size;
	for (uint32_t i = 0; i < count; i++) {
		// The index stays with the node for life, while owner and next change as it moves.
		nodes[i].index = static_cast<int32_t>(i);
		nodes[i].owner = list;
		nodes[i].info = infos + info_stride * i;
		nodes[i].data = datas + data_stride * i;
		nodes[i].next = i + 1 < count ? &nodes[i + 1] : nullptr;
	}
	// A count of 0 gives a valid empty list, which audio_buf_create relies on for the filled side.
	list->head = count ? &nodes[0] : nullptr;
	list->tail = count ? &nodes[count - 1] : nullptr;
	return list;
}

void audio_buf_list_destroy(AudioBufList *blist)
{
	if (!blist) {
		ABUF_WARN("blist == NULL\n");
		return;
	}
	// This releases the nodes created with the list, even those now linked elsewhere or held by a
	// caller.
	std::free(blist);
}

AudioBufNode *audio_buf_list_get(AudioBufList *blist)
{
	if (!blist) {
		ABUF_ERR("blist == NULL\n");
		return nullptr;
	}
	// An empty list is an ordinary answer, so it gives null without a message.
	if (blist->count == 0)
		return nullptr;
	// The node keeps its old next and owner until a put rewrites them, so a holder must not follow
	// next.
	AudioBufNode *node = blist->head;
	blist->count--;
	blist->head = node->next;
	// Without this, tail would still point at the node just handed out.
	if (blist->count == 0) {
		blist->head = nullptr;
		blist->tail = nullptr;
	}
	return node;
}

void audio_buf_list_put(AudioBufList *bl, AudioBufNode *n)
{
	if (!n) {
		ABUF_ERR("n == NULL\n");
		return;
	}
	if (!bl) {
		ABUF_ERR("bl == NULL\n");
		return;
	}
	// The node becomes the last one, so its link must end the chain. It must not be on a list
	// already: clearing next would cut off the nodes behind it there.
	n->next = nullptr;
	// Owner names the list the node was last put on, not the one whose block holds its memory.
	n->owner = bl;
	// An empty list has no tail to link from, so the node becomes both ends.
	if (bl->count == 0) {
		bl->head = n;
		bl->tail = n;
		bl->count = 1;
		return;
	}
	bl->tail->next = n;
	bl->tail = n;
	bl->count++;
}

AudioBufNode *audio_buf_list_peek(AudioBufList *blist)
{
	if (!blist) {
		ABUF_ERR("blist == NULL\n");
		return nullptr;
	}
	// The node stays linked, so the next get returns the same one.
	return blist->count ? blist->head : nullptr;
}

uint32_t audio_buf_list_count(AudioBufList *blist)
{
	if (!blist) {
		ABUF_ERR("blist == NULL\n");
		return 0;
	}
	return blist->count;
}

AudioBuf *audio_buf_create(uint32_t count, int32_t data_size, int32_t info_size)
{
	auto *ab = static_cast<AudioBuf *>(std::calloc(1, sizeof(AudioBuf)));
	if (!ab) {
		ABUF_ERR("malloc err %s\n", std::strerror(errno));
		return nullptr;
	}
	ab->free_list = audio_buf_list_create(count, data_size, info_size);
	// Skipped when the free list failed, so the one test below catches both failures.
	ab->filled_list = ab->free_list ? audio_buf_list_create(0, data_size, info_size) : nullptr;
	if (!ab->filled_list) {
		if (ab->free_list)
			audio_buf_list_destroy(ab->free_list);
		std::free(ab);
		return nullptr;
	}
	return ab;
}

void audio_buf_destroy(AudioBuf *ab)
{
	if (!ab) {
		ABUF_WARN("blist == NULL\n");
		return;
	}
	// Freeing does not walk the links, so nodes of this block may still be on the filled list.
	audio_buf_list_destroy(ab->free_list);
	audio_buf_list_destroy(ab->filled_list);
	std::free(ab);
}

AudioBufNode *audio_buf_get(AudioBuf *ab, int type)
{
	AudioBufList *list = list_of(ab, type);
	return list ? audio_buf_list_get(list) : nullptr;
}

void audio_buf_put(AudioBuf *ab, AudioBufNode *node, int type)
{
	AudioBufList *list = list_of(ab, type);
	// With a bad type or a null ring the node goes on no list and stays with the caller.
	if (list)
		audio_buf_list_put(list, node);
}

AudioBufNode *audio_buf_peek(AudioBuf *ab, int type)
{
	AudioBufList *list = list_of(ab, type);
	return list ? audio_buf_list_peek(list) : nullptr;
}

uint32_t audio_buf_count(AudioBuf *ab, int type)
{
	AudioBufList *list = list_of(ab, type);
	return list ? audio_buf_list_count(list) : 0;
}

void audio_buf_flush(AudioBuf *ab)
{
	if (!ab) {
		ABUF_ERR("ab == NULL\n");
		return;
	}
	if (!ab->free_list || !ab->filled_list) {
		ABUF_ERR("blist == NULL\n");
		return;
	}
	// Oldest filled nodes go back first, behind those already free. Nodes held by a caller are not
	// touched, and the contents of the moved ones are not cleared.
	while (AudioBufNode *node = audio_buf_list_get(ab->filled_list))
		audio_buf_list_put(ab->free_list, node);
}

void *audio_buf_node_info(AudioBufNode *node)
{
	if (!node) {
		ABUF_ERR("node == NULL\n");
		return nullptr;
	}
	return node->info;
}

void *audio_buf_node_data(AudioBufNode *node)
{
	if (!node) {
		ABUF_ERR("node == NULL\n");
		return nullptr;
	}
	return node->data;
}

int audio_buf_node_index(AudioBufNode *node)
{
	if (!node) {
		ABUF_ERR("node == NULL\n");
		// Real indexes start at 0, so -1 cannot be mistaken for one.
		return -1;
	}
	return node->index;
}
