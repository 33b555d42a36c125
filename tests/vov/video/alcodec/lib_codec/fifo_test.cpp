#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "al_fifo.h"

namespace {

constexpr uint32_t kForever = 0xFFFFFFFFu;

// Elements are the integers 1..N carried in the pointer, so none is null.
void *as_elem(uintptr_t value)
{
	return reinterpret_cast<void *>(value);
}

uintptr_t as_value(void *elem)
{
	return reinterpret_cast<uintptr_t>(elem);
}

class FifoTest : public ::testing::Test {
protected:
	void TearDown() override { Fifo_Deinit(&fifo_); }

	TFifo fifo_{};
};

TEST(Fifo, RefusesCapacitiesBelowOne)
{
	TFifo fifo;
	for (int32_t capacity : {0, -1, INT32_MIN, INT32_MAX}) {
		EXPECT_FALSE(Fifo_Init(&fifo, capacity)) << capacity;
		EXPECT_EQ(fifo.ElemBuffer, nullptr);
	}
}

TEST_F(FifoTest, FullFifoRefusesUntilAPlaceFrees)
{
	ASSERT_TRUE(Fifo_Init(&fifo_, 2));
	EXPECT_EQ(Fifo_GetMaxElements(&fifo_), 2);
	EXPECT_TRUE(Fifo_Queue(&fifo_, as_elem(1), 0));
	EXPECT_TRUE(Fifo_Queue(&fifo_, as_elem(2), 0));
	EXPECT_FALSE(Fifo_Queue(&fifo_, as_elem(3), 0));
	EXPECT_EQ(as_value(Fifo_Dequeue(&fifo_, 0)), 1u);
	EXPECT_TRUE(Fifo_Queue(&fifo_, as_elem(3), 0));
	EXPECT_EQ(as_value(Fifo_Dequeue(&fifo_, 0)), 2u);
	EXPECT_EQ(as_value(Fifo_Dequeue(&fifo_, 0)), 3u);
	EXPECT_EQ(Fifo_Dequeue(&fifo_, 0), nullptr);
	EXPECT_EQ(Fifo_Dequeue(&fifo_, 5), nullptr);
}

TEST_F(FifoTest, UnlimitedDequeueReturnsWhenAnotherThreadQueues)
{
	ASSERT_TRUE(Fifo_Init(&fifo_, 1));
	void *got = nullptr;
	std::thread reader([&] { got = Fifo_Dequeue(&fifo_, kForever); });
	EXPECT_TRUE(Fifo_Queue(&fifo_, as_elem(7), kForever));
	reader.join();
	EXPECT_EQ(as_value(got), 7u);
}

TEST_F(FifoTest, DecommitDeliversQueuedElementsThenNull)
{
	ASSERT_TRUE(Fifo_Init(&fifo_, 4));
	for (uintptr_t i = 1; i <= 3; ++i)
		ASSERT_TRUE(Fifo_Queue(&fifo_, as_elem(i), 0));
	Fifo_Decommit(&fifo_);
	for (uintptr_t i = 1; i <= 3; ++i)
		EXPECT_EQ(as_value(Fifo_Dequeue(&fifo_, kForever)), i);
	EXPECT_EQ(Fifo_Dequeue(&fifo_, kForever), nullptr);
	EXPECT_EQ(Fifo_Dequeue(&fifo_, kForever), nullptr);
}

// One set of the event wakes one reader; the decommit must still reach all of them.
TEST_F(FifoTest, DecommitReleasesEveryBlockedReader)
{
	ASSERT_TRUE(Fifo_Init(&fifo_, 4));
	constexpr int kReaders = 4;
	std::atomic<int> nulls{0};
	std::vector<std::thread> readers;
	for (int i = 0; i < kReaders; ++i)
		readers.emplace_back([&] {
			if (!Fifo_Dequeue(&fifo_, kForever))
				++nulls;
		});
	Fifo_Decommit(&fifo_);
	for (auto &reader : readers)
		reader.join();
	EXPECT_EQ(nulls.load(), kReaders);
}

// Merged event sets must not leave a reader asleep beside an element, and no element may be
// delivered twice or lost.
TEST_F(FifoTest, ManyWritersAndReadersDeliverEachElementOnce)
{
	constexpr int kWriters = 4;
	constexpr int kReaders = 4;
	constexpr uintptr_t kPerWriter = 100000;
	ASSERT_TRUE(Fifo_Init(&fifo_, 8));
	std::vector<std::vector<uintptr_t>> received(kReaders);
	std::vector<std::thread> threads;
	for (int r = 0; r < kReaders; ++r)
		threads.emplace_back([&, r] {
			while (void *elem = Fifo_Dequeue(&fifo_, kForever))
				received[r].push_back(as_value(elem));
		});
	std::vector<std::thread> writers;
	for (int w = 0; w < kWriters; ++w)
		writers.emplace_back([&, w] {
			for (uintptr_t i = 0; i < kPerWriter; ++i)
				ASSERT_TRUE(Fifo_Queue(&fifo_, as_elem(1 + w * kPerWriter + i),
				                       kForever));
		});
	for (auto &writer : writers)
		writer.join();
	Fifo_Decommit(&fifo_);
	for (auto &thread : threads)
		thread.join();

	std::vector<uintptr_t> all;
	for (auto &part : received) {
		all.insert(all.end(), part.begin(), part.end());
	}
	std::sort(all.begin(), all.end());
	ASSERT_EQ(all.size(), kWriters * kPerWriter);
	for (size_t i = 0; i < all.size(); ++i)
		ASSERT_EQ(all[i], i + 1);
}

// A reader with a time-out among readers without one: while the others take every element it
// still returns by its deadline (one deadline per call, however often it is woken for nothing),
// and no element is lost or delivered twice.
TEST_F(FifoTest, TimedReaderReturnsWhileOthersTakeEveryElement)
{
	using Clock = std::chrono::steady_clock;
	ASSERT_TRUE(Fifo_Init(&fifo_, 4));
	std::atomic<bool> stop{false};
	std::atomic<uint64_t> taken{0};
	std::vector<std::thread> readers;
	for (int r = 0; r < 3; ++r)
		readers.emplace_back([&] {
			while (Fifo_Dequeue(&fifo_, kForever))
				++taken;
		});
	uint64_t queued = 0;
	// Bounds the traffic for a reader that would never return while it flows.
	const Clock::time_point give_up = Clock::now() + std::chrono::seconds(30);
	std::thread writer([&] {
		while (!stop && Clock::now() < give_up)
			if (Fifo_Queue(&fifo_, as_elem(queued + 1), kForever))
				++queued;
	});
	for (int call = 0; call < 20; ++call) {
		const Clock::time_point start = Clock::now();
		if (Fifo_Dequeue(&fifo_, 200))
			++taken;
		EXPECT_LT(Clock::now() - start, std::chrono::seconds(10)) << call;
	}
	stop = true;
	writer.join();
	Fifo_Decommit(&fifo_);
	for (auto &reader : readers)
		reader.join();
	EXPECT_EQ(taken.load(), queued);
}

} // namespace
