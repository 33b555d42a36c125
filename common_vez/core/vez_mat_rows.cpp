// Row operations: a matrix used as a growable stack of rows. A full block, or a view, moves to a
// new block about one and a half times the rows in use, so a row is copied a bounded number of
// times however many are pushed; blocks hold at least 64 bytes.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "common_vez/core/vez_internal.h"
#include "vez/array_proxy.hpp"

namespace vez {

namespace {

constexpr size_t kMinBlockBytes = 64;

// True when rows more rows of this step still fit the block after from.
bool fits(const Mat &m, const uchar *from, size_t rows)
{
	if (!m.data || m.isSubmatrix())
		return false;
	return m.step.p[0] == 0 || (size_t)(m.blockEnd - from) / m.step.p[0] >= rows;
}

// Rows start..end of m over all its other dimensions.
Mat rowsOf(const Mat &m, int start, int end)
{
	Range ranges[Mat::MAX_DIMS];
	for (int i = 0; i < m.dims; i++)
		ranges[i] = Range::all();
	ranges[0] = Range(start, end);
	return Mat(m, ranges);
}

} // namespace

void Mat::reserve(size_t nelems)
{
	// Row counts are ints: a count past INT_MAX is refused on every build, not only where the
	// cast wraps to a negative value.
	VEZ_ASSERT(nelems <= (size_t)INT_MAX, "(int)nelems >= 0", "void vez::Mat::reserve(size_t)");
	if (data && fits(*this, data, nelems))
		return;
	const int r = size.p[0];
	if ((size_t)r >= nelems)
		return;
	size.p[0] = std::max((int)nelems, 1);
	const size_t newsize = total() * elemSize();
	if (newsize == 0) {
		// Rows of no bytes (a released header, whose sizes are all 0): there is nothing to
		// hold, so no block, and the row count stays.
		size.p[0] = r;
		return;
	}
	if (newsize < kMinBlockBytes)
		size.p[0] = (int)((kMinBlockBytes - 1 + newsize) * nelems / newsize);
	Mat m;
	m.create(dims, size.p, type());
	size.p[0] = r;
	if (r > 0) {
		Mat mpart = rowsOf(m, 0, r);
		copyTo(mpart);
	}
	*this = m;
	size.p[0] = r;
	usedEnd = data + step.p[0] * r;
}

void Mat::resize(size_t nelems)
{
	const int r = size.p[0];
	if ((size_t)r == nelems)
		return;
	VEZ_ASSERT(nelems <= (size_t)INT_MAX, "(int)nelems >= 0", "void vez::Mat::resize(size_t)");
	if (!fits(*this, data, nelems))
		reserve(nelems);
	size.p[0] = (int)nelems;
	if (data)
		usedEnd += ((ptrdiff_t)nelems - r) * (ptrdiff_t)step.p[0];
}

void Mat::resize(size_t nelems, const Scalar &s)
{
	const int r = size.p[0];
	resize(nelems);
	if (data && size.p[0] > r) {
		Mat added = rowsOf(*this, r, size.p[0]);
		added = s;
	}
}

void Mat::pop_back(size_t nelems)
{
	VEZ_ASSERT(nelems <= (size_t)size.p[0], "nelems <= (size_t)size.p[0]",
	           "void vez::Mat::pop_back(size_t)");
	if (isSubmatrix()) {
		// A view of no rows is no view at all: the empty header.
		const int left = size.p[0] - (int)nelems;
		*this = left > 0 ? rowsOf(*this, 0, left) : Mat();
		return;
	}
	size.p[0] -= (int)nelems;
	if (data)
		usedEnd -= nelems * step.p[0];
}

void Mat::push_back_raw(const void *elem)
{
	const size_t r = (size_t)size.p[0];
	if (!data || !fits(*this, usedEnd, 1))
		reserve(std::max(r + 1, (r * 3 + 1) / 2));
	// Still no data: the rows hold no bytes, and there is nothing to write.
	if (!data)
		return;
	const size_t esz = elemSize();
	std::memcpy(data + r * step.p[0], elem, esz);
	size.p[0] = (int)(r + 1);
	usedEnd += step.p[0];
	if (esz < step.p[0])
		flags &= ~CONTINUOUS_FLAG;
}

void Mat::push_back(const Mat &elems)
{
	const int delta = elems.dims > 0 ? elems.size.p[0] : 0;
	if (delta == 0)
		return;
	if (&elems == this) {
		const Mat shared = elems;
		push_back(shared);
		return;
	}
	if (!data) {
		Mat copy;
		elems.copyTo(copy);
		*this = copy;
		return;
	}
	const int r = size.p[0];
	size.p[0] = delta;
	const bool same_sizes = size == elems.size;
	size.p[0] = r;
	// Rows of another width or element size would not fit this block's rows: nothing is
	// appended.
	if (!same_sizes) {
		std::printf("VEZ_StsUnmatchedSizes");
		return;
	}
	if (type() != elems.type()) {
		std::printf("VEZ_StsUnmatchedFormats");
		return;
	}
	if (!fits(*this, usedEnd, (size_t)delta))
		reserve(std::max((size_t)r + delta, ((size_t)r * 3 + 1) / 2));
	size.p[0] += delta;
	usedEnd += step.p[0] * delta;
	if (isContinuous() && elems.isContinuous()) {
		std::memcpy(data + r * step.p[0], elems.data, elems.total() * elems.elemSize());
	} else {
		Mat part = rowsOf(*this, r, r + delta);
		elems.copyTo(part);
	}
}

} // namespace vez
