// Shared pieces of the statistics sources: 64-bit Hamming counts behind the int normHamming
// entries, and the block walk that keeps integer sums of 8- and 16-bit data exact.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common_vez/core/vez2.h"
#include "vez/nary_mat_iterator.hpp"

namespace vez::stat {

// The total of a vector of 32-bit sums.
inline uint32_t laneTotal(v2::V4u32 sums)
{
	uint32_t total = 0;
	for (size_t i = 0; i < v2::kBytes / sizeof(uint32_t); i++)
		total += v2::lane(sums, i);
	return total;
}

// Set bits (cellSize 1) or non-zero 2- or 4-bit fields of n bytes, of a XOR b when b is given.
int64_t hammingCount(const uchar *a, const uchar *b, int64_t n, int cellSize);

// Walks the planes of an iterator over {src (, src2), mask (or no data)}, sources being elemSize
// bytes per pixel, in blocks of at most blockSize pixels. run(src, src2 or NULL, mask or NULL,
// pixels) handles one block and returns the pixels it took; flush() is called whenever the pixels
// taken since the last flush (counted across planes), plus one more block, reach blockLimit, and
// after the last block. Returns the pixels taken in all.
template <typename Run, typename Flush>
int64_t walkBlocks(NAryMatIterator &it, bool twoSources, size_t elemSize, int64_t blockSize,
                   int64_t blockLimit, Run run, Flush flush)
{
	const int64_t total = (int64_t)it.planeSize;
	const int64_t step = (int64_t)elemSize;
	int64_t taken = 0, sinceFlush = 0;
	for (size_t p = 0; p < it.planeCount; p++, ++it) {
		const uchar *a = it.ptrs[0];
		const uchar *b = twoSources ? it.ptrs[1] : nullptr;
		const uchar *mask = it.ptrs[twoSources ? 2 : 1];
		for (int64_t j = 0; j < total; j += blockSize) {
			const int64_t pixels = std::min(blockSize, total - j);
			const int64_t n = run(a, b, mask, pixels);
			taken += n;
			sinceFlush += n;
			if (sinceFlush + blockSize >= blockLimit ||
			    (p + 1 >= it.planeCount && j + pixels >= total)) {
				flush();
				sinceFlush = 0;
			}
			a += pixels * step;
			if (b)
				b += pixels * step;
			if (mask)
				mask += pixels;
		}
	}
	return taken;
}

} // namespace vez::stat
