// The convex hull's helpers shared with its tests: the exact turn sign of integer points and the
// index form of the hull's output.
#pragma once

#include <cstdint>

#include "vez/imgproc_c.h"

// The sign (-1, 0, 1) of a * b - c * d for factors that are differences of two int32 values, exact
// on every target: each factor's magnitude fits in 32 bits, so each product's magnitude is an
// exact uint64_t and no wider type is needed (the 32-bit camera has none).
inline int crossSign(int64_t a, int64_t b, int64_t c, int64_t d)
{
	const auto sign = [](int64_t v) { return (v > 0) - (v < 0); };
	const auto magnitude = [](int64_t v) { return v < 0 ? 0 - (uint64_t)v : (uint64_t)v; };
	const int left = sign(a) * sign(b), right = sign(c) * sign(d);
	if (left != right)
		return left > right ? 1 : -1;
	if (left == 0)
		return 0;
	const uint64_t ml = magnitude(a) * magnitude(b), mr = magnitude(c) * magnitude(d);
	const int larger = (ml > mr) - (ml < mr);
	return left > 0 ? larger : -larger;
}

// Writes, for stack[start], stack[start +- 1], ... up to but excluding stack[end], the index in
// input of the point that pointers[stack[i]] points to. A pointer into none of input's blocks ends
// the process with exit(-1).
void ivezCalcAndWritePtIndices(VezPoint **pointers, int *stack, int start, int end, VezSeq *input,
                               VezSeqWriter *writer);
