// The up-right rectangle a point set spans, from its coordinates' extremes: taken in 64 bits and
// saturated to the int range, so no input wraps a rectangle around. Float points are gathered one
// at a time through bits that order like the floats, each extreme rounded down at the end.
#pragma once

#include <cstdint>

#include "vez/imgproc_c.h"

VezRect rectOfExtremes(int64_t xmin, int64_t ymin, int64_t xmax, int64_t ymax);

class FloatExtremes {
public:
	// The first point's coordinates, as their bits.
	FloatExtremes(int32_t xbits, int32_t ybits);
	void add(int32_t xbits, int32_t ybits);
	VezRect rect() const;

private:
	int32_t xmin_, xmax_, ymin_, ymax_;
};
