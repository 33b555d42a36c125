// The vector 3x3 mean. Each source row's horizontal sums of three neighbours (at most 765) are
// formed once, in 16-bit lanes split by column parity: a vector at byte offset x holds the sums of
// columns x, x + 2, ... in one half and x + 1, x + 3, ... in the other. A column and its right
// neighbour share a byte pair, widened and added in one step, and each adds its third byte, a mask
// or a shift of the 16-bit words; no lane shift or byte shuffle is needed. Output rows are taken in
// pairs: the sum of source rows y and y + 1 serves output row y (with row y - 1) and output row y +
// 1 (with row y + 2), so a pair of output rows costs three additions per parity instead of four.
// Dividing by 9 is a multiply-high by 7282, exact below 32768; the parities' quotients are zipped
// into bytes.
#include <cstdint>
#include <vector>

#include "common_vez/core/vez2.h"
#include "common_vez/imgproc/mean3x3.h"

namespace vez {

namespace {

constexpr int kMeanVector = (int)v2::kBytes;
constexpr int kLanes = kMeanVector / 2;
constexpr uint16_t kNinthMultiplier = 7282;

struct ParitySums {
	v2::V8u16 even, odd;
};

ParitySums operator+(ParitySums a, ParitySums b)
{
	return {v2::adds(a.even, b.even), v2::adds(a.odd, b.odd)};
}

ParitySums loadSums(const uint16_t *p)
{
	return {v2::load_u16(p), v2::load_u16(p + kLanes)};
}

void storeSums(ParitySums s, uint16_t *p)
{
	v2::store(s.even, p);
	v2::store(s.odd, p + kLanes);
}

// Columns x + 2i and x + 2i + 1 share the pair of bytes x + 2i, x + 2i + 1; the even column adds
// byte x + 2i - 1, the odd one byte x + 2i + 2. Reads bytes x - 1 to x + kMeanVector.
ParitySums horizontalSums(const uchar *row, int x)
{
	const v2::V8u16 pairs = v2::add_pairs(v2::load_u8(row + x));
	return {v2::adds(pairs, v2::widen_even(v2::load_u8(row + x - 1))),
	        v2::adds(pairs, v2::widen_odd(v2::load_u8(row + x + 1)))};
}

void storeMeans(ParitySums sums, uchar *dst)
{
	const v2::V8u16 ninth = v2::splat_u16(kNinthMultiplier);
	v2::store(v2::zip_low_bytes(v2::mul_hi(sums.even, ninth), v2::mul_hi(sums.odd, ninth)),
	          dst);
}

// Byte offsets of a row's vectors, which cover the columns between the edges: each reads one byte
// beyond its own on either side, and the last is moved left to end at the last but one column.
std::vector<int> vectorOffsets(int cols)
{
	std::vector<int> offsets;
	int x = 1;
	for (; x + kMeanVector < cols; x += kMeanVector)
		offsets.push_back(x);
	if (x < cols - 1)
		offsets.push_back(cols - 1 - kMeanVector);
	return offsets;
}

// The output rows in order, each with its source rows above, at and below it (as forEachMeanRow
// hands them over); the horizontal sums of the rows still needed are kept between rows.
class MeanRows {
public:
	explicit MeanRows(int cols)
	        : cols_(cols), offsets_(vectorOffsets(cols)), rowSums_{scratch(), scratch()},
	          pairSums_(scratch())
	{}

	void operator()(const uchar *above, const uchar *at, const uchar *below, uchar *dst)
	{
		if (cols_ < kMeanVector + 2) {
			mean3x3RowScalar(above, at, below, dst, cols_);
			return;
		}
		if (y_ == 0) {
			// Row -1 replicates row 0.
			sumRow(at, rowSums_[0].data());
			rowSums_[1] = rowSums_[0];
		}
		if (y_ % 2 == 0)
			startPair(below, dst);
		else
			endPair(below, dst);
		dst[0] = mean3x3Pixel(above, at, below, 0, cols_);
		dst[cols_ - 1] = mean3x3Pixel(above, at, below, cols_ - 1, cols_);
		y_++;
	}

private:
	std::vector<uint16_t> scratch() const
	{
		return std::vector<uint16_t>(offsets_.size() * kMeanVector);
	}

	void sumRow(const uchar *row, uint16_t *sums) const
	{
		for (size_t k = 0; k < offsets_.size(); k++)
			storeSums(horizontalSums(row, offsets_[k]), sums + k * kMeanVector);
	}

	// Output row y (even): rowSums_[1] holds row y - 1 and rowSums_[0] row y; the pair's sum of
	// rows y and y + 1 is kept for row y + 1, and row y + 1's sums take row y - 1's place.
	void startPair(const uchar *below, uchar *dst)
	{
		uint16_t *__restrict older = rowSums_[1].data(), *__restrict pair =
		                                                         pairSums_.data();
		const uint16_t *__restrict at = rowSums_[0].data();
		const int *offsets = offsets_.data();
		const size_t vectors = offsets_.size();
		for (size_t k = 0; k < vectors; k++) {
			const size_t i = k * kMeanVector;
			const ParitySums next = horizontalSums(below, offsets[k]);
			const ParitySums pairSum = loadSums(at + i) + next;
			storeMeans(loadSums(older + i) + pairSum, dst + offsets[k]);
			storeSums(pairSum, pair + i);
			storeSums(next, older + i);
		}
	}

	// Output row y + 1 of the pair: the pair's sum and row y + 2, whose sums take row y's
	// place.
	void endPair(const uchar *below, uchar *dst)
	{
		uint16_t *__restrict at = rowSums_[0].data();
		const uint16_t *__restrict pair = pairSums_.data();
		const int *offsets = offsets_.data();
		const size_t vectors = offsets_.size();
		for (size_t k = 0; k < vectors; k++) {
			const size_t i = k * kMeanVector;
			const ParitySums next = horizontalSums(below, offsets[k]);
			storeMeans(loadSums(pair + i) + next, dst + offsets[k]);
			storeSums(next, at + i);
		}
	}

	const int cols_;
	const std::vector<int> offsets_;
	// rowSums_[r % 2] holds the sums of source row r, one kMeanVector-lane block per vector
	// offset.
	std::vector<uint16_t> rowSums_[2];
	std::vector<uint16_t> pairSums_;
	int y_ = 0;
};

} // namespace

void mean3x3Vector(const uchar *src, uchar *dst, size_t sstep, size_t dstep, int rows, int cols)
{
	MeanRows meanRows(cols);
	forEachMeanRow(src, dst, sstep, dstep, rows, cols, meanRows);
}

} // namespace vez
