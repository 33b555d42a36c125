// Structuring elements: the matrix form the image functions take, and the plain IftConvKernel
// record of the plain-function entries with its creation, release and conversion.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "common_vez/core/saturate.h"
#include "vez/imgproc.hpp"
#include "vez/vez_assert.h"

namespace vez {

// Builds the small 0/1 matrices that describe a morphology window, and converts them to and from a
// plain C record. An anchor of -1 is resolved and checked first, then each row is filled as one
// run of ones. The C creation function allocates a record and fills it from the caller's values or
// from such a matrix. elementToMat turns a record back into a matrix, and the release function
// frees the record.
Point normalizeAnchor(Point anchor, Size ksize)
{
	if (anchor.x == -1)
		anchor.x = ksize.width / 2;
	if (anchor.y == -1)
		anchor.y = ksize.height / 2;
	VEZ_ASSERT(anchor.inside(Rect(0, 0, ksize.width, ksize.height)),
	           "anchor.inside(Rect(0, 0, ksize.width, ksize.height))",
	           "vez::Point vez::normalizeAnchor(vez::Point, vez::Size)");
	return anchor;
}

Mat getStructuringElement(int shape, Size ksize, Point anchor)
{
	VEZ_ASSERT(shape == MORPH_RECT || shape == MORPH_CROSS || shape == MORPH_ELLIPSE,
	           "shape == MORPH_RECT || shape == MORPH_CROSS || shape == MORPH_ELLIPSE",
	           "vez::Mat vez::getStructuringElement(int, vez::Size, vez::Point)");
	anchor = normalizeAnchor(anchor, ksize);
	// A single cell is 1 for each of the three shapes, so it takes the simplest branch.
	if (ksize == Size(1, 1))
		shape = MORPH_RECT;
	int r = 0, c = 0;
	double inv = 0;
	if (shape == MORPH_ELLIPSE) {
		r = ksize.height / 2;
		c = ksize.width / 2;
		// A one-row ellipse has r = 0, and an inverse of 0 avoids dividing by zero. dx is then 0,
		// so only column c is set.
		inv = r > 0 ? 1.0 / ((double)r * r) : 0;
	}
	Mat elem(ksize.height, ksize.width, VEZ_8UC1);
	for (int i = 0; i < ksize.height; i++) {
		uchar *row = elem.ptr(i);
		int j1 = 0, j2 = 0;
		if (shape == MORPH_RECT || (shape == MORPH_CROSS && i == anchor.y)) {
			j2 = ksize.width;
		} else if (shape == MORPH_CROSS) {
			j1 = anchor.x;
			j2 = anchor.x + 1;
		} else {
			const int dy = i - r;
			if (std::abs(dy) <= r) {
				// Half-width of the ellipse at this row. For 5 x 5, r = c = 2 and inv = 0.25: dy =
				// -2 gives dx = 0, only column 2, while dy = -1 gives 2 * sqrt(0.75) = 1.73,
				// rounded to 2, the full row.
				const int dx = roundHalfEven(
				        c * std::sqrt(((double)r * r - dy * dy) * inv));
				j1 = std::max(c - dx, 0);
				// An even width needs this clip: width 4 has c = 2, so dx = 2 would end the run at
				// 5.
				j2 = std::min(c + dx + 1, ksize.width);
			}
		}
		for (int j = 0; j < ksize.width; j++)
			row[j] = j >= j1 && j < j2;
	}
	return elem;
}

void elementToMat(const IftConvKernel *element, Mat &kernel, Point &anchor)
{
	// Without a record the kernel comes back empty, with the anchor at the centre of a 3 x 3
	// window.
	if (!element) {
		anchor = Point(1, 1);
		kernel.release();
		return;
	}
	anchor = Point(element->anchorX, element->anchorY);
	kernel.create(element->rows, element->cols, VEZ_8UC1);
	const int64_t n = (int64_t)element->rows * element->cols;
	// Any non-zero value, negative ones included, becomes 1.
	for (int64_t i = 0; i < n; i++)
		kernel.ptr((int)(i / element->cols))[i % element->cols] = element->values[i] != 0;
}

} // namespace vez

using vez::Mat;

extern "C" IftConvKernel *vezCreateStructuringElementEx(int cols, int rows, int anchorX,
                                                        int anchorY, int shape, int *values)
{
	constexpr const char *kSignature =
	        "IftConvKernel* vezCreateStructuringElementEx(int, int, int, int, int, int*)";
	const vez::Point anchor(anchorX, anchorY);
	// The anchor must already lie inside, so -1 does not mean the centre here.
	VEZ_ASSERT(cols > 0 && rows > 0 && anchor.inside(vez::Rect(0, 0, cols, rows)) &&
	                   (shape != VEZ_SHAPE_CUSTOM || values != 0),
	           "cols > 0 && rows > 0 && anchor.inside(vez::Rect(0,0,cols,rows)) && (shape != "
	           "VEZ_SHAPE_CUSTOM || values != 0)",
	           kSignature);
	// In 64 bits: cols x rows values can exceed the 32-bit camera's address space.
	const uint64_t count = (uint64_t)cols * (uint64_t)rows;
	const uint64_t bytes = sizeof(IftConvKernel) + count * sizeof(int);
	VEZ_ASSERT(bytes <= SIZE_MAX, "sizeof(IftConvKernel) + cols*rows*sizeof(int) <= SIZE_MAX",
	           kSignature);
	IftConvKernel *element = (IftConvKernel *)vezAlloc((size_t)bytes);
	element->cols = cols;
	element->rows = rows;
	element->anchorX = anchorX;
	element->anchorY = anchorY;
	// The values follow the record in the same allocation, so one free releases both.
	element->values = (int *)(element + 1);
	if (shape == VEZ_SHAPE_CUSTOM) {
		element->shape = VEZ_SHAPE_CUSTOM;
		for (uint64_t i = 0; i < count; i++)
			element->values[i] = values[i];
		return element;
	}
	// Shapes from 2 up are recorded as custom, but the requested shape still selects the pattern
	// below.
	element->shape = shape < 2 ? shape : VEZ_SHAPE_CUSTOM;
	const Mat elem = vez::getStructuringElement(shape, vez::Size(cols, rows), anchor);
	for (int i = 0; i < rows; i++)
		for (int j = 0; j < cols; j++)
			element->values[(size_t)i * cols + j] = elem.ptr(i)[j];
	return element;
}

extern "C" void vezReleaseStructuringElement(IftConvKernel **element)
{
	if (!element) {
		std::puts("VEZ_StsNullPtr");
		return;
	}
	// Takes the pointer's address so that the caller's copy can be cleared after the free.
	vezFree(*element);
	*element = nullptr;
}
