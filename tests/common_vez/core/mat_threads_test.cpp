// Headers that share one block, made and dropped on several threads at once: the shared counter
// stays exact and the block is freed exactly once, whichever thread drops it last.
#include <barrier>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common_vez/core/counting_allocator.h"
#include "vez/core.hpp"

namespace {

using vez::Mat;

void make_and_drop_views(const Mat &source, int seed)
{
	for (int k = 0; k < 2000; k++) {
		const int x = (k + seed) % 60, y = (k * 7 + seed) % 30;
		Mat rect(source, vez::Rect(x, y, 4, 2));
		Mat rows = source.rowRange(y, y + 3);
		Mat copy = rows;
		copy = rect;
		rect.release();
		const Mat diagonal = source.diag(seed % 3);
	}
}

// Four threads share the parent's block: each first makes and drops views of the shared parent
// header, then, once the parent is dropped, of its own copy; the last drop frees the block. Returns
// the parent's counter as it stood after the first phase.
int shareAmongFourThreads(Mat &parent)
{
	constexpr int kThreads = 4;
	std::vector<Mat> own(kThreads, parent); // each thread's own header, made before they start
	std::barrier parent_dropped(kThreads + 1);
	std::vector<std::thread> threads;
	for (int t = 0; t < kThreads; t++) {
		threads.emplace_back([&, t] {
			make_and_drop_views(parent, t); // the shared parent header is only read
			parent_dropped.arrive_and_wait();
			parent_dropped.arrive_and_wait();
			make_and_drop_views(own[t], t);
			own[t].release(); // the last of these frees the block
		});
	}
	parent_dropped.arrive_and_wait();
	const int shared = vez::atomicLoad(parent.refcount);
	parent.release();
	parent_dropped.arrive_and_wait();
	for (std::thread &t : threads)
		t.join();
	return shared;
}

TEST(MatThreadsTest, FourThreadsShareOneBlockAndFreeItOnce)
{
	CountingAllocator allocator;
	Mat parent;
	parent.allocator = &allocator;
	parent.create(36, 64, VEZ_8UC1);
	EXPECT_EQ(shareAmongFourThreads(parent), 5);
	EXPECT_EQ(allocator.releases.load(), 1);
}

// The same through the library's own allocation: the block and its counter come from fastMalloc,
// and the sanitizers see the one free (a second one, or none, fails the run).
TEST(MatThreadsTest, DefaultAllocationSharedAcrossThreads)
{
	Mat parent(36, 64, VEZ_8UC1);
	const int *counter = parent.refcount;
	ASSERT_NE(counter, nullptr);
	EXPECT_EQ(shareAmongFourThreads(parent), 5);
	EXPECT_EQ(parent.refcount, nullptr);
}

} // namespace
