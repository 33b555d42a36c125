// What the image-processing fuzz targets share: a reader of the fuzzed bytes, images of them in a
// parent (the region the functions see) and element-exact comparison.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vez/core.hpp"

namespace fuzz_image {

using vez::Mat;
using vez::Rect;

struct Input {
	const uint8_t *p;
	size_t left;

	unsigned next(unsigned range)
	{
		unsigned v = 0;
		if (left >= 2) {
			v = (unsigned)p[0] | (unsigned)p[1] << 8;
			p += 2;
			left -= 2;
		}
		return v % range;
	}
	// The pixels: the rest of the input, repeated.
	void fill(Mat &m) const
	{
		const size_t bytes = (size_t)m.cols * m.elemSize();
		for (int y = 0; y < m.rows; y++)
			for (size_t i = 0; i < bytes; i++)
				m.ptr(y)[i] = left ? p[(y * bytes + i) % left] : (uint8_t)i;
		// Floating pixels become finite numbers, so sums stay numbers.
		if (m.depth() == VEZ_32F || m.depth() == VEZ_64F)
			for (int y = 0; y < m.rows; y++)
				for (int i = 0; i < m.cols * m.channels(); i++) {
					const double v = (double)m.ptr(y)[i] - 128;
					if (m.depth() == VEZ_32F)
						m.ptr<float>(y)[i] = (float)v;
					else
						m.ptr<double>(y)[i] = v;
				}
	}
};

struct Image {
	Mat parent, roi;
};

inline Image image(Input &in, int minCols, int type)
{
	const int rows = 1 + (int)in.next(64), cols = minCols + (int)in.next(65 - minCols);
	const int top = (int)in.next(3), left = (int)in.next(3);
	Image im;
	im.parent.create(rows + top + (int)in.next(3), cols + left + (int)in.next(3), type);
	in.fill(im.parent);
	im.roi = Mat(im.parent, Rect(left, top, cols, rows));
	return im;
}

inline Mat copyOf(const Mat &m)
{
	Mat c;
	m.copyTo(c);
	return c;
}

inline void requireEqual(const Mat &a, const Mat &b)
{
	const size_t bytes = (size_t)a.cols * a.elemSize();
	if (a.rows != b.rows || a.cols != b.cols || a.type() != b.type())
		std::abort();
	for (int y = 0; y < a.rows; y++)
		if (std::memcmp(a.ptr(y), b.ptr(y), bytes) != 0)
			std::abort();
}

} // namespace fuzz_image
