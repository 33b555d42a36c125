// Rectangle arithmetic of the trackers. Areas are 64-bit: a frame of up to 2^31 pixels squared in
// a ratio test must not wrap.
#pragma once

#include <algorithm>
#include <cstdint>

#include "vez/types.hpp"

namespace ivs_move {

inline int64_t area(const vez::Rect &r)
{
	return (int64_t)r.width * r.height;
}

// The smallest rectangle enclosing both.
inline vez::Rect unite(const vez::Rect &a, const vez::Rect &b)
{
	const int64_t x0 = std::min<int64_t>(a.x, b.x), y0 = std::min<int64_t>(a.y, b.y);
	const int64_t x1 = std::max<int64_t>((int64_t)a.x + a.width, (int64_t)b.x + b.width);
	const int64_t y1 = std::max<int64_t>((int64_t)a.y + a.height, (int64_t)b.y + b.height);
	return vez::Rect((int)x0, (int)y0, (int)(x1 - x0), (int)(y1 - y0));
}

// Area shared by both; 0 when they only touch or lie apart.
inline int64_t intersection_area(const vez::Rect &a, const vez::Rect &b)
{
	const int64_t w = std::min<int64_t>((int64_t)a.x + a.width, (int64_t)b.x + b.width) -
	                  std::max<int64_t>(a.x, b.x);
	const int64_t h = std::min<int64_t>((int64_t)a.y + a.height, (int64_t)b.y + b.height) -
	                  std::max<int64_t>(a.y, b.y);
	return w > 0 && h > 0 ? w * h : 0;
}

} // namespace ivs_move
