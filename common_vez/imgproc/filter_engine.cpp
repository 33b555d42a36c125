// The filter engine: border tables, the ring of buffered rows, and the order in which it hands
// rows to its filters.
#include "vez/filter_engine.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include "vez/nary_mat_iterator.hpp"
#include "vez/vez_assert.h"

namespace vez {

namespace {

constexpr const char *kInitSignature =
        "void vez::FilterEngine::init(const vez::Ptr<vez::BaseFilter>&, const "
        "vez::Ptr<vez::BaseRowFilter>&, const vez::Ptr<vez::BaseColumnFilter>&, int, int, int, "
        "int, int, const Scalar&)";
constexpr const char *kStartSignature =
        "virtual int vez::FilterEngine::start(vez::Size, vez::Rect, int)";
constexpr const char *kStartMatSignature =
        "virtual int vez::FilterEngine::start(const vez::Mat&, const vez::Rect&, bool, int)";
constexpr const char *kProceedSignature =
        "virtual int vez::FilterEngine::proceed(const uchar*, int, int, uchar*, int)";
constexpr const char *kApplySignature = "virtual void vez::FilterEngine::apply(const vez::Mat&, "
                                        "vez::Mat&, const vez::Rect&, vez::Point, bool)";

bool isBorderMode(int mode)
{
	return mode >= BORDER_CONSTANT && mode <= BORDER_MIRROR;
}

// A buffer size computed in 64 bits from caller sizes: on the 32-bit camera the product of a wide
// ROI, a large element and many rows would wrap to a small buffer.
size_t bufferBytes(int64_t bytes, const char *signature)
{
	VEZ_ASSERT(bytes >= 0 && bytes <= INT_MAX, "0 <= size && size <= INT_MAX", signature);
	return (size_t)bytes;
}

int64_t align16(int64_t n)
{
	return (n + kFilterRowAlignment - 1) & -(int64_t)kFilterRowAlignment;
}

uchar *alignUp(uchar *p)
{
	const uintptr_t a = kFilterRowAlignment;
	return (uchar *)(((uintptr_t)p + a - 1) & ~(a - 1));
}

// Fills bytes of target by repeating the pattern (the last copy cut short).
void repeatPattern(uchar *target, size_t bytes, const std::vector<uchar> &pattern)
{
	for (size_t i = 0; i < bytes; i += pattern.size())
		std::memcpy(target + i, pattern.data(), std::min(pattern.size(), bytes - i));
}

} // namespace

FilterEngine::FilterEngine()
        : srcType(-1), dstType(-1), bufType(-1), ksize(0, 0), anchor(0, 0), maxRoiWidth(0),
          wholeSize(-1, -1), roi(0, 0, 0, 0), leftBorder(0), rightBorder(0),
          rowBorderType(BORDER_REPLICATE), columnBorderType(BORDER_REPLICATE),
          borderUnitsPerPixel(0), ringStep(0), startY(0), ringOriginY(0), inputEndY(0),
          bufferedRows(0), dstY(0)
{}

FilterEngine::FilterEngine(const Ptr<BaseFilter> &filter2D_, const Ptr<BaseRowFilter> &rowFilter_,
                           const Ptr<BaseColumnFilter> &columnFilter_, int srcType_, int dstType_,
                           int bufType_, int rowBorderType_, int columnBorderType_,
                           const Scalar &borderValue)
        : FilterEngine()
{
	init(filter2D_, rowFilter_, columnFilter_, srcType_, dstType_, bufType_, rowBorderType_,
	     columnBorderType_, borderValue);
}

FilterEngine::~FilterEngine()
{
	columnFilter.release();
	rowFilter.release();
	filter2D.release();
}

void FilterEngine::init(const Ptr<BaseFilter> &filter2D_, const Ptr<BaseRowFilter> &rowFilter_,
                        const Ptr<BaseColumnFilter> &columnFilter_, int srcType_, int dstType_,
                        int bufType_, int rowBorderType_, int columnBorderType_,
                        const Scalar &borderValue)
{
	srcType = VEZ_MAT_TYPE(srcType_);
	dstType = VEZ_MAT_TYPE(dstType_);
	bufType = VEZ_MAT_TYPE(bufType_);
	filter2D = filter2D_;
	rowFilter = rowFilter_;
	columnFilter = columnFilter_;

	if (columnBorderType_ < 0)
		columnBorderType_ = rowBorderType_;
	rowBorderType = rowBorderType_;
	columnBorderType = columnBorderType_;
	// Any other code would build border indexes outside the row.
	VEZ_ASSERT(isBorderMode(rowBorderType) && isBorderMode(columnBorderType),
	           "0 <= rowBorderType && rowBorderType <= BORDER_MIRROR && 0 <= columnBorderType "
	           "&& columnBorderType <= BORDER_MIRROR",
	           kInitSignature);
	VEZ_ASSERT(columnBorderType != BORDER_WRAP, "columnBorderType != BORDER_WRAP",
	           kInitSignature);

	if (!isSeparable()) {
		VEZ_ASSERT(bufType == srcType, "bufType == srcType", kInitSignature);
		ksize = filter2D->ksize;
		anchor = filter2D->anchor;
	} else {
		VEZ_ASSERT(!rowFilter.empty() && !columnFilter.empty(), "rowFilter && columnFilter",
		           kInitSignature);
		ksize = Size(rowFilter->ksize, columnFilter->ksize);
		anchor = Point(rowFilter->anchor, columnFilter->anchor);
	}
	VEZ_ASSERT(0 <= anchor.x && anchor.x < ksize.width && 0 <= anchor.y &&
	                   anchor.y < ksize.height,
	           "0 <= anchor.x && anchor.x < ksize.width && 0 <= anchor.y && anchor.y < "
	           "ksize.height",
	           kInitSignature);

	const int esz = VEZ_ELEM_SIZE(srcType);
	const int borderPixelCount = std::max(ksize.width - 1, 1);
	borderUnitsPerPixel = VEZ_MAT_DEPTH(srcType) >= VEZ_32S ? esz / 4 : esz;
	borderIndex.assign((size_t)borderPixelCount * borderUnitsPerPixel, 0);

	maxRoiWidth = 0;
	ringStep = 0;
	constantRow.clear();

	if (rowBorderType == BORDER_CONSTANT || columnBorderType == BORDER_CONSTANT) {
		const int cn = VEZ_MAT_CN(srcType);
		borderPixels.resize(bufferBytes((int64_t)esz * borderPixelCount, kInitSignature));
		scalarToRawData(borderValue, borderPixels.data(),
		                VEZ_MAKETYPE(VEZ_MAT_DEPTH(srcType), std::min(cn, 4)),
		                borderPixelCount * cn);
	}
	wholeSize = Size(-1, -1);
}

uchar *FilterEngine::ringRow(int index)
{
	return alignUp(ringBuffer.data()) + (size_t)index * ringStep;
}

uchar *FilterEngine::alignedConstantRow()
{
	return alignUp(constantRow.data());
}

// Sizes the buffers for rows of roiWidth pixels and a ring of rows rows, and builds the constant
// row once per allocation.
void FilterEngine::allocateBuffers(int roiWidth, int rows)
{
	const int esz = VEZ_ELEM_SIZE(srcType);
	const int bsz = VEZ_ELEM_SIZE(bufType);
	const int w2 = isSeparable() ? 0 : ksize.width - 1;
	rowPointers.resize((size_t)rows, nullptr);
	maxRoiWidth = std::max(maxRoiWidth, roiWidth);
	const int64_t paddedWidth = (int64_t)maxRoiWidth + ksize.width - 1;
	paddedRow.resize(bufferBytes(esz * paddedWidth, kStartSignature));

	if (columnBorderType == BORDER_CONSTANT) {
		constantRow.resize(bufferBytes(bsz * ((int64_t)maxRoiWidth + ksize.width + 15),
		                               kStartSignature));
		uchar *target = isSeparable() ? paddedRow.data() : alignedConstantRow();
		repeatPattern(target, (size_t)(esz * paddedWidth), borderPixels);
		if (isSeparable())
			(*rowFilter)(paddedRow.data(), alignedConstantRow(), maxRoiWidth,
			             VEZ_MAT_CN(srcType));
	}
	ringBuffer.resize(
	        bufferBytes(bsz * align16((int64_t)maxRoiWidth + w2) * rows + kFilterRowAlignment,
	                    kStartSignature));
}

// The border part of each row: constant pixels written once, or the table of source elements
// that each synthesised element copies.
void FilterEngine::buildRowBorders()
{
	const int esz = VEZ_ELEM_SIZE(srcType);
	const int width1 = roi.width + ksize.width - 1;
	if (rowBorderType == BORDER_CONSTANT) {
		const int rows = isSeparable() ? 1 : (int)rowPointers.size();
		for (int r = 0; r < rows; r++) {
			uchar *target = isSeparable() ? paddedRow.data() : ringRow(r);
			std::memcpy(target, borderPixels.data(), (size_t)leftBorder * esz);
			std::memcpy(target + (size_t)(width1 - rightBorder) * esz,
			            borderPixels.data(), (size_t)rightBorder * esz);
		}
		return;
	}
	const int xOrigin = std::min(roi.x, anchor.x) - roi.x;
	const int u = borderUnitsPerPixel;
	for (int i = 0; i < leftBorder; i++) {
		const int s =
		        interpolateBorder(i - leftBorder, wholeSize.width, rowBorderType) + xOrigin;
		for (int j = 0; j < u; j++)
			borderIndex[(size_t)i * u + j] = s * u + j;
	}
	for (int i = 0; i < rightBorder; i++) {
		const int s =
		        interpolateBorder(wholeSize.width + i, wholeSize.width, rowBorderType) +
		        xOrigin;
		for (int j = 0; j < u; j++)
			borderIndex[(size_t)(leftBorder + i) * u + j] = s * u + j;
	}
}

// The source rows the run reads: the rows under the windows, and every row that the vertical
// border maps a row outside the image to. A reflected row can lie outside the rows under the
// windows when the kernel reaches further than the region is tall (a 5-row kernel anchored at its
// last row over a 1-row region needs the rows that the 4 rows above reflect to), and an engine
// that never read it would leave the output unwritten.
void FilterEngine::readNeededRows()
{
	const int64_t first = (int64_t)roi.y - anchor.y;
	const int64_t end = (int64_t)roi.y + roi.height + ksize.height - anchor.y - 1;
	int64_t lo = std::clamp<int64_t>(first, 0, wholeSize.height);
	int64_t hi = std::max(std::min<int64_t>(end, wholeSize.height), lo);
	auto widen = [&](int64_t from, int64_t to) {
		for (int64_t p = from; p < to; p++) {
			const int y = interpolateBorder((int)p, wholeSize.height, columnBorderType);
			if (y < 0)
				continue;
			lo = std::min<int64_t>(lo, y);
			hi = std::max<int64_t>(hi, y + 1);
		}
	};
	widen(first, std::min<int64_t>(end, 0));
	widen(std::max<int64_t>(first, wholeSize.height), end);
	startY = ringOriginY = (int)lo;
	inputEndY = (int)hi;
}

// The lowest source row under the window of output row y (relative to the region), or -1 when
// every row of it is the constant row.
int FilterEngine::lowestRowOfWindow(int y) const
{
	int lowest = -1;
	for (int k = 0; k < ksize.height; k++) {
		const int srcY = interpolateBorder(roi.y + y - anchor.y + k, wholeSize.height,
		                                   columnBorderType);
		if (srcY >= 0 && (lowest < 0 || srcY < lowest))
			lowest = srcY;
	}
	return lowest;
}

int FilterEngine::start(Size wholeSize_, Rect roi_, int maxBufRows)
{
	wholeSize = wholeSize_;
	roi = roi_;
	VEZ_ASSERT(roi.x >= 0 && roi.y >= 0 && roi.width >= 0 && roi.height >= 0 &&
	                   (int64_t)roi.x + roi.width <= wholeSize.width &&
	                   (int64_t)roi.y + roi.height <= wholeSize.height,
	           "roi.x >= 0 && roi.y >= 0 && roi.width >= 0 && roi.height >= 0 && roi.x + "
	           "roi.width <= wholeSize.width && roi.y + roi.height <= wholeSize.height",
	           kStartSignature);

	if (maxBufRows < 0)
		maxBufRows = ksize.height + 3;
	maxBufRows = std::max(maxBufRows, 2 * std::max(anchor.y, ksize.height - anchor.y - 1) + 1);
	if (maxRoiWidth < roi.width || (int)rowPointers.size() != maxBufRows)
		allocateBuffers(roi.width, maxBufRows);

	const int bsz = VEZ_ELEM_SIZE(bufType);
	const int w2 = isSeparable() ? 0 : ksize.width - 1;
	ringStep = (int)bufferBytes(bsz * align16((int64_t)roi.width + w2), kStartSignature);

	leftBorder = std::max(anchor.x - roi.x, 0);
	rightBorder = (int)std::max<int64_t>(
	        (int64_t)ksize.width - anchor.x - 1 + roi.x + roi.width - wholeSize.width, 0);
	if (leftBorder > 0 || rightBorder > 0)
		buildRowBorders();

	bufferedRows = dstY = 0;
	readNeededRows();
	if (!columnFilter.empty())
		columnFilter->reset();
	if (!filter2D.empty())
		filter2D->reset();
	return startY;
}

int FilterEngine::start(const Mat &src, const Rect &srcRoi_, bool isolated, int maxBufRows)
{
	Rect srcRoi = srcRoi_;
	if (srcRoi == Rect(0, 0, -1, -1))
		srcRoi = Rect(0, 0, src.cols, src.rows);
	VEZ_ASSERT(srcRoi.x >= 0 && srcRoi.y >= 0 && srcRoi.width >= 0 && srcRoi.height >= 0 &&
	                   (int64_t)srcRoi.x + srcRoi.width <= src.cols &&
	                   (int64_t)srcRoi.y + srcRoi.height <= src.rows,
	           "srcRoi.x >= 0 && srcRoi.y >= 0 && srcRoi.width >= 0 && srcRoi.height >= 0 && "
	           "srcRoi.x + srcRoi.width <= src.cols && srcRoi.y + srcRoi.height <= src.rows",
	           kStartMatSignature);
	Size whole(src.cols, src.rows);
	Point ofs(0, 0);
	if (!isolated)
		src.locateROI(whole, ofs);
	const int y =
	        start(whole, Rect(srcRoi.x + ofs.x, srcRoi.y + ofs.y, srcRoi.width, srcRoi.height),
	              maxBufRows);
	return y - ofs.y;
}

// Synthesised elements of a bordered row: target[i] = origin[borderIndex[i]], counted in 32-bit
// words for 32- and 64-bit depths and in bytes otherwise.
void FilterEngine::copyRowBorders(uchar *target, const uchar *origin) const
{
	const int u = borderUnitsPerPixel;
	const int width1 = roi.width + ksize.width - 1;
	const int left = leftBorder * u;
	const int right = rightBorder * u;
	// Signed: an index left of origin (a region whose parent lends the border) is negative,
	// and a negative offset through an unsigned product is a wrapping pointer overflow.
	const ptrdiff_t unitBytes = VEZ_MAT_DEPTH(srcType) >= VEZ_32S ? 4 : 1;
	uchar *rightStart = target + (ptrdiff_t)(width1 - rightBorder) * u * unitBytes;
	for (int i = 0; i < left; i++)
		std::memcpy(target + i * unitBytes, origin + borderIndex[i] * unitBytes,
		            (size_t)unitBytes);
	for (int i = 0; i < right; i++)
		std::memcpy(rightStart + i * unitBytes, origin + borderIndex[left + i] * unitBytes,
		            (size_t)unitBytes);
}

int FilterEngine::proceed(const uchar *src, int srcstep, int count, uchar *dst, int dststep)
{
	VEZ_ASSERT(wholeSize.width > 0 && wholeSize.height > 0,
	           "wholeSize.width > 0 && wholeSize.height > 0", kProceedSignature);
	const int esz = VEZ_ELEM_SIZE(srcType);
	const int R = (int)rowPointers.size();
	const int width1 = roi.width + ksize.width - 1;
	const int x0 = std::min(roi.x, anchor.x);
	const bool makeBorder =
	        (leftBorder > 0 || rightBorder > 0) && rowBorderType != BORDER_CONSTANT;
	const size_t innerBytes = (size_t)(width1 - leftBorder - rightBorder) * esz;

	count = std::min(count, remainingInputRows());
	VEZ_ASSERT(src && dst && count > 0, "src && dst && count > 0", kProceedSignature);

	int dy = 0;
	for (;;) {
		// Read as far as the ring holds without dropping a row the next window needs. The
		// ring holds more rows than any window spans, so a full ring completes the window.
		const int lowest = dstY + dy < roi.height ? lowestRowOfWindow(dstY + dy) : -1;
		int dcount = R - (startY + bufferedRows - (lowest < 0 ? startY : lowest));
		dcount = std::clamp(dcount, 0, count);
		count -= dcount;
		for (; dcount-- > 0; src += srcstep) {
			uchar *row = ringRow((startY - ringOriginY + bufferedRows) % R);
			uchar *target = isSeparable() ? paddedRow.data() : row;
			if (++bufferedRows > R) {
				bufferedRows--;
				startY++;
			}
			const uchar *origin = src - (ptrdiff_t)x0 * esz;
			std::memcpy(target + (size_t)leftBorder * esz, origin, innerBytes);
			if (makeBorder)
				copyRowBorders(target, origin);
			if (isSeparable())
				(*rowFilter)(target, row, roi.width, VEZ_MAT_CN(srcType));
		}

		const int maxI = std::min(R, roi.height - (dstY + dy) + ksize.height - 1);
		int i = 0;
		for (; i < maxI; i++) {
			const int srcY = interpolateBorder(dstY + dy + i + roi.y - anchor.y,
			                                   wholeSize.height, columnBorderType);
			if (srcY < 0) {
				rowPointers[i] = alignedConstantRow();
				continue;
			}
			VEZ_ASSERT(srcY >= startY, "srcY >= startY", kProceedSignature);
			if (srcY >= startY + bufferedRows)
				break;
			rowPointers[i] = ringRow((srcY - ringOriginY) % R);
		}
		if (i < ksize.height)
			break;
		const int n = i - ksize.height + 1;
		const uchar **rows = (const uchar **)rowPointers.data();
		if (isSeparable())
			(*columnFilter)(rows, dst, dststep, n, roi.width * VEZ_MAT_CN(bufType));
		else
			(*filter2D)(rows, dst, dststep, n, roi.width, VEZ_MAT_CN(bufType));
		dy += n;
		dst += (ptrdiff_t)n * dststep;
	}
	dstY += dy;
	VEZ_ASSERT(dstY <= roi.height, "dstY <= roi.height", kProceedSignature);
	return dy;
}

void FilterEngine::apply(const Mat &src, Mat &dst, const Rect &srcRoi_, Point dstOfs, bool isolated)
{
	VEZ_ASSERT(src.type() == srcType && dst.type() == dstType,
	           "src.type() == srcType && dst.type() == dstType", kApplySignature);
	Rect srcRoi = srcRoi_;
	if (srcRoi == Rect(0, 0, -1, -1))
		srcRoi = Rect(0, 0, src.cols, src.rows);
	if (srcRoi.width == 0 || srcRoi.height == 0)
		return;
	VEZ_ASSERT(dstOfs.x >= 0 && dstOfs.y >= 0 && (int64_t)dstOfs.x + srcRoi.width <= dst.cols &&
	                   (int64_t)dstOfs.y + srcRoi.height <= dst.rows,
	           "dstOfs.x >= 0 && dstOfs.y >= 0 && dstOfs.x + srcRoi.width <= dst.cols && "
	           "dstOfs.y + srcRoi.height <= dst.rows",
	           kApplySignature);
	const int y = start(src, srcRoi, isolated, -1);
	const size_t srcStep = src.step, dstStep = dst.step;
	VEZ_ASSERT(srcStep <= INT_MAX && dstStep <= INT_MAX,
	           "src.step <= INT_MAX && dst.step <= INT_MAX", kApplySignature);
	proceed(src.data + (ptrdiff_t)y * (ptrdiff_t)srcStep + (size_t)srcRoi.x * src.elemSize(),
	        (int)srcStep, inputEndY - startY,
	        dst.data + (size_t)dstOfs.y * dstStep + (size_t)dstOfs.x * dst.elemSize(),
	        (int)dstStep);
}

} // namespace vez
