/*
 * Checks a bounded queue of 32-bit integers for refused capacities, for timed waits and under
 * eight threads at once. Each test initialises its own queue on the stack and deinitialises it
 * after its last use, once any threads are joined. Queueing reports success as a boolean, but
 * dequeueing returns the word itself, or 0 when it gives up, so the tests queue only non-zero
 * words.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "src/vov/video/alcodec/lib_common/int_fifo.h"

namespace {

using namespace std::chrono_literals;

TEST(IntFifo, RefusesCapacitiesBelowOne)
{
	TIntFifo fifo;
	EXPECT_FALSE(IntFifo_Init(&fifo, 0));
	EXPECT_FALSE(IntFifo_Init(&fifo, -5));
	EXPECT_FALSE(IntFifo_Init(&fifo, INT32_MAX));
	ASSERT_TRUE(IntFifo_Init(&fifo, 1));
	EXPECT_TRUE(IntFifo_Queue(&fifo, 7, AL_NO_WAIT));
	EXPECT_FALSE(IntFifo_Queue(&fifo, 8, AL_NO_WAIT));
	EXPECT_EQ(IntFifo_Dequeue(&fifo, AL_NO_WAIT), 7);
	IntFifo_Deinit(&fifo);
}

TEST(IntFifo, TimedWaitsEnd)
{
	TIntFifo fifo;
	ASSERT_TRUE(IntFifo_Init(&fifo, 1));
	auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(IntFifo_Dequeue(&fifo, 100), 0);
	EXPECT_TRUE(IntFifo_Queue(&fifo, 1, 100));
	EXPECT_FALSE(IntFifo_Queue(&fifo, 2, 100));
	// Two of the three calls have to run out their 100 ms, the one on the empty queue and the one
	// on the full queue. The middle call finds room.
	EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
	IntFifo_Deinit(&fifo);
}

// Four producers push their own rising sequences through a FIFO of 3 places that four consumers
// drain: every word arrives once, and each producer's words in the order queued.
TEST(IntFifo, OrderHoldsAcrossThreads)
{
	constexpr int kProducers = 4;
	constexpr int kConsumers = 4;
	constexpr int32_t kWords = 20000;
	TIntFifo fifo;
	ASSERT_TRUE(IntFifo_Init(&fifo, 3));

	std::vector<std::thread> threads;
	for (int p = 0; p < kProducers; p++) {
		threads.emplace_back([&, p] {
			// The top byte carries the producer and the low 24 bits the count, which 20000 fits.
			// Counting from 1 keeps every word above the initial last value of 0.
			for (int32_t i = 1; i <= kWords; i++)
				IntFifo_Queue(&fifo, (p << 24) | i, AL_WAIT_FOREVER);
		});
	}
	std::vector<std::vector<int32_t>> received(kConsumers);
	for (int c = 0; c < kConsumers; c++) {
		threads.emplace_back([&, c] {
			// Consumers take as many words in total as producers queue, 4 x 20000, so every
			// endless wait is met and the joins return.
			for (int32_t i = 0; i < kWords; i++)
				received[c].push_back(IntFifo_Dequeue(&fifo, AL_WAIT_FOREVER));
		});
	}
	for (std::thread &thread : threads)
		thread.join();

	std::vector<int32_t> seen(kProducers, 0);
	for (const auto &words : received) {
		std::vector<int32_t> last(kProducers, 0);
		for (int32_t word : words) {
			int producer = word >> 24;
			ASSERT_LT(producer, kProducers);
			EXPECT_GT(word & 0xFFFFFF, last[producer]);
			last[producer] = word & 0xFFFFFF;
			seen[producer]++;
		}
	}
	for (int p = 0; p < kProducers; p++)
		EXPECT_EQ(seen[p], kWords);
	EXPECT_EQ(IntFifo_Dequeue(&fifo, AL_NO_WAIT), 0);
	IntFifo_Deinit(&fifo);
}

} // namespace
