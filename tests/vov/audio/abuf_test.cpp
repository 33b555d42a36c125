/*
 * Checks the node lists that hold audio buffers and the ring built from two of them, one free and
 * one filled. Nodes are taken from a list's head and put at a tail, so a buffer travels from free
 * to filled and back in first-in, first-out order. The tests follow this through the node indices
 * and the lists' own head, tail and owner fields. Lists made directly are destroyed by hand, while
 * a Ring destroys itself.
 */
#include "src/vov/audio/abuf.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/support/capture.h"

namespace {

using zercam::test::printed_by;

struct RingDeleter {
	void operator()(AudioBuf *ring) const { audio_buf_destroy(ring); }
};
using Ring = std::unique_ptr<AudioBuf, RingDeleter>;

// Walks the list from its head without taking nodes off, so the order can be checked with the list
// left as it was.
std::vector<int> indices(AudioBufList *list)
{
	std::vector<int> result;
	for (AudioBufNode *node = list->head; node; node = node->next)
		result.push_back(node->index);
	return result;
}

TEST(AudioBufList, RoundsAreasToFourBytesButKeepsRequestedSizes)
{
	AudioBufList *list = audio_buf_list_create(3, 1279, 5);
	ASSERT_NE(list, nullptr);
	EXPECT_EQ(list->count, 3u);
	EXPECT_EQ(list->data_size, 1279);
	EXPECT_EQ(list->info_size, 5);
	AudioBufNode *a = audio_buf_list_get(list);
	AudioBufNode *b = audio_buf_list_get(list);
	AudioBufNode *c = audio_buf_list_get(list);
	// The distance between neighbours shows the rounded area size: 5 bytes of info take 8 and 1279
	// bytes of data take 1280, while the list goes on reporting 5 and 1279.
	EXPECT_EQ(static_cast<char *>(b->info) - static_cast<char *>(a->info), 8);
	EXPECT_EQ(static_cast<char *>(c->info) - static_cast<char *>(b->info), 8);
	EXPECT_EQ(static_cast<char *>(b->data) - static_cast<char *>(a->data), 1280);
	EXPECT_EQ(static_cast<char *>(c->data) - static_cast<char *>(b->data), 1280);
	EXPECT_EQ(audio_buf_node_index(c), 2);
	audio_buf_list_destroy(list);
}

TEST(AudioBufList, EmptyListAndSingleNodeKeepHeadAndTailConsistent)
{
	AudioBufList *one = audio_buf_list_create(1, 4, 4);
	AudioBufList *empty = audio_buf_list_create(0, 4, 4);
	ASSERT_NE(one, nullptr);
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(empty->head, nullptr);
	EXPECT_EQ(audio_buf_list_get(empty), nullptr);
	EXPECT_EQ(audio_buf_list_count(empty), 0u);

	AudioBufNode *node = audio_buf_list_get(one);
	EXPECT_EQ(one->head, nullptr);
	EXPECT_EQ(one->tail, nullptr);
	// A node may join a list other than the one it was created in. Put into an empty list it must
	// become both head and tail, and its owner must change to the new list.
	audio_buf_list_put(empty, node);
	EXPECT_EQ(empty->head, node);
	EXPECT_EQ(empty->tail, node);
	EXPECT_EQ(node->owner, empty);
	EXPECT_EQ(audio_buf_list_get(empty), node);
	EXPECT_EQ(empty->head, nullptr);
	EXPECT_EQ(empty->tail, nullptr);
	audio_buf_list_put(one, node);
	audio_buf_list_destroy(one);
	audio_buf_list_destroy(empty);
}

TEST(AudioBuf, NodesMoveBetweenListsInFifoOrder)
{
	Ring ring(audio_buf_create(4, 16, 8));
	ASSERT_TRUE(ring);
	EXPECT_EQ(audio_buf_count(ring.get(), AUDIO_BUF_FREE), 4u);
	EXPECT_EQ(audio_buf_count(ring.get(), AUDIO_BUF_FILLED), 0u);
	for (int i = 0; i < 4; i++)
		audio_buf_put(ring.get(), audio_buf_get(ring.get(), AUDIO_BUF_FREE),
		              AUDIO_BUF_FILLED);
	EXPECT_EQ(indices(ring->filled_list), (std::vector<int>{0, 1, 2, 3}));
	// Peeking leaves the node in place: the flush that follows still returns all four, index 0
	// first.
	EXPECT_EQ(audio_buf_peek(ring.get(), AUDIO_BUF_FILLED)->index, 0);

	audio_buf_flush(ring.get());
	EXPECT_EQ(audio_buf_count(ring.get(), AUDIO_BUF_FILLED), 0u);
	EXPECT_EQ(indices(ring->free_list), (std::vector<int>{0, 1, 2, 3}));
	EXPECT_EQ(audio_buf_get(ring.get(), AUDIO_BUF_FILLED), nullptr);
}

TEST(AudioBuf, BadArgumentsPrintAndChangeNothing)
{
	Ring ring(audio_buf_create(2, 16, 8));
	ASSERT_TRUE(ring);
	std::string out = printed_by([&] {
		EXPECT_EQ(audio_buf_get(ring.get(), 2), nullptr);
		// The node passed here is still the head of the free list. The refused put must not relink
		// it, which the count and the order after the capture confirm.
		audio_buf_put(ring.get(), ring->free_list->head, 2);
		EXPECT_EQ(audio_buf_peek(ring.get(), 2), nullptr);
		EXPECT_EQ(audio_buf_count(ring.get(), 2), 0u);
		EXPECT_EQ(audio_buf_get(nullptr, AUDIO_BUF_FREE), nullptr);
		audio_buf_list_put(ring->free_list, nullptr);
		EXPECT_EQ(audio_buf_node_data(nullptr), nullptr);
		EXPECT_EQ(audio_buf_node_index(nullptr), -1);
		audio_buf_destroy(nullptr);
	});
	EXPECT_THAT(out, testing::HasSubstr("audio buf type 2\n"));
	EXPECT_THAT(out, testing::HasSubstr("ab == NULL\n"));
	EXPECT_THAT(out, testing::HasSubstr("n == NULL\n"));
	EXPECT_THAT(out, testing::HasSubstr("node == NULL\n"));
	EXPECT_THAT(out, testing::HasSubstr("warn: (abuf.cpp:"));
	EXPECT_EQ(audio_buf_count(ring.get(), AUDIO_BUF_FREE), 2u);
	EXPECT_EQ(indices(ring->free_list), (std::vector<int>{0, 1}));
}

TEST(AudioBuf, RefusesSizesThatCannotBeAllocated)
{
	EXPECT_THAT(printed_by([] {
		            EXPECT_EQ(audio_buf_create(2, -1, 8), nullptr);
		            // 0xffffffff nodes of about 2 GiB each come to roughly 2^63 bytes. The product
		            // must not wrap to a small size that malloc would grant.
		            EXPECT_EQ(audio_buf_list_create(0xffffffffu, 0x7fffffff, 8), nullptr);
	            }),
	            testing::HasSubstr("malloc err"));
}

} // namespace
