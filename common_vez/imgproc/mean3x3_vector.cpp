// The vector 3x3 mean. Per output row, the vertical sums of three source rows (at most 765) go
// into 16-bit lanes split by column parity, so that widening is a mask or a shift instead of a
// byte shuffle; the sum of three neighbouring vertical sums (at most 2295) then needs no lane
// shift either: an even column adds the odd sums on both sides of it, an odd column the even
// ones. Dividing by 9 is a multiply-high by 7282, exact below 32768.
#include <cstdint>
#include <vector>

#include "common_vez/core/vez2.h"
#include "common_vez/imgproc/mean3x3.h"

namespace vez {

namespace {

constexpr int kVector = (int)v2::kBytes;
constexpr uint16_t kNinthMultiplier = 7282;

// Vertical sums of a row, by parity: evens[j] holds column 2j, odds[j + 1] column 2j + 1, and
// the replicated edges odds[0] (column -1) and the entry for column cols.
struct ParitySums {
	std::vector<uint16_t> evens, odds;
	explicit ParitySums(int cols) : evens((size_t)cols / 2 + 2), odds((size_t)cols / 2 + 2) {}
};

// Every even vector position of a row of cols >= kVector bytes: the whole vectors, then one
// more as far right as an even start allows. Only an odd row's last byte lies beyond them.
template <typename F>
inline void forEvenVectors(int cols, F &&f)
{
	int x = 0;
	for (; x + kVector <= cols; x += kVector)
		f(x);
	if (x < cols - 1)
		f((cols - kVector) & ~1);
}

void verticalSums(const uchar *__restrict above, const uchar *__restrict at,
                  const uchar *__restrict below, ParitySums &sums, int cols)
{
	uint16_t *__restrict evens = sums.evens.data();
	uint16_t *__restrict odds = sums.odds.data();
	forEvenVectors(cols, [=](int x) {
		const v2::V16u8 a = v2::load_u8(above + x), b = v2::load_u8(at + x),
		                c = v2::load_u8(below + x);
		v2::store(
		        v2::adds(v2::adds(v2::widen_even(a), v2::widen_even(b)), v2::widen_even(c)),
		        evens + x / 2);
		v2::store(v2::adds(v2::adds(v2::widen_odd(a), v2::widen_odd(b)), v2::widen_odd(c)),
		          odds + 1 + x / 2);
	});
	const int last = cols - 1;
	if (last % 2 == 0) {
		evens[last / 2] = (uint16_t)(above[last] + at[last] + below[last]);
		odds[1 + last / 2] = evens[last / 2];
	} else {
		evens[cols / 2] = odds[cols / 2];
	}
	odds[0] = evens[0];
}

void meanRow(const uchar *above, const uchar *at, const uchar *below, uchar *dst, int cols,
             ParitySums &sums)
{
	if (cols < kVector) {
		mean3x3RowScalar(above, at, below, dst, cols);
		return;
	}
	verticalSums(above, at, below, sums, cols);
	const uint16_t *evens = sums.evens.data();
	const uint16_t *odds = sums.odds.data();
	const v2::V8u16 ninth = v2::splat_u16(kNinthMultiplier);
	forEvenVectors(cols, [=](int x) {
		const int j = x / 2;
		const v2::V8u16 centre =
		        v2::adds(v2::load_u16(evens + j), v2::load_u16(odds + 1 + j));
		const v2::V8u16 even = v2::adds(centre, v2::load_u16(odds + j));
		const v2::V8u16 odd = v2::adds(centre, v2::load_u16(evens + j + 1));
		v2::store(v2::zip_low_bytes(v2::mul_hi(even, ninth), v2::mul_hi(odd, ninth)),
		          dst + x);
	});
	const int last = cols - 1;
	if (last % 2 == 0)
		dst[last] = (uchar)((odds[last / 2] + evens[last / 2] + odds[1 + last / 2]) / 9);
}

} // namespace

void mean3x3Vector(const uchar *src, uchar *dst, size_t sstep, size_t dstep, int rows, int cols)
{
	ParitySums sums(cols);
	forEachMeanRow(src, dst, sstep, dstep, rows, cols,
	               [&](const uchar *above, const uchar *at, const uchar *below, uchar *d) {
		               meanRow(above, at, below, d, cols, sums);
	               });
}

} // namespace vez
