// The fixed-item FIFO: the slot-reuse example, full and empty results, a damaged block, the
// refused sizes, and a long random run against std::deque.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>

#include "tests/support/capture.h"
#include "vov_fifo.h"

namespace {

using testing::HasSubstr;
using zercam::test::printed_by;

// Lets every test release its block on each way out, a failed ASSERT included.
struct FifoDeleter {
	void operator()(Fifo *fifo) const { fifo_free(fifo); }
};
using FifoPtr = std::unique_ptr<Fifo, FifoDeleter>;

// The slot of ITEM among the fifo's MAX slots, which follow the header and the nodes.
int slot_of(Fifo *fifo, void *item)
{
	// Stepping one whole Fifo skips the header, and stepping max nodes skips the node array. With
	// 4-byte items, an item 8 bytes past this point is in slot 2.
	auto *slots = reinterpret_cast<unsigned char *>(reinterpret_cast<FifoNode *>(fifo + 1) +
	                                                fifo->max);
	return static_cast<int>((static_cast<unsigned char *>(item) - slots) / fifo->item_size);
}

// A takes slot 0 and B slot 1. Taking A puts slot 0 behind the still unused slot 2, so C goes to 2
// and D to 0. A put returns the number of items after it, and a get the number left.
TEST(Fifo, FreedSlotsAreReusedAfterThoseAlreadyWaiting)
{
	FifoPtr fifo(fifo_alloc(3, sizeof(int)));
	ASSERT_TRUE(fifo);
	int a = 'A', b = 'B', c = 'C', d = 'D', out = 0;
	EXPECT_EQ(fifo_put(fifo.get(), &a), 1);
	EXPECT_EQ(fifo_put(fifo.get(), &b), 2);
	EXPECT_EQ(fifo_get(fifo.get(), &out), 1);
	EXPECT_EQ(out, 'A');
	EXPECT_EQ(fifo_put(fifo.get(), &c), 2);
	EXPECT_EQ(fifo_put(fifo.get(), &d), 3);

	struct Expect {
		int value;
		int slot;
	} expected[] = {{'B', 1}, {'C', 2}, {'D', 0}};
	FifoNode *node = nullptr;
	void *item = nullptr;
	ASSERT_EQ(fifo_head(fifo.get(), &node, &item), 0);
	// Node and item advance together. The step past the last item still returns 0 and only sets
	// the node to null; stepping again from null is what gives -1.
	for (const auto &e : expected) {
		ASSERT_NE(node, nullptr);
		EXPECT_EQ(*static_cast<int *>(item), e.value);
		EXPECT_EQ(slot_of(fifo.get(), item), e.slot);
		ASSERT_EQ(fifo_node_next(fifo.get(), &node, &item), 0);
	}
	EXPECT_EQ(node, nullptr);
	EXPECT_EQ(fifo_node_next(fifo.get(), &node, &item), -1);
}

TEST(Fifo, FullAndEmpty)
{
	FifoPtr fifo(fifo_alloc(3, sizeof(int)));
	int value = 7;
	for (int i = 1; i <= 3; i++)
		EXPECT_EQ(fifo_put(fifo.get(), &value), i);
	// This is the text a put on a full fifo prints: it is the supply of free nodes that has run
	// out.
	EXPECT_THAT(printed_by([&] { EXPECT_EQ(fifo_put(fifo.get(), &value), -1); }),
	            HasSubstr("): fifo empty null\n"));
	EXPECT_EQ(fifo_clear(fifo.get()), 0);
	EXPECT_EQ(fifo_num(fifo.get()), 0);

	// Taking from an empty fifo is an ordinary result and prints nothing, whereas peeking at an
	// empty one complains.
	EXPECT_EQ(printed_by([&] { EXPECT_EQ(fifo_get(fifo.get(), &value), -1); }), "");
	EXPECT_THAT(printed_by([&] { EXPECT_EQ(fifo_pre_get(fifo.get(), &value), -1); }),
	            HasSubstr("err(fifo_pre_get,"));

	// The oldest item is seen without being taken; a taken item leaves its slot zeroed.
	int first = 11, second = 22;
	fifo_put(fifo.get(), &first);
	fifo_put(fifo.get(), &second);
	void *item = nullptr;
	// The index counts from the oldest item, so 1 is the second one put in, and with two items 2
	// is already out of range.
	ASSERT_EQ(fifo_pre_get_ptr(fifo.get(), 1, &item), 0);
	EXPECT_EQ(*static_cast<int *>(item), 22);
	EXPECT_EQ(fifo_pre_get_ptr(fifo.get(), 2, &item), -1);
	EXPECT_EQ(fifo_pre_get_ptr(fifo.get(), -1, &item), -1);
	ASSERT_EQ(fifo_pre_get_ptr(fifo.get(), 0, &item), 0);
	EXPECT_EQ(fifo_pre_get(fifo.get(), &value), 0);
	EXPECT_EQ(value, 11);
	// A null destination drops the oldest item without copying it. The pointer fetched earlier
	// still points into the fifo's own block, so the slot can be looked at after the item is gone.
	EXPECT_EQ(fifo_get(fifo.get(), nullptr), 1);
	EXPECT_EQ(*static_cast<int *>(item), 0);
}

TEST(Fifo, RefusedShapesAndDamagedBlocks)
{
	// The last shape would need about 4.6e18 bytes, so the size calculation has to cope with a
	// product far beyond an int.
	struct Case {
		int max, item_size;
	} refused[] = {{0, 4}, {-1, 4}, {3, -1}, {INT32_MAX, INT32_MAX}};
	for (const auto &c : refused)
		EXPECT_EQ(fifo_alloc(c.max, c.item_size), nullptr) << c.max << " " << c.item_size;
	EXPECT_EQ(fifo_put(nullptr, nullptr), -1);
	EXPECT_EQ(fifo_num(nullptr), -1);
	fifo_free(nullptr);

	FifoPtr fifo(fifo_alloc(2, 8));
	// With the magic gone, each call has to refuse before it follows anything in the block. The
	// free refuses too and leaves the memory allocated, which is why the fifo can still be used
	// below.
	fifo->magic = 0;
	std::string printed = printed_by([&] {
		EXPECT_EQ(fifo_put(fifo.get(), "12345678"), -1);
		EXPECT_EQ(fifo_num(fifo.get()), -1);
		fifo_print(fifo.get());
		fifo_free(fifo.get());
	});
	EXPECT_THAT(printed, HasSubstr("err(fifo_put,"));
	EXPECT_THAT(printed, HasSubstr("): fifo magic  err\n"));
	// Without the right magic, the deleter's fifo_free would refuse again and the block would
	// leak.
	fifo->magic = FIFO_MAGIC;
}

TEST(Fifo, PrintShowsTheFirstWordOfEveryItemAndNoMore)
{
	// Two-word items show that only the first word is printed.
	FifoPtr words(fifo_alloc(2, 8));
	uint32_t item[2] = {0x1234, 0x5678};
	fifo_put(words.get(), item);
	EXPECT_EQ(printed_by([&] { fifo_print(words.get()); }),
	          "----------------------cnt = 1\ndata = 0x1234\n");

	// An item of one byte must not be read as a whole word, which would run past it into the
	// neighbouring slot.
	FifoPtr bytes(fifo_alloc(2, 1));
	unsigned char byte = 0xab;
	fifo_put(bytes.get(), &byte);
	EXPECT_EQ(printed_by([&] { fifo_print(bytes.get()); }),
	          "----------------------cnt = 1\ndata = 0xab\n");
}

TEST(Fifo, RandomOperationsAgainstADeque)
{
	constexpr int kMax = 17;
	constexpr int kItem = 12;
	FifoPtr fifo(fifo_alloc(kMax, kItem));
	std::deque<std::array<unsigned char, kItem>> model;
	// The fixed seed gives the same sequence in each run, so a failure can be repeated.
	std::mt19937 rng(107);
	// Full and empty fifos print their complaints; the run checks results only.
	printed_by([&] {
		for (int op = 0; op < 100000; op++) {
			std::array<unsigned char, kItem> item;
			// Puts are twice as likely as gets, so the fifo keeps running full, while a clear in
			// about one of 250 operations brings it back to empty. Both limits are thus met many
			// times.
			switch (rng() % 5) {
			case 0:
			case 1: {
				for (auto &byte : item)
					byte = static_cast<unsigned char>(rng());
				int ret = fifo_put(fifo.get(), item.data());
				// A refused put must leave the fifo as it was, so the model is not changed either.
				if (model.size() == kMax) {
					ASSERT_EQ(ret, -1);
				} else {
					model.push_back(item);
					ASSERT_EQ(ret, static_cast<int>(model.size()));
				}
				break;
			}
			case 2: {
				int ret = fifo_get(fifo.get(), item.data());
				if (model.empty()) {
					ASSERT_EQ(ret, -1);
				} else {
					ASSERT_EQ(item, model.front());
					model.pop_front();
					ASSERT_EQ(ret, static_cast<int>(model.size()));
				}
				break;
			}
			case 3: {
				// Reaches 17, which is out of range even when the fifo is full.
				int n = static_cast<int>(rng() % (kMax + 1));
				void *ptr = nullptr;
				int ret = fifo_pre_get_ptr(fifo.get(), n, &ptr);
				if (n >= static_cast<int>(model.size())) {
					ASSERT_EQ(ret, -1);
				} else {
					ASSERT_EQ(ret, 0);
					// Compares in place through the pointer, so slots that have wrapped around are
					// checked without taking items out.
					ASSERT_EQ(std::memcmp(ptr,
					                      model[static_cast<size_t>(n)].data(),
					                      kItem),
					          0);
				}
				break;
			}
			default:
				if (rng() % 50 == 0) {
					ASSERT_EQ(fifo_clear(fifo.get()), 0);
					model.clear();
				}
				ASSERT_EQ(fifo_num(fifo.get()), static_cast<int>(model.size()));
			}
		}
	});
}

} // namespace
