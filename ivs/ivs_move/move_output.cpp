// Rectangles and cell counts of one result.
#include "ivs/ivs_move/move_output.h"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <tuple>

#include "vez/arithm.hpp"

namespace ivs_move {

namespace {

// The cells of r with moving pixels, in cell order, counted inside r only; the list restarts for
// every rectangle and holds at most MOVE_MAX_CELLS entries. Only cells that meet r are visited:
// every other one counts nothing.
void count_cells(const vez::Rect &r, const vez::Mat &mask, const CellGrid &grid,
                 move_param_output_t *out)
{
	const int64_t right = (int64_t)r.x + r.width, bottom = (int64_t)r.y + r.height;
	const int64_t col0 = std::max<int64_t>(r.x, 0) / grid.cell_width;
	const int64_t row0 = std::max<int64_t>(r.y, 0) / grid.cell_height;
	const int64_t col1 = std::min<int64_t>((right - 1) / grid.cell_width, grid.per_row - 1);
	const int64_t row1 = std::min<int64_t>((bottom - 1) / grid.cell_height, grid.per_col - 1);
	int k = 0;
	for (int64_t row = row0; row <= row1 && k < MOVE_MAX_CELLS; row++)
		for (int64_t col = col0; col <= col1 && k < MOVE_MAX_CELLS; col++) {
			const int64_t x0 = std::max<int64_t>(col * grid.cell_width, r.x);
			const int64_t y0 = std::max<int64_t>(row * grid.cell_height, r.y);
			const int64_t x1 = std::min<int64_t>((col + 1) * grid.cell_width, right);
			const int64_t y1 = std::min<int64_t>((row + 1) * grid.cell_height, bottom);
			if (x1 <= x0 || y1 <= y0)
				continue;
			const int n = vez::CountNonZero(vez::Mat(
			        mask, vez::Rect((int)x0, (int)y0, (int)(x1 - x0), (int)(y1 - y0))));
			if (n == 0)
				continue;
			out->cell[k] = {(int32_t)row, (int32_t)col};
			out->cellCount[k] = n;
			out->cellNum = ++k;
		}
}

// Whether each candidate is the first of its equal ones: equal rectangles sorted next to each
// other, first member first, instead of every pair compared.
std::vector<bool> first_of_equals(const std::vector<vez::Rect> &c)
{
	const auto key = [&](size_t i) {
		return std::make_tuple(c[i].x, c[i].y, c[i].width, c[i].height, i);
	};
	std::vector<size_t> order(c.size());
	std::iota(order.begin(), order.end(), 0);
	std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
	std::vector<bool> first(c.size());
	for (size_t k = 0; k < order.size(); k++)
		first[order[k]] = k == 0 || c[order[k]] != c[order[k - 1]];
	return first;
}

} // namespace

int write_result(const std::vector<vez::Rect> &candidates, const vez::Mat *mask,
                 const CellGrid &grid, move_param_output_t *out)
{
	const std::vector<bool> first = first_of_equals(candidates);
	int rect_num = 0;
	for (size_t i = 0; i < candidates.size() && rect_num < MOVE_MAX_RECTS; i++) {
		if (!first[i])
			continue;
		const vez::Rect &r = candidates[i];
		out->rect[rect_num] = {r.x, r.y, r.x + r.width, r.y + r.height};
		rect_num++;
		if (mask)
			count_cells(r, *mask, grid, out);
	}
	out->count = rect_num;
	out->flag = rect_num > 0;
	return rect_num;
}

} // namespace ivs_move
