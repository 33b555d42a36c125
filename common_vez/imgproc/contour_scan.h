// The contour scan with its offset in 64 bits, for vez::findContours, whose offset less one
// pixel of frame may leave the int range.
#pragma once

#include <cstdint>
#include <vector>

#include "vez/contours.hpp"

namespace vez_contours {

ContourScanner *startScan(void *image, int64_t offsetX, int64_t offsetY, bool binarize);
int scanAll(void *image, std::vector<std::vector<VezPoint>> &contours, int mode, int method,
            int64_t offsetX, int64_t offsetY);

} // namespace vez_contours
