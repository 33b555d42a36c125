// The per-pixel image of the block difference. The vector path keeps the kept differences of three
// rows, takes their column-wise minimum into a row padded with its own edge bytes, then the minimum
// of each byte's three horizontal neighbours, so every difference is computed once.
#include <algorithm>
#include <cstring>
#include <vector>

#include "common_vez/core/vez2.h"
#include "src/vov/ivs/ivs_base_move/block_difference.h"
#include "src/vov/ivs/ivs_base_move/eroded_difference.h"

namespace {

namespace v2 = vez::v2;
using base_move::row_offset;

constexpr int kErodeVector = static_cast<int>(v2::kBytes);

// Calls F at every vector position of a row of COLS >= kErodeVector bytes: the whole vectors, then
// one ending at the last byte (it recomputes a few bytes with the same values).
template <typename F>
void for_vectors(int cols, F &&f)
{
	int x = 0;
	for (; x + kErodeVector <= cols; x += kErodeVector)
		f(x);
	if (x < cols)
		f(cols - kErodeVector);
}

// OUT[x] = |A[x] - B[x]| where that reaches THRESHOLD, else 0.
void kept_differences(const uint8_t *a, const uint8_t *b, uint8_t *out, int width, int threshold)
{
	if (threshold > 255) {
		std::memset(out, 0, static_cast<size_t>(width));
		return;
	}
	const int floor = std::max(threshold, 0);
	if (width < kErodeVector) {
		for (int x = 0; x < width; x++) {
			const int d = a[x] > b[x] ? a[x] - b[x] : b[x] - a[x];
			out[x] = d >= floor ? static_cast<uint8_t>(d) : 0;
		}
		return;
	}
	const v2::V16u8 limit = v2::splat_u8(static_cast<uint8_t>(floor));
	for_vectors(width, [=](int x) {
		const v2::V16u8 d = v2::absdiff(v2::load_u8(a + x), v2::load_u8(b + x));
		v2::store(v2::bit_and(v2::cmpge(d, limit), d), out + x);
	});
}

// OUT[x] = min(P[x], Q[x], R[x]).
void min_of_three(const uint8_t *p, const uint8_t *q, const uint8_t *r, uint8_t *out, int width)
{
	if (width < kErodeVector) {
		for (int x = 0; x < width; x++)
			out[x] = std::min({p[x], q[x], r[x]});
		return;
	}
	for_vectors(width, [=](int x) {
		v2::store(v2::min(v2::min(v2::load_u8(p + x), v2::load_u8(q + x)),
		                  v2::load_u8(r + x)),
		          out + x);
	});
}

void erode_vector(const base_move_image_t &cur, const base_move_image_t &ref,
                  const base_move_image_t &work, int threshold)
{
	const int width = cur.width, height = cur.height;
	const size_t row = static_cast<size_t>(width);
	// Three rows of kept differences (row y in slot y mod 3), then the padded column minimum.
	std::vector<uint8_t> buffer(4 * row + 2);
	auto kept = [&](int y) { return buffer.data() + static_cast<size_t>(y % 3) * row; };
	uint8_t *column_min = buffer.data() + 3 * row;
	auto compute = [&](int y) {
		kept_differences(cur.data + row_offset(y, cur.step),
		                 ref.data + row_offset(y, cur.step), kept(y), width, threshold);
	};
	compute(0);
	for (int y = 0; y < height; y++) {
		if (y + 1 < height)
			compute(y + 1);
		min_of_three(kept(std::max(y - 1, 0)), kept(y), kept(std::min(y + 1, height - 1)),
		             column_min + 1, width);
		column_min[0] = column_min[1];
		column_min[width + 1] = column_min[width];
		min_of_three(column_min, column_min + 1, column_min + 2,
		             work.data + row_offset(y, work.step), width);
	}
}

void erode_scalar(const base_move_image_t &cur, const base_move_image_t &ref,
                  const base_move_image_t &work, int threshold)
{
	for (int y = 0; y < cur.height; y++) {
		uint8_t *out = work.data + row_offset(y, work.step);
		for (int x = 0; x < cur.width; x++)
			out[x] = base_move::eroded_difference(cur.data, ref.data, cur.step,
			                                      cur.width, cur.height, y, x,
			                                      threshold);
	}
}

} // namespace

void MergeBaseErode3_8u(base_move_image_t cur, base_move_image_t ref, base_move_image_t work,
                        int threshold, int simd)
{
	if (cur.width <= 0 || cur.height <= 0)
		return;
	if (simd)
		erode_vector(cur, ref, work, threshold);
	else
		erode_scalar(cur, ref, work, threshold);
}
