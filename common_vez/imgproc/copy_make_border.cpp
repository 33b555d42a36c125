// Border copy: an image copied into a larger one whose frame is extrapolated or constant.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "vez/imgproc.hpp"
#include "vez/inline_buffer.hpp"
#include "vez/nary_mat_iterator.hpp"
#include "vez/vez_assert.h"

namespace vez {

namespace {

// Builds a larger image from a source and a frame around it. copyMakeBorder checks the arguments,
// lets a submatrix take real pixels from its parent for as much of the frame as the parent covers,
// then allocates the destination and hands what is left of the frame to one of two fillers.
// extrapolate derives frame pixels from the source through interpolateBorder, while fillConstant
// copies from one prepared row of the given value. Both leave interior rows alone when they
// already lie in place.
constexpr const char *kCopyMakeBorderSignature =
        "void vez::copyMakeBorder(vez::InputArray, vez::OutputArray, "
        "int, int, int, int, int, const Scalar&)";

// Interior rows and extrapolated margins, element by element through a column table.
void extrapolate(const Mat &src, Mat &dst, int top, int bottom, int left, int right, int borderType)
{
	const size_t esz = src.elemSize();
	const size_t rowBytes = (size_t)src.cols * esz;
	// Holds source column numbers, the left margin's first and then the right's. With left = 2 and
	// right = 3, entries 0 and 1 answer for columns -2 and -1, and entries 2 to 4 for src.cols to
	// src.cols + 2.
	InlineBuffer<int> table((size_t)left + right);
	for (int i = 0; i < left; i++)
		table[i] = interpolateBorder(i - left, src.cols, borderType);
	for (int i = 0; i < right; i++)
		table[left + i] = interpolateBorder(src.cols + i, src.cols, borderType);

	for (int r = 0; r < src.rows; r++) {
		const uchar *s = src.ptr(r);
		uchar *d = dst.ptr(top + r);
		// A src that is a view of dst's interior is already in place.
		if (s != d + left * esz)
			std::memcpy(d + left * esz, s, rowBytes);
		for (int i = 0; i < left; i++)
			std::memcpy(d + i * esz, s + (size_t)table[i] * esz, esz);
		uchar *rightStart = d + (size_t)(left + src.cols) * esz;
		for (int i = 0; i < right; i++)
			std::memcpy(rightStart + i * esz, s + (size_t)table[left + i] * esz, esz);
	}
	const size_t dstRowBytes = (size_t)dst.cols * esz;
	// Must follow the loop above: whole destination rows are copied, margins included, which is
	// what fills the corners. interpolateBorder gives a source row, so top is added to reach its
	// place in dst.
	for (int i = 0; i < top; i++)
		std::memcpy(dst.ptr(i),
		            dst.ptr(top + interpolateBorder(i - top, src.rows, borderType)),
		            dstRowBytes);
	for (int i = 0; i < bottom; i++)
		std::memcpy(dst.ptr(top + src.rows + i),
		            dst.ptr(top + interpolateBorder(src.rows + i, src.rows, borderType)),
		            dstRowBytes);
}

// Interior rows between margins of value, and whole rows of value above and below.
void fillConstant(const Mat &src, Mat &dst, int top, int bottom, int left, int right,
                  const Scalar &value)
{
	const int cn = src.channels();
	const size_t esz = src.elemSize();
	// A Scalar has four values, so further channels can be filled only when all four agree.
	if (cn > 4)
		VEZ_ASSERT(value[0] == value[1] && value[0] == value[2] && value[0] == value[3],
		           "value[0] == value[1] && value[0] == value[2] && value[0] == value[3]",
		           kCopyMakeBorderSignature);
	const size_t dstRowBytes = (size_t)dst.cols * esz;
	InlineBuffer<uchar> row(dstRowBytes);
	// Above four channels the row is written as single-channel elements: 6 channels and 10 columns
	// give 60 equal values.
	scalarToRawData(value, row, VEZ_MAKETYPE(src.depth(), cn > 4 ? 1 : cn), dst.cols * cn);

	const size_t rowBytes = (size_t)src.cols * esz;
	for (int r = 0; r < src.rows; r++) {
		const uchar *s = src.ptr(r);
		uchar *d = dst.ptr(top + r);
		if (s != d + left * esz)
			std::memcpy(d + left * esz, s, rowBytes);
		// The row repeats one pixel value, so both margins can be copied from its start.
		std::memcpy(d, row, (size_t)left * esz);
		std::memcpy(d + (size_t)(left + src.cols) * esz, row, (size_t)right * esz);
	}
	for (int i = 0; i < top; i++)
		std::memcpy(dst.ptr(i), row, dstRowBytes);
	for (int i = 0; i < bottom; i++)
		std::memcpy(dst.ptr(top + src.rows + i), row, dstRowBytes);
}

} // namespace

void copyMakeBorder(InputArray src_, OutputArray dst_, int top, int bottom, int left, int right,
                    int borderType, const Scalar &value)
{
	Mat src = src_.getMat();
	VEZ_ASSERT(top >= 0 && bottom >= 0 && left >= 0 && right >= 0,
	           "top >= 0 && bottom >= 0 && left >= 0 && right >= 0", kCopyMakeBorderSignature);
	// Another code would index outside the row.
	VEZ_ASSERT((borderType & ~BORDER_ISOLATED) >= BORDER_CONSTANT &&
	                   (borderType & ~BORDER_ISOLATED) <= BORDER_MIRROR,
	           "(borderType & ~BORDER_ISOLATED) >= 0 && (borderType & ~BORDER_ISOLATED) <= "
	           "BORDER_MIRROR",
	           kCopyMakeBorderSignature);

	if (src.isSubmatrix() && (borderType & BORDER_ISOLATED) == 0) {
		Size whole;
		Point ofs;
		src.locateROI(whole, ofs);
		const int dtop = std::min(ofs.y, top);
		// Rows the parent has below the view, capped by the request. With a parent height of 100,
		// 20 rows at offset 75 and bottom = 8, 5 are real and 3 remain to be made up.
		const int dbottom = std::min(whole.height - src.rows - ofs.y, bottom);
		const int dleft = std::min(ofs.x, left);
		const int dright = std::min(whole.width - src.cols - ofs.x, right);
		src.adjustROI(dtop, dbottom, dleft, dright);
		top -= dtop;
		bottom -= dbottom;
		left -= dleft;
		right -= dright;
	}

	// Extrapolation needs a pixel to take from.
	if ((borderType & ~BORDER_ISOLATED) != BORDER_CONSTANT &&
	    (top | bottom | left | right) != 0)
		VEZ_ASSERT(src.rows > 0 && src.cols > 0, "src.rows > 0 && src.cols > 0",
		           kCopyMakeBorderSignature);
	// Whatever adjustROI added to src was taken off the margins, so the sums still give the
	// requested size. They are formed in 64 bits so that they cannot wrap before the check.
	const int64_t rows = (int64_t)src.rows + top + bottom;
	const int64_t cols = (int64_t)src.cols + left + right;
	VEZ_ASSERT(rows <= INT_MAX && cols <= INT_MAX,
	           "src.rows + top + bottom <= INT_MAX && src.cols + left + right <= INT_MAX",
	           kCopyMakeBorderSignature);
	dst_.create((int)rows, (int)cols, src.type());
	Mat dst = dst_.getMat();

	if (top == 0 && bottom == 0 && left == 0 && right == 0) {
		if (src.data != dst.data || src.step[0] != dst.step[0])
			src.copyTo(dst);
		return;
	}
	// The flag has done its work above; the comparison and interpolateBorder get the plain border
	// code.
	borderType &= ~BORDER_ISOLATED;
	if (borderType != BORDER_CONSTANT)
		extrapolate(src, dst, top, bottom, left, right, borderType);
	else
		fillConstant(src, dst, top, bottom, left, right, value);
}

} // namespace vez
