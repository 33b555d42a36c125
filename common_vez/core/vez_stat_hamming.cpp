// Hamming counts over bit-count tables and the run distances of 8-bit and float runs.
#include <array>
#include <cmath>
#include <cstdio>

#include "common_vez/core/stat_kernels.h"
#include "common_vez/core/vez2.h"
#include "vez/simd_switch.hpp"
#include "vez/stat.hpp"

namespace vez {

namespace {

// Non-zero fields of cellBits bits in each byte value.
constexpr std::array<uchar, 256> cellTable(int cellBits)
{
	std::array<uchar, 256> table{};
	const int field = (1 << cellBits) - 1;
	for (int v = 0; v < 256; v++)
		for (int shift = 0; shift < 8; shift += cellBits)
			table[v] += ((v >> shift) & field) != 0;
	return table;
}

constexpr std::array<uchar, 256> bitCountTable = cellTable(1);
// The 2-bit table, then the 4-bit table.
constexpr std::array<std::array<uchar, 256>, 2> cellTables = {cellTable(2), cellTable(4)};

template <bool TwoRuns>
int64_t tableCount(const uchar *a, const uchar *b, int64_t n, const uchar *table)
{
	auto byte = [&](int64_t i) { return TwoRuns ? (uchar)(a[i] ^ b[i]) : a[i]; };
	int64_t count = 0, i = 0;
	for (; i + 4 <= n; i += 4)
		count += table[byte(i)] + table[byte(i + 1)] + table[byte(i + 2)] +
		         table[byte(i + 3)];
	for (; i < n; i++)
		count += table[byte(i)];
	return count;
}

// Bit counts of up to 31 vectors add up in bytes without reaching 255, then go into the 64-bit
// count.
template <bool TwoRuns>
int64_t bitCountVectors(const uchar *a, const uchar *b, int64_t n, int64_t &done)
{
	constexpr int64_t kVector = (int64_t)v2::kBytes;
	constexpr int64_t kVectorsPerSum = 31;
	auto bits = [&](int64_t at) {
		const v2::V16u8 x = v2::load_u8(a + at);
		return v2::bit_count(TwoRuns ? v2::bit_xor(x, v2::load_u8(b + at)) : x);
	};
	int64_t count = 0, i = 0;
	while (n - i >= kVector) {
		const int64_t end = i + std::min((n - i) / kVector, kVectorsPerSum) * kVector;
		v2::V16u8 counts = v2::splat_u8(0);
		for (; i < end; i += kVector)
			counts = v2::adds(counts, bits(i));
		count += stat::laneTotal(v2::add_byte_sums(v2::splat_u32(0), counts));
	}
	done = i;
	return count;
}

} // namespace

namespace stat {

int64_t hammingCount(const uchar *a, const uchar *b, int64_t n, int cellSize)
{
	const uchar *table;
	switch (cellSize) {
	case 1:
		table = bitCountTable.data();
		break;
	case 2:
	case 4:
		table = cellTables[cellSize / 4].data();
		break;
	default:
		std::puts("bad cell size (not 1, 2 or 4) in normHamming");
		return 0;
	}
	int64_t count = 0, done = 0;
	if (cellSize == 1 && useSimdKernels)
		count = b ? bitCountVectors<true>(a, b, n, done)
		          : bitCountVectors<false>(a, b, n, done);
	return count + (b ? tableCount<true>(a + done, b + done, n - done, table)
	                  : tableCount<false>(a + done, b, n - done, table));
}

} // namespace stat

int normHamming(const uchar *a, int n)
{
	return (int)stat::hammingCount(a, nullptr, n, 1);
}

int normHamming(const uchar *a, int n, int cellSize)
{
	return (int)stat::hammingCount(a, nullptr, n, cellSize);
}

int normHamming(const uchar *a, const uchar *b, int n)
{
	return (int)stat::hammingCount(a, b, n, 1);
}

int normHamming(const uchar *a, const uchar *b, int n, int cellSize)
{
	return (int)stat::hammingCount(a, b, n, cellSize);
}

// Two accumulators, so consecutive vectors do not wait for each other's sums.
int normL1Dist(const uchar *a, const uchar *b, int n)
{
	constexpr int kVector = (int)v2::kBytes;
	int sum = 0, i = 0;
	if (useSimdKernels) {
		auto diff = [&](int at) {
			return v2::absdiff(v2::load_u8(a + at), v2::load_u8(b + at));
		};
		v2::V4u32 even = v2::splat_u32(0), odd = even;
		for (; n - i >= 2 * kVector; i += 2 * kVector) {
			even = v2::add_byte_sums(even, diff(i));
			odd = v2::add_byte_sums(odd, diff(i + kVector));
		}
		for (; n - i >= kVector; i += kVector)
			even = v2::add_byte_sums(even, diff(i));
		sum = (int)(stat::laneTotal(even) + stat::laneTotal(odd));
	}
	for (; i < n; i++)
		sum += std::abs(a[i] - b[i]);
	return sum;
}

namespace {

// Single-precision sum of term(i): one term at a time with the kernel switch set, in groups of four
// added ((t0 + t1) + t2) + t3 with it clear.
template <typename Term>
float floatRunSum(int n, Term term)
{
	float sum = 0;
	int i = 0;
	if (!useSimdKernels)
		for (; i + 4 <= n; i += 4)
			sum += ((term(i) + term(i + 1)) + term(i + 2)) + term(i + 3);
	for (; i < n; i++)
		sum += term(i);
	return sum;
}

} // namespace

float normL1Dist(const float *a, const float *b, int n)
{
	return floatRunSum(n, [&](int i) { return std::fabs(a[i] - b[i]); });
}

float normL2SqrDist(const float *a, const float *b, int n)
{
	return floatRunSum(n, [&](int i) {
		const float d = a[i] - b[i];
		return d * d;
	});
}

} // namespace vez
