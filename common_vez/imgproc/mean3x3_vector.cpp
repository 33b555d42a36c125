// The vector 3x3 mean: per output row, the vertical sums of three source rows in 16-bit lanes
// (at most 765), then the sum of three neighbouring vertical sums (at most 2295) divided by 9 as a
// multiply-high by 7282, which is exact below 32768.
#include <cstdint>
#include <vector>

#include "common_vez/core/vez2.h"
#include "common_vez/imgproc/mean3x3.h"

namespace vez {

namespace {

constexpr int kVector = (int)v2::kBytes;
constexpr int kLanes = kVector / 2; // 16-bit lanes per vector
constexpr uint16_t kNinthMultiplier = 7282;

// Every vector position of a row of cols >= kVector bytes: the whole vectors, then one more
// ending at the last byte (it recomputes a few bytes with the same values).
template <typename F>
inline void forVectors(int cols, F &&f)
{
	int x = 0;
	for (; x + kVector <= cols; x += kVector)
		f(x);
	if (x < cols)
		f(cols - kVector);
}

// sums[1 + x] = above[x] + at[x] + below[x], and the replicated edges sums[0], sums[cols + 1].
void verticalSums(const uchar *__restrict above, const uchar *__restrict at,
                  const uchar *__restrict below, uint16_t *__restrict sums, int cols)
{
	forVectors(cols, [=](int x) {
		const v2::V16u8 a = v2::load_u8(above + x), b = v2::load_u8(at + x),
		                c = v2::load_u8(below + x);
		v2::store(v2::adds(v2::adds(v2::widen_lo(a), v2::widen_lo(b)), v2::widen_lo(c)),
		          sums + 1 + x);
		v2::store(v2::adds(v2::adds(v2::widen_hi(a), v2::widen_hi(b)), v2::widen_hi(c)),
		          sums + 1 + x + kLanes);
	});
	sums[0] = sums[1];
	sums[cols + 1] = sums[cols];
}

inline v2::V8u16 ninth(const uint16_t *sums)
{
	const v2::V8u16 s = v2::adds(v2::adds(v2::load_u16(sums), v2::load_u16(sums + 1)),
	                             v2::load_u16(sums + 2));
	return v2::mul_hi(s, v2::splat_u16(kNinthMultiplier));
}

void meanRow(const uchar *above, const uchar *at, const uchar *below, uchar *dst, int cols,
             uint16_t *sums)
{
	if (cols < kVector) {
		mean3x3RowScalar(above, at, below, dst, cols);
		return;
	}
	verticalSums(above, at, below, sums, cols);
	forVectors(cols, [=](int x) {
		v2::store(v2::narrow_sat(ninth(sums + x), ninth(sums + x + kLanes)), dst + x);
	});
}

} // namespace

void mean3x3Vector(const uchar *src, uchar *dst, size_t sstep, size_t dstep, int rows, int cols)
{
	std::vector<uint16_t> sums((size_t)cols + 2);
	forEachMeanRow(src, dst, sstep, dstep, rows, cols,
	               [&](const uchar *above, const uchar *at, const uchar *below, uchar *d) {
		               meanRow(above, at, below, d, cols, sums.data());
	               });
}

} // namespace vez
