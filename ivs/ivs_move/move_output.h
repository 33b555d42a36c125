// The output stage of the move detector: candidates de-duplicated into at most eight rectangles,
// with the moving pixels of each grid cell inside them.
#pragma once

#include <vector>

#include "vez/vez_mat.hpp"
#include "vov_ivs_move.h"

namespace ivs_move {

struct CellGrid {
	int cell_width, cell_height; // positive
	int per_row, per_col;        // whole cells across and down the frame
};

// Writes the distinct candidates, in order and at most eight, into out and gives their number.
// With a mask (detection frames), the cells of each written rectangle are counted on it.
int write_result(const std::vector<vez::Rect> &candidates, const vez::Mat *mask,
                 const CellGrid &grid, move_param_output_t *out);

} // namespace ivs_move
