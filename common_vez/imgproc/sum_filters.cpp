// The running sums of the box filter and their conversion to the destination type.
#include "common_vez/imgproc/sum_filters.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "common_vez/core/saturate.h"
#include "vez/vez_assert.h"

namespace vez {

namespace {

// Integer sums wrap on overflow: they are added as unsigned numbers, whose wrap C++ defines.
inline int addSums(int a, int b)
{
	return (int)((unsigned)a + (unsigned)b);
}
inline double addSums(double a, double b)
{
	return a + b;
}
inline int subtractSums(int a, int b)
{
	return (int)((unsigned)a - (unsigned)b);
}
inline double subtractSums(double a, double b)
{
	return a - b;
}

// entering - leaving in the source's own arithmetic: 32-bit integers (wrapping, which only 32S
// pixels can reach) or the source's floating type, then widened to the sum type.
template <typename ST, typename T>
inline ST pixelDifference(T entering, T leaving)
{
	if constexpr (std::is_integral_v<T>)
		return (ST)subtractSums((int)entering, (int)leaving);
	else
		return (ST)(entering - leaving);
}

// A window sum as a destination element: integer destinations round (halves to even) and
// saturate as the library's helper does, floating ones convert plainly.
template <typename T>
inline T sumToElement(double value)
{
	if constexpr (std::is_integral_v<T>)
		return saturate_cast<T>(roundHalfEvenInline(value));
	else
		return (T)value;
}
template <typename T>
inline T sumToElement(int value)
{
	if constexpr (std::is_integral_v<T>)
		return saturate_cast<T>(value);
	else
		return (T)value;
}

// The table of every sum of 8-bit pixels that does not already saturate (0 .. 255 / k + 1), each
// entry the conversion itself, so the table gives the same bytes. Empty when k is not positive or
// that range is beyond 2^18 entries (windows of about 32 x 32): a larger table would cost more to
// fill than the conversions it saves on a frame. Kept while the scale stays.
//
// For k > 0 the conversion never decreases as the sum grows (the product, the rounding and the
// saturation each keep order), so the table is at most 256 runs of one byte: each run's end is
// found by bisection with the conversion itself. A 31 x 31 window's 245 000 entries then cost a
// few thousand conversions, not one each, which matters as every new engine fills its table.
const std::vector<uchar> &scaledSums(std::vector<uchar> &table, double &tableScale, double k)
{
	constexpr double kMaxEntries = 1 << 18;
	if (k == tableScale)
		return table;
	tableScale = k;
	table.clear();
	if (!(k > 0 && 255 / k + 2 <= kMaxEntries))
		return table;
	const size_t entries = (size_t)(255 / k + 2);
	auto convert = [k](size_t s) { return sumToElement<uchar>(k * (double)s); };
	table.resize(entries);
	for (size_t start = 0; start < entries;) {
		const uchar value = convert(start);
		size_t end = start + 1, past = entries;
		while (end < past) {
			const size_t mid = end + (past - end) / 2;
			if (convert(mid) == value)
				end = mid + 1;
			else
				past = mid;
		}
		std::fill(table.begin() + (ptrdiff_t)start, table.begin() + (ptrdiff_t)end, value);
		start = end;
	}
	return table;
}

// Window sums of K taps formed directly, with no chain from one output to the next, so the
// compiler vectorises the loop; integer sums are exact in any order, as they wrap as unsigned
// numbers.
template <int K, typename T>
void directSums(const T *__restrict S, int *__restrict D, int n, int cn)
{
	for (int i = 0; i < n; i++) {
		unsigned s = 0;
		for (int k = 0; k < K; k++)
			s += (unsigned)(int)S[i + k * cn];
		D[i] = (int)s;
	}
}

} // namespace

template <typename T, typename ST>
void RowSum<T, ST>::operator()(const uchar *src_, uchar *dst_, int width, int cn)
{
	const T *S0 = (const T *)src_;
	ST *D0 = (ST *)dst_;
	const int ksz = ksize;
	if constexpr (std::is_same_v<ST, int>) {
		// The running sum costs an addition of latency per output; small windows are
		// cheaper summed whole.
		if (ksz == 3)
			return directSums<3>(S0, D0, width * cn, cn);
		if (ksz == 5)
			return directSums<5>(S0, D0, width * cn, cn);
	}
	for (int k = 0; k < cn; k++) {
		const T *S = S0 + k;
		ST *D = D0 + k;
		ST s = 0;
		for (int i = 0; i < ksz * cn; i += cn)
			s = addSums(s, (ST)S[i]);
		D[0] = s;
		for (int i = 0; i < (width - 1) * cn; i += cn) {
			s = addSums(s, pixelDifference<ST>(S[i + ksz * cn], S[i]));
			D[i + cn] = s;
		}
	}
}

template <typename ST, typename T>
void ColumnSum<ST, T>::operator()(const uchar **src, uchar *dst, int dststep, int count, int width)
{
	if (width != (int)sum.size()) {
		sum.resize(width);
		sumCount = 0;
	}
	ST *SUM = sum.data();
	if (sumCount == 0) {
		std::fill(sum.begin(), sum.end(), (ST)0);
		for (; sumCount < ksize - 1; sumCount++, src++) {
			const ST *Sp = (const ST *)src[0];
			for (int i = 0; i < width; i++)
				SUM[i] = addSums(SUM[i], Sp[i]);
		}
	} else {
		VEZ_ASSERT(sumCount == ksize - 1, "sumCount == ksize-1",
		           "virtual void vez::ColumnSum<ST, T>::operator()(const uchar**, uchar*, "
		           "int, int, int)");
		src += sumCount;
	}

	// The unscaled loop converts the sum itself: an integer sum is only saturated.
	auto run = [&](auto convert) {
		for (; count > 0; count--, src++, dst += dststep) {
			const ST *Sp = (const ST *)src[0];
			const ST *Sm = (const ST *)src[1 - ksize];
			T *D = (T *)dst;
			for (int i = 0; i < width; i++) {
				const ST s0 = addSums(SUM[i], Sp[i]);
				D[i] = convert(s0);
				SUM[i] = subtractSums(s0, Sm[i]);
			}
		}
	};
	const double k = scale;
	if (k == 1) {
		run([](ST s) { return sumToElement<T>(s); });
		return;
	}
	if constexpr (std::is_same_v<ST, int> && std::is_same_v<T, uchar>) {
		const std::vector<uchar> &t = scaledSums(table, tableScale, k);
		const uchar *entry = t.data();
		const unsigned entries = (unsigned)t.size();
		run([k, entry, entries](int s) {
			return (unsigned)s < entries ? entry[s]
			                             : sumToElement<uchar>(k * (double)s);
		});
		return;
	}
	run([k](ST s) { return sumToElement<T>(k * (double)s); });
}

template struct RowSum<uchar, int>;
template struct RowSum<uchar, double>;
template struct RowSum<ushort, int>;
template struct RowSum<ushort, double>;
template struct RowSum<short, int>;
template struct RowSum<short, double>;
template struct RowSum<int, int>;
template struct RowSum<float, double>;
template struct RowSum<double, double>;

template struct ColumnSum<int, uchar>;
template struct ColumnSum<double, uchar>;
template struct ColumnSum<int, ushort>;
template struct ColumnSum<double, ushort>;
template struct ColumnSum<int, short>;
template struct ColumnSum<double, short>;
template struct ColumnSum<int, int>;
template struct ColumnSum<int, float>;
template struct ColumnSum<double, float>;
template struct ColumnSum<int, double>;
template struct ColumnSum<double, double>;

} // namespace vez
