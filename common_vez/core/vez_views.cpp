// Views of vez::Mat (rectangles, ranges, diagonals), their position in the parent, and reshaping.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common_vez/core/vez_internal.h"

namespace vez {

// The view shares the parent's block and keeps its datastart and usedEnd, from which locateROI
// later finds the position again. size points at this header's own rows, not at the parent's.
Mat::Mat(const Mat &m, const Rect &roi)
        : flags(m.flags), dims(2), rows(roi.height), cols(roi.width), data(m.data),
          refcount(m.refcount), datastart(m.datastart), usedEnd(m.usedEnd), blockEnd(m.blockEnd),
          allocator(m.allocator), size(&rows)
{
	constexpr const char *kSignature = "vez::Mat::Mat(const vez::Mat&, const Rect&)";
	VEZ_ASSERT(m.dims <= 2, "m.dims <= 2", kSignature);
	const size_t esz = VEZ_ELEM_SIZE(flags);
	// A narrower view has gaps between its rows. At full width the parent's flag still holds, and
	// a single row has no gaps whatever its width.
	if (roi.width < m.cols)
		flags &= ~CONTINUOUS_FLAG;
	if (roi.height == 1)
		flags |= CONTINUOUS_FLAG;
	// The sums are taken in 64 bits: a width near INT_MAX must not wrap into the range.
	VEZ_ASSERT(0 <= roi.x && 0 <= roi.width && (int64_t)roi.x + roi.width <= m.cols &&
	                   0 <= roi.y && 0 <= roi.height && (int64_t)roi.y + roi.height <= m.rows,
	           "0 <= roi.x && 0 <= roi.width && roi.x + roi.width <= m.cols && 0 <= roi.y && 0 "
	           "<= roi.height && "
	           "roi.y + roi.height <= m.rows",
	           kSignature);
	// With 3-byte elements and a step of 300, a rectangle at x = 10, y = 2 starts 2 * 300 + 10 * 3
	// = 630 bytes in.
	if (data)
		data += roi.y * m.step.p[0] + roi.x * esz;
	// The reference is taken after the range check and before the empty case below, where
	// release() gives it back.
	if (refcount)
		atomicAdd(refcount, 1);
	if (roi.width < m.cols || roi.height < m.rows)
		flags |= SUBMATRIX_FLAG;
	step.p[0] = m.step.p[0];
	step.p[1] = esz;
	if (rows <= 0 || cols <= 0) {
		release();
		rows = cols = 0;
	}
}

// ranges must hold one entry for each dimension of m. All are checked before the parent is
// assigned, and an empty range is refused here, unlike in the row and column constructor.
Mat::Mat(const Mat &m, const Range *ranges) : Mat()
{
	constexpr const char *kSignature = "vez::Mat::Mat(const vez::Mat&, const vez::Range*)";
	VEZ_ASSERT(ranges, "ranges", kSignature);
	for (int i = 0; i < m.dims; i++) {
		const Range &r = ranges[i];
		VEZ_ASSERT(r == Range::all() ||
		                   (0 <= r.start && r.start < r.end && r.end <= m.size[i]),
		           "r == Range::all() || (0 <= r.start && r.start < r.end && r.end <= "
		           "m.size[i])",
		           kSignature);
	}
	*this = m;
	for (int i = 0; i < m.dims; i++) {
		const Range &r = ranges[i];
		// A range covering the whole dimension changes nothing and so does not mark the result as
		// a submatrix.
		if (r != Range::all() && r != Range(0, size.p[i])) {
			size.p[i] = r.end - r.start;
			data += r.start * step.p[i];
			flags |= SUBMATRIX_FLAG;
		}
	}
	// Whether gaps remain depends on all the new sizes together, so it is worked out once after
	// the loop.
	updateContinuity();
}

Mat::Mat(const Mat &m, const Range &rowRange, const Range &colRange) : Mat()
{
	constexpr const char *kSignature =
	        "vez::Mat::Mat(const vez::Mat&, const vez::Range&, const vez::Range&)";
	VEZ_ASSERT(m.dims >= 2, "m.dims >= 2", kSignature);
	// Above two dimensions the two ranges become a full list, with the remaining dimensions taken
	// whole, and the stricter checks of that constructor apply.
	if (m.dims > 2) {
		std::vector<Range> ranges(m.dims, Range::all());
		ranges[0] = rowRange;
		ranges[1] = colRange;
		*this = Mat(m, ranges.data());
		return;
	}
	*this = m;
	// Leaving out rows at the top or bottom opens no gaps between those that stay, so only the
	// column cut below clears the continuous flag.
	if (rowRange != Range::all() && rowRange != Range(0, rows)) {
		VEZ_ASSERT(0 <= rowRange.start && rowRange.start <= rowRange.end &&
		                   rowRange.end <= m.rows,
		           "0 <= _rowRange.start && _rowRange.start <= _rowRange.end && "
		           "_rowRange.end <= m.rows",
		           kSignature);
		rows = rowRange.end - rowRange.start;
		data += rowRange.start * (size_t)step;
		flags |= SUBMATRIX_FLAG;
	}
	if (colRange != Range::all() && colRange != Range(0, cols)) {
		VEZ_ASSERT(0 <= colRange.start && colRange.start <= colRange.end &&
		                   colRange.end <= m.cols,
		           "0 <= _colRange.start && _colRange.start <= _colRange.end && "
		           "_colRange.end <= m.cols",
		           kSignature);
		cols = colRange.end - colRange.start;
		data += colRange.start * elemSize();
		if (cols < m.cols)
			flags &= ~CONTINUOUS_FLAG;
		flags |= SUBMATRIX_FLAG;
	}
	// This has to follow the column cut, which may have cleared the flag for a view of one row.
	if (rows == 1)
		flags |= CONTINUOUS_FLAG;
	if (rows <= 0 || cols <= 0) {
		release();
		rows = cols = 0;
	}
}

Mat Mat::diag(int d) const
{
	constexpr const char *kSignature = "vez::Mat vez::Mat::diag(int) const";
	VEZ_ASSERT(dims <= 2, "dims <= 2", kSignature);
	Mat m = *this;
	const size_t esz = elemSize();
	int len;
	// With 4 rows, 5 columns and d = 2 the length is min(5 - 2, 4) = 3, starting at column 2. With
	// d = -1 it is min(4 - 1, 5) = 3, starting at row 1.
	if (d >= 0) {
		len = std::min(cols - d, rows);
		VEZ_ASSERT(len > 0, "len > 0", kSignature);
		m.data += d * esz;
	} else {
		len = std::min(rows + d, cols);
		VEZ_ASSERT(len > 0, "len > 0", kSignature);
		m.data += step.p[0] * (size_t)-d;
	}
	m.rows = len;
	m.cols = 1;
	// One element more than a row's step leads down and to the right. With 1-byte elements, a step
	// of 5 and d = 2, the offsets are 2, 8 and 14.
	if (len > 1)
		m.step.p[0] += esz;
	if (len == 1)
		m.flags |= CONTINUOUS_FLAG;
	else
		m.flags &= ~CONTINUOUS_FLAG;
	if (size() != Size(1, 1))
		m.flags |= SUBMATRIX_FLAG;
	return m;
}

// Works from the pointers alone. For 1-byte elements, a step of 10 and usedEnd 60 bytes in, a 4 x
// 3 view starting at byte 23 gives the offset x = 3, y = 2 and a whole size of 10 x 6.
void Mat::locateROI(Size &wholeSize, Point &ofs) const
{
	constexpr const char *kSignature =
	        "void vez::Mat::locateROI(vez::Size&, vez::Point&) const";
	VEZ_ASSERT(dims <= 2 && step.p[0] > 0, "dims <= 2 && step[0] > 0", kSignature);
	const size_t esz = elemSize();
	const size_t step0 = step.p[0];
	const size_t delta1 = data - datastart;
	const size_t delta2 = usedEnd - datastart;
	if (delta1 == 0) {
		ofs = Point(0, 0);
	} else {
		ofs.y = (int)(delta1 / step0);
		ofs.x = (int)((delta1 - step0 * ofs.y) / esz);
		VEZ_ASSERT(data == datastart + ofs.y * step0 + ofs.x * esz,
		           "data == datastart + ofs.y*step[0] + ofs.x*esz", kSignature);
	}
	// The bytes from a row's start to the view's right edge. Taking them off before the division
	// counts the last row even when it is shorter than a full step: (60 - 7) / 10 + 1 = 6.
	const size_t minstep = (ofs.x + cols) * esz;
	wholeSize.height = (int)((delta2 - minstep) / step0 + 1);
	wholeSize.height = std::max(wholeSize.height, ofs.y + rows);
	wholeSize.width = (int)((delta2 - step0 * (wholeSize.height - 1)) / esz);
	wholeSize.width = std::max(wholeSize.width, ofs.x + cols);
}

// Positive amounts move a border outwards, negative ones inwards. With the view at row 2 and 3
// rows high, dtop = 1 and dbottom = -1 give rows 1 to 4, the end excluded.
Mat &Mat::adjustROI(int dtop, int dbottom, int dleft, int dright)
{
	VEZ_ASSERT(dims <= 2 && step.p[0] > 0, "dims <= 2 && step[0] > 0",
	           "vez::Mat& vez::Mat::adjustROI(int, int, int, int)");
	const size_t esz = elemSize();
	Size wholeSize;
	Point ofs;
	locateROI(wholeSize, ofs);
	// Every border stays inside the parent and no border crosses its opposite, in 64-bit sums,
	// so moving the borders inwards past each other gives an empty view inside the block (which
	// a later call can widen again) instead of negative sizes. The top and left borders stop at
	// the last row and column: an empty view one column past a row's end would be taken for the
	// start of the next row, and widening it would reach past the block.
	const int64_t row1 =
	        std::clamp<int64_t>((int64_t)ofs.y - dtop, 0, std::max(wholeSize.height - 1, 0));
	const int64_t row2 =
	        std::clamp<int64_t>((int64_t)ofs.y + rows + dbottom, row1, wholeSize.height);
	const int64_t col1 =
	        std::clamp<int64_t>((int64_t)ofs.x - dleft, 0, std::max(wholeSize.width - 1, 0));
	const int64_t col2 =
	        std::clamp<int64_t>((int64_t)ofs.x + cols + dright, col1, wholeSize.width);
	// The differences are signed, since the start can move back towards the parent's first element
	// as well as forward.
	data += (ptrdiff_t)(row1 - ofs.y) * (ptrdiff_t)step.p[0] +
	        (ptrdiff_t)(col1 - ofs.x) * (ptrdiff_t)esz;
	rows = (int)(row2 - row1);
	cols = (int)(col2 - col1);
	if (esz * cols == step.p[0] || rows == 1)
		flags |= CONTINUOUS_FLAG;
	else
		flags &= ~CONTINUOUS_FLAG;
	return *this;
}

// A reshape request that does not fit the data prints its message and gives the header unchanged,
// never one that describes memory beyond the block.
Mat Mat::reshape(int cn, int new_rows) const
{
	Mat hdr = *this;
	const int cn0 = channels();
	if (cn < 0 || cn > VEZ_CN_MAX) {
		std::printf("VEZ_BadNumChannels:The number of channels must be between 1 and 512");
		return hdr;
	}
	// Only the last dimension can trade size for channels: 6 elements of 2 channels become 4 of 3.
	// The channel count must be given, as 0 is not read as "keep" here.
	if (dims > 2) {
		VEZ_ASSERT(new_rows == 0 && cn != 0 && size.p[dims - 1] * cn0 % cn == 0,
		           "dims <= 2", "vez::Mat vez::Mat::reshape(int, int) const");
		hdr.flags = (hdr.flags & ~VEZ_MAT_CN_MASK) | ((cn - 1) << VEZ_CN_SHIFT);
		hdr.step.p[dims - 1] = VEZ_ELEM_SIZE(hdr.flags);
		hdr.size.p[dims - 1] = size.p[dims - 1] * cn0 / cn;
		return hdr;
	}
	if (cn == 0)
		cn = cn0;
	int total_width = cols * cn0;
	// When a row cannot be split into cn channels, the row count is chosen instead: 4 rows of 3
	// values with cn = 2 become 6 rows of one element.
	if (new_rows == 0 && (cn > total_width || total_width % cn != 0))
		new_rows = rows * total_width / cn;
	if (new_rows != 0 && new_rows != rows) {
		const int total_size = total_width * rows;
		if (!isContinuous()) {
			std::printf("VEZ_BadStep:The matrix is not continuous, thus its number of "
			            "rows can not be changed");
			return hdr;
		}
		// The unsigned comparison also catches a negative row count, which turns into a very large
		// number.
		if ((unsigned)new_rows > (unsigned)total_size) {
			std::printf("VEZ_StsOutOfRange:Bad new number of rows");
			return hdr;
		}
		if (total_size % new_rows != 0) {
			std::printf("VEZ_StsBadArg:The total number of matrix elements is not "
			            "divisible by the new number of rows");
			return hdr;
		}
		// The values are packed without gaps, so the new step is just the new row width in bytes.
		total_width = total_size / new_rows;
		hdr.rows = new_rows;
		hdr.step.p[0] = total_width * elemSize1();
	}
	const int new_width = total_width / cn;
	if (new_width * cn != total_width) {
		std::printf("VEZ_BadNumChannels:The total width is not divisible by the new number "
		            "of channels");
		// Returns *this and not hdr, whose rows and step may be changed by now: 3 rows of 4 values
		// asked for 2 rows of 5 channels get here with a width of 6.
		return *this;
	}
	hdr.cols = new_width;
	hdr.flags = (hdr.flags & ~VEZ_MAT_CN_MASK) | ((cn - 1) << VEZ_CN_SHIFT);
	hdr.step.p[1] = VEZ_ELEM_SIZE(hdr.flags);
	return hdr;
}

// Keeps the number of dimensions. For two, only newsz[0] is read, because the columns follow from
// the row count and channels; other requests print the message and give an empty matrix.
Mat Mat::reshape(int cn, int newndims, const int *newsz) const
{
	if (newndims == dims) {
		if (!newsz)
			return reshape(cn, 0);
		if (newndims == 2)
			return reshape(cn, newsz[0]);
	}
	std::printf("VEZ_StsNotImplemented:");
	return Mat();
}

} // namespace vez
