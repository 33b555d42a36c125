// The per-pixel formula both paths of the block difference share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace base_move {

// Row offsets of STEP-byte rows, in 64 bits before they meet the address width.
inline ptrdiff_t row_offset(int64_t y, int32_t step)
{
	return static_cast<ptrdiff_t>(y * step);
}

// The smallest kept difference over the nine neighbours of (y, x), edges replicated: 0 as soon as
// one neighbour differs by less than THRESHOLD. A and B are WIDTH x HEIGHT with STEP-byte rows.
inline uint8_t eroded_difference(const uint8_t *a, const uint8_t *b, int32_t step, int width,
                                 int height, int y, int x, int threshold)
{
	int smallest = 255;
	for (int dy = -1; dy <= 1; dy++) {
		const ptrdiff_t row = row_offset(std::clamp(y + dy, 0, height - 1), step);
		for (int dx = -1; dx <= 1; dx++) {
			const ptrdiff_t at = row + std::clamp(x + dx, 0, width - 1);
			const int d = a[at] > b[at] ? a[at] - b[at] : b[at] - a[at];
			if (d < threshold)
				return 0;
			smallest = std::min(smallest, d);
		}
	}
	return static_cast<uint8_t>(smallest);
}

} // namespace base_move
