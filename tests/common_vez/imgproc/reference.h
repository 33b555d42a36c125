// What the image-processing tests share: an independent statement of the border modes, random
// images of every depth, and element-exact comparison.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "vez/core.hpp"

namespace imgproc_test {

using vez::Mat;

// The source coordinate of p on a line of n pixels, written from the modes' periodic forms
// rather than from the library's bouncing loop: -1 for the constant mode.
inline int referenceBorder(int64_t p, int64_t n, int mode)
{
	auto mod = [](int64_t a, int64_t m) { return ((a % m) + m) % m; };
	if (p >= 0 && p < n)
		return (int)p;
	switch (mode) {
	case 0:
		return -1;
	case 1:
		return p < 0 ? 0 : (int)(n - 1);
	case 2: { // period 2n: a b c | c b a
		const int64_t m = mod(p, 2 * n);
		return (int)(m < n ? m : 2 * n - 1 - m);
	}
	case 3:
		return (int)mod(p, n);
	default: { // period 2n - 2: a b c | b a
		if (n == 1)
			return 0;
		const int64_t m = mod(p, 2 * n - 2);
		return (int)(m < n ? m : 2 * n - 2 - m);
	}
	}
}

// An image of random bytes; float depths get small finite values so that every element is a
// number.
inline Mat randomImage(int rows, int cols, int type, std::mt19937 &rng)
{
	Mat m(rows, cols, type);
	const int depth = VEZ_MAT_DEPTH(type);
	const size_t n = (size_t)cols * VEZ_MAT_CN(type);
	for (int y = 0; y < rows; y++) {
		uint8_t *row = m.ptr(y);
		if (depth == VEZ_32F) {
			for (size_t i = 0; i < n; i++)
				((float *)row)[i] = (float)(int)(rng() % 2001) / 8 - 125;
		} else if (depth == VEZ_64F) {
			for (size_t i = 0; i < n; i++)
				((double *)row)[i] = (double)(int)(rng() % 2001) / 8 - 125;
		} else {
			for (size_t i = 0; i < n * m.elemSize1(); i++)
				row[i] = (uint8_t)rng();
		}
	}
	return m;
}

// A continuous copy of m's elements.
inline Mat copyOf(const Mat &m)
{
	Mat c;
	m.copyTo(c);
	return c;
}

// The first differing element of two images of one type and size, or "" when equal.
inline std::string firstDifference(const Mat &a, const Mat &b)
{
	if (a.rows != b.rows || a.cols != b.cols || a.type() != b.type())
		return "size or type differs";
	const size_t rowBytes = (size_t)a.cols * a.elemSize();
	for (int y = 0; y < a.rows; y++)
		for (size_t i = 0; i < rowBytes; i++)
			if (a.ptr(y)[i] != b.ptr(y)[i])
				return "row " + std::to_string(y) + " byte " + std::to_string(i) +
				       ": " + std::to_string(a.ptr(y)[i]) + " vs " +
				       std::to_string(b.ptr(y)[i]);
	return "";
}

} // namespace imgproc_test
