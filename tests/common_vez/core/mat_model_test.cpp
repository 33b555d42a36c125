// Random sequences of create, copy, view, assign, swap and release over a few headers, checked
// against a model of which block each header shares: every block's counter must equal the number
// of headers on it, and ASan/LeakSanitizer check that each block is freed once and none leaks.
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "vez/core.hpp"

namespace {

using vez::Mat;

constexpr int kHeaders = 6;
constexpr int kNoBlock = -1;

class MatModel {
public:
	explicit MatModel(std::mt19937 &rng)
	        : rng_(rng), headers_(kHeaders), block_of_(kHeaders, kNoBlock)
	{}

	void step()
	{
		const int i = pick(kHeaders), j = pick(kHeaders);
		switch (pick(7)) {
		case 0:
			create(i);
			break;
		case 1:
			headers_[i] = Mat(headers_[j]);
			block_of_[i] = block_of_[j];
			break;
		case 2:
			headers_[i] = headers_[j];
			block_of_[i] = block_of_[j];
			break;
		case 3:
			view(i, j);
			break;
		case 4:
			vez::swap(headers_[i], headers_[j]);
			std::swap(block_of_[i], block_of_[j]);
			break;
		case 5:
			headers_[i].release();
			block_of_[i] = kNoBlock;
			break;
		case 6:
			headers_[i] = headers_[i];
			break;
		}
	}

	// Every header's counter is its block's, and holds the number of headers on that block.
	void check() const
	{
		std::map<int, int> users;
		for (int i = 0; i < kHeaders; i++)
			if (block_of_[i] != kNoBlock)
				users[block_of_[i]]++;
		for (int i = 0; i < kHeaders; i++) {
			const Mat &m = headers_[i];
			if (block_of_[i] == kNoBlock) {
				ASSERT_EQ(m.refcount, nullptr) << "header " << i;
				continue;
			}
			ASSERT_EQ(m.refcount, counters_.at(block_of_[i])) << "header " << i;
			ASSERT_EQ(vez::atomicLoad(m.refcount), users[block_of_[i]])
			        << "header " << i;
			ASSERT_GE(m.data, m.datastart);
			ASSERT_LE(m.usedEnd, m.blockEnd);
		}
	}

private:
	int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

	void create(int i)
	{
		Mat &m = headers_[i];
		const int rows = pick(4), cols = 1 + pick(4), type = pick(2) ? VEZ_8UC1 : VEZ_16SC3;
		const bool kept = m.data && m.dims <= 2 && m.rows == rows && m.cols == cols &&
		                  m.type() == type;
		m.create(rows, cols, type);
		if (kept)
			return;
		block_of_[i] = m.data ? next_block_ : kNoBlock;
		if (m.data)
			counters_[next_block_++] = m.refcount;
	}

	void view(int i, int j)
	{
		const Mat &parent = headers_[j];
		if (parent.rows == 0 || parent.cols == 0 || !parent.data) {
			headers_[i] = Mat(parent, vez::Rect(0, 0, 0, 0));
			block_of_[i] = kNoBlock;
			return;
		}
		const int x = pick(parent.cols), y = pick(parent.rows);
		int w = pick(parent.cols - x + 1), h = pick(parent.rows - y + 1);
		switch (pick(3)) {
		case 0:
			headers_[i] = Mat(parent, vez::Rect(x, y, w, h));
			break;
		case 1:
			headers_[i] = Mat(parent, vez::Range(y, y + h), vez::Range(x, x + w));
			break;
		case 2:
			headers_[i] = parent.diag(0);
			w = h = 1;
			break;
		}
		block_of_[i] = w > 0 && h > 0 ? block_of_[j] : kNoBlock;
	}

	std::mt19937 &rng_;
	std::vector<Mat> headers_;
	std::vector<int> block_of_;
	std::map<int, int *> counters_;
	int next_block_ = 0;
};

TEST(MatModelTest, RandomSequencesKeepCountsExact)
{
	std::mt19937 rng(2026);
	for (int sequence = 0; sequence < 100000; sequence++) {
		MatModel model(rng);
		for (int s = 0; s < 12; s++) {
			model.step();
			model.check();
			if (testing::Test::HasFatalFailure())
				FAIL() << "sequence " << sequence << " step " << s;
		}
	}
}

} // namespace
