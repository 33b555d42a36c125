#include "common_vez/imgproc/point_extremes.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "common_vez/core/saturate.h"

namespace {

int saturated_coordinate(int64_t v)
{
	return (int)std::clamp<int64_t>(v, INT_MIN, INT_MAX);
}

// A float's bits as an int that orders like the float: negative floats have their bits other than
// the sign inverted. The mapping is its own inverse.
int32_t orderedBits(int32_t bits)
{
	return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

// The largest integer at or below v, clamped to the int range; NaN gives 0.
int64_t floorOf(int32_t ordered)
{
	float v;
	const int32_t bits = orderedBits(ordered);
	std::memcpy(&v, &bits, sizeof v);
	const int rounded = vez::roundHalfEven(v);
	const int64_t below = (float)(v - (float)rounded) < 0 ? 1 : 0;
	return std::max<int64_t>((int64_t)rounded - below, INT_MIN);
}

} // namespace

VezRect rectOfExtremes(int64_t xmin, int64_t ymin, int64_t xmax, int64_t ymax)
{
	return VezRect{saturated_coordinate(xmin), saturated_coordinate(ymin),
	               saturated_coordinate(xmax - xmin + 1),
	               saturated_coordinate(ymax - ymin + 1)};
}

FloatExtremes::FloatExtremes(int32_t xbits, int32_t ybits)
        : xmin_(orderedBits(xbits)), xmax_(xmin_), ymin_(orderedBits(ybits)), ymax_(ymin_)
{}

void FloatExtremes::add(int32_t xbits, int32_t ybits)
{
	const int32_t x = orderedBits(xbits), y = orderedBits(ybits);
	xmin_ = std::min(xmin_, x);
	xmax_ = std::max(xmax_, x);
	ymin_ = std::min(ymin_, y);
	ymax_ = std::max(ymax_, y);
}

VezRect FloatExtremes::rect() const
{
	return rectOfExtremes(floorOf(xmin_), floorOf(ymin_), floorOf(xmax_), floorOf(ymax_));
}
