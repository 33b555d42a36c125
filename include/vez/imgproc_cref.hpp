// The const-reference form of vez::boundingRect, for callers that keep their points. It is kept
// apart from vez/imgproc.hpp, whose by-value form would make every call ambiguous.
#pragma once

#include <vector>

#include "vez/types.hpp"

namespace vez {

// The up-right bounding rectangle of points; (0, 0, 0, 0) for none.
Rect boundingRect(const std::vector<VezPoint> &points);

} // namespace vez
