// Erosion and dilation of 8-bit single-channel images by the 3x3 rectangle in one pass, without the
// filter engine: each pair of output rows from the four source rows around them. It gives the
// engine's bytes wherever a reach of one pixel maps onto the nearest pixel of the parent (the
// constant that never wins, replicated and reflected borders).
#pragma once

#include "vez/core.hpp"

namespace vez {

// dst = the 3x3 minimum (MORPH_ERODE) or maximum (MORPH_DILATE) of src; both 8UC1 of one size,
// not overlapping. Pixels of src's parent around it are read as the engine reads them.
void morphology3x3(int op, const Mat &src, Mat &dst);

} // namespace vez
