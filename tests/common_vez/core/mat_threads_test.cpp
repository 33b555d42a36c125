// Headers that share one block, made and dropped on several threads at once: the shared counter
// stays exact and the block is freed exactly once, whichever thread drops it last.
#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vez/core.hpp"

namespace {

using vez::Mat;

// Serves one block and counts how often it is given back.
class CountingAllocator : public vez::DataAllocator {
public:
	void allocate(int dims, const int *sizes, int type, int *&refcount, vez::uchar *&datastart,
	              vez::uchar *&data, size_t *step) override
	{
		size_t bytes = VEZ_ELEM_SIZE(type);
		for (int i = dims - 1; i >= 0; i--) {
			step[i] = bytes;
			bytes *= sizes[i];
		}
		block_ = std::vector<vez::uchar>(bytes);
		datastart = data = block_.data();
		counter_ = 1;
		refcount = &counter_;
	}
	void deallocate(int *, vez::uchar *, vez::uchar *) override
	{
		releases.fetch_add(1);
		block_.clear();
		block_.shrink_to_fit();
	}

	std::atomic<int> releases{0};

private:
	std::vector<vez::uchar> block_;
	alignas(4) int counter_ = 0;
};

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

TEST(MatThreadsTest, FourThreadsShareOneBlockAndFreeItOnce)
{
	CountingAllocator allocator;
	Mat parent;
	parent.allocator = &allocator;
	parent.create(36, 64, VEZ_8UC1);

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
	EXPECT_EQ(vez::atomicLoad(parent.refcount), 1 + kThreads);
	parent.release();
	parent_dropped.arrive_and_wait();
	for (std::thread &t : threads)
		t.join();
	EXPECT_EQ(allocator.releases.load(), 1);
}

} // namespace
