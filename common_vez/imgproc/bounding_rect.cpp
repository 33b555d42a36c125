// Up-right bounding rectangles of point vectors, point sequences, point matrices and the non-zero
// bytes of 8-bit images. Extremes and sizes are taken in 64 bits and saturated to the int range,
// so no input wraps a rectangle around.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common_vez/imgproc/point_extremes.h"
#include "vez/imgproc.hpp"
#include "vez/imgproc_cref.hpp"
#include "vez/vez_assert.h"

namespace {

// The extremes start from the first point, so n must be tested before points[0] is read; an empty
// set gives the zero rectangle.
VezRect rectOfPoints(const VezPoint *points, size_t n)
{
	if (n == 0)
		return VezRect{0, 0, 0, 0};
	int xmin = points[0].x, xmax = xmin, ymin = points[0].y, ymax = ymin;
	for (size_t i = 1; i < n; i++) {
		xmin = std::min(xmin, points[i].x);
		xmax = std::max(xmax, points[i].x);
		ymin = std::min(ymin, points[i].y);
		ymax = std::max(ymax, points[i].y);
	}
	return rectOfExtremes(xmin, ymin, xmax, ymax);
}

vez::Rect toRect(const VezRect &r)
{
	return vez::Rect(r.x, r.y, r.width, r.height);
}

// coords holds x and y alternately as raw float bits. At least one point is required, which
// rectOfSequence ensures by returning early on an empty sequence.
VezRect rectOfFloatPoints(const std::vector<int32_t> &coords)
{
	FloatExtremes extremes(coords[0], coords[1]);
	for (size_t i = 2; i < coords.size(); i += 2)
		extremes.add(coords[i], coords[i + 1]);
	return extremes.rect();
}

// The rectangle of the non-zero bytes, or (0, 0, 0, 0) when there are none.
VezRect rectOfImage(const VezMat &m)
{
	// A ymin of -1 doubles as the mark that no non-zero byte has been found yet.
	int64_t xmin = INT64_MAX, xmax = -1, ymin = -1, ymax = -1;
	for (int y = 0; y < m.rows; y++) {
		const unsigned char *row = m.data + (size_t)y * (size_t)m.step;
		int first = 0, last = m.cols - 1;
		while (first < m.cols && row[first] == 0)
			first++;
		if (first == m.cols)
			continue;
		// Needs no lower bound: row[first] is non-zero, so the scan stops there at the latest. The
		// row 0 0 5 0 7 0 gives first = 2 and last = 4.
		while (row[last] == 0)
			last--;
		xmin = std::min<int64_t>(xmin, first);
		xmax = std::max<int64_t>(xmax, last);
		if (ymin < 0)
			ymin = y;
		// Rows are visited downwards, so the last assignment is the largest y.
		ymax = y;
	}
	return ymin < 0 ? VezRect{0, 0, 0, 0} : rectOfExtremes(xmin, ymin, xmax, ymax);
}

[[noreturn]] void stop(int line, const char *reason)
{
	std::printf("%s:%d %s\n", __FILE__, line, reason);
	std::fflush(stdout);
	std::exit(-1);
}

VezRect rectOfSequence(const VezSeq *seq)
{
	if (seq->total == 0)
		return VezRect{0, 0, 0, 0};
	// The buffer below has room for two 32-bit words per element, so a larger element would
	// overrun it during the copy.
	VEZ_ASSERT(seq->elem_size == (int)sizeof(VezPoint), "(reader).seq->elem_size == sizeof(pt)",
	           "VezRect vezBoundingRect(VezArr*, int)");
	// Both point types are two 32-bit words; floats are compared through their bits.
	std::vector<int32_t> coords(2 * (size_t)seq->total);
	vezSeqToArray(seq, coords.data(), VezSlice{0, INT_MAX});
	if (VEZ_MAT_TYPE(seq->flags) == VEZ_32FC2)
		return rectOfFloatPoints(coords);
	return rectOfPoints(reinterpret_cast<const VezPoint *>(coords.data()), coords.size() / 2);
}

} // namespace

// For a contour, a zero update returns the stored rectangle without looking at the points, while a
// non-zero one recomputes and stores it. Matrices are always measured afresh.
extern "C" VezRect vezBoundingRect(VezArr *array, int update)
{
	VezSeq *seq = static_cast<VezSeq *>(array);
	VezContour contourHeader;
	VezSeqBlock block;
	if (seq && (seq->flags & VEZ_MAGIC_MASK) == VEZ_SEQ_MAGIC_VAL) {
		const int type = VEZ_MAT_TYPE(seq->flags);
		if (type != VEZ_32SC2 && type != VEZ_32FC2)
			stop(__LINE__, "Unsupported sequence type");
		// A header shorter than VezContour has no rect field to read or write, so the rectangle is
		// computed and only returned.
		if (seq->header_size < (int)sizeof(VezContour))
			update = 0;
		else if (!update)
			return reinterpret_cast<VezContour *>(seq)->rect;
	} else {
		VezMat stub;
		const VezMat *mat = vezGetMatHeader(array, &stub, nullptr, 0);
		if (!mat)
			stop(__LINE__, "The image/matrix format is not supported by the function");
		if (!mat->data)
			return VezRect{0, 0, 0, 0};
		const int type = VEZ_MAT_TYPE(mat->type);
		// Signed bytes share the image path because only zero against non-zero matters.
		if (type == VEZ_8UC1 || type == VEZ_8SC1)
			return rectOfImage(*mat);
		if (type != VEZ_32SC2 && type != VEZ_32FC2)
			stop(__LINE__, "The image/matrix format is not supported by the function");
		// The points are wrapped in the local header and block, which must therefore outlive the
		// rectOfSequence call. Storing a rectangle in that temporary header would be pointless,
		// hence update = 0.
		seq = vezMatToPointSeq(0, const_cast<VezMat *>(mat), &contourHeader, &block);
		update = 0;
	}
	const VezRect rect = rectOfSequence(seq);
	if (update)
		reinterpret_cast<VezContour *>(seq)->rect = rect;
	return rect;
}

namespace vez {

// Works on its own copy of the points; the result equals that of the const reference overload.
Rect boundingRect(std::vector<VezPoint> points)
{
	return toRect(rectOfPoints(points.data(), points.size()));
}

Rect boundingRect(const std::vector<VezPoint> &points)
{
	return toRect(rectOfPoints(points.data(), points.size()));
}

} // namespace vez
