// The filter engine: runs a neighbourhood filter over an image one band of rows at a time. The
// filter comes as a separable pair (a row filter that turns one bordered source row into one
// buffer row, and a column filter that combines ksize.height buffer rows into one output row) or
// as one 2-D filter over ksize.height bordered source rows. The engine supplies what the filters
// never see: the pixels outside the image, the ring of buffered rows, the region of interest inside
// a parent matrix, and the calling order.
#pragma once

#include <cstdint>
#include <vector>

#include "vez/ptr.hpp"
#include "vez/types.hpp"
#include "vez/vez_mat.hpp"

namespace vez {

// Border modes, for both directions. BORDER_ISOLATED is a flag callers add to a mode to ask that
// no pixel be taken from a parent matrix; the engine and interpolateBorder take modes without it.
enum {
	BORDER_CONSTANT = 0,
	BORDER_REPLICATE = 1,
	BORDER_REFLECT = 2,
	BORDER_WRAP = 3,
	BORDER_MIRROR = 4,
	BORDER_ISOLATED = 16,
};

// Ring rows and the constant row start on this boundary and the ring step is a multiple of it, so
// the 8-bit column kernels may require aligned rows.
inline constexpr int kFilterRowAlignment = 16;

// The source coordinate of coordinate p of a line of len pixels (len >= 1) under borderType: p
// itself inside the line, -1 under BORDER_CONSTANT. An unknown mode prints a line and gives p.
int interpolateBorder(int p, int len, int borderType);

class BaseRowFilter {
public:
	BaseRowFilter() = default;
	virtual ~BaseRowFilter() = default;
	// dst receives width pixels of cn channels; pixel x comes from src pixels x .. x + ksize
	// - 1.
	virtual void operator()(const uchar *src, uchar *dst, int width, int cn) = 0;

	int ksize = -1;
	int anchor = -1;
};

class BaseColumnFilter {
public:
	BaseColumnFilter() = default;
	virtual ~BaseColumnFilter() = default;
	// count output rows of width elements; output row r comes from src[r] .. src[r + ksize -
	// 1].
	virtual void operator()(const uchar **src, uchar *dst, int dststep, int count,
	                        int width) = 0;
	virtual void reset() {}

	int ksize = -1;
	int anchor = -1;
};

class BaseFilter {
public:
	BaseFilter() = default;
	virtual ~BaseFilter() = default;
	// As the column filter, over bordered source rows of width + ksize.width - 1 pixels.
	virtual void operator()(const uchar **src, uchar *dst, int dststep, int count, int width,
	                        int cn) = 0;
	virtual void reset() {}

	Size ksize{-1, -1};
	Point anchor{-1, -1};
};

class FilterEngine {
public:
	FilterEngine();
	// A factory passes either a 2-D filter and two empty Ptrs, or an empty 2-D Ptr and the
	// pair.
	FilterEngine(const Ptr<BaseFilter> &filter2D, const Ptr<BaseRowFilter> &rowFilter,
	             const Ptr<BaseColumnFilter> &columnFilter, int srcType, int dstType,
	             int bufType, int rowBorderType = BORDER_REPLICATE, int columnBorderType = -1,
	             const Scalar &borderValue = Scalar());
	virtual ~FilterEngine();
	FilterEngine(const FilterEngine &) = delete;
	FilterEngine &operator=(const FilterEngine &) = delete;

	void init(const Ptr<BaseFilter> &filter2D, const Ptr<BaseRowFilter> &rowFilter,
	          const Ptr<BaseColumnFilter> &columnFilter, int srcType, int dstType, int bufType,
	          int rowBorderType = BORDER_REPLICATE, int columnBorderType = -1,
	          const Scalar &borderValue = Scalar());
	// Starts a run over roi of an image of wholeSize; returns the first source row needed.
	virtual int start(Size wholeSize, Rect roi, int maxBufRows = -1);
	// Starts a run over srcRoi of src (its parent's pixels serve as border unless isolated);
	// returns the first source row needed, relative to src.
	virtual int start(const Mat &src, const Rect &srcRoi = Rect(0, 0, -1, -1),
	                  bool isolated = false, int maxBufRows = -1);
	// Consumes count source rows from src (column roi.x of the next row) and writes the output
	// rows they complete to dst; returns the number of output rows written.
	virtual int proceed(const uchar *src, int srcstep, int count, uchar *dst, int dststep);
	// Filters srcRoi of src into dst at dstOfs. src and dst may be the same matrix.
	virtual void apply(const Mat &src, Mat &dst, const Rect &srcRoi = Rect(0, 0, -1, -1),
	                   Point dstOfs = Point(0, 0), bool isolated = false);

	int remainingInputRows() const { return inputEndY - startY - bufferedRows; }
	int remainingOutputRows() const { return roi.height - dstY; }
	bool isSeparable() const { return filter2D.empty(); }

	int srcType;
	int dstType;
	int bufType;
	Size ksize;
	Point anchor;
	int maxRoiWidth;
	Size wholeSize;
	Rect roi;
	int leftBorder;
	int rightBorder;
	int rowBorderType;
	int columnBorderType;
	std::vector<int> borderIndex;
	int borderUnitsPerPixel;
	std::vector<uchar> ringBuffer;
	std::vector<uchar> paddedRow;
	std::vector<uchar> borderPixels;
	std::vector<uchar> constantRow;
	int ringStep;
	int startY;
	int ringOriginY;
	int inputEndY;
	int bufferedRows;
	int dstY;
	std::vector<uchar *> rowPointers;
	Ptr<BaseFilter> filter2D;
	Ptr<BaseRowFilter> rowFilter;
	Ptr<BaseColumnFilter> columnFilter;

private:
	uchar *ringRow(int index);
	uchar *alignedConstantRow();
	void allocateBuffers(int roiWidth, int rows);
	void buildRowBorders();
	void readNeededRows();
	int lowestRowOfWindow(int y) const;
	void copyRowBorders(uchar *target, const uchar *origin) const;
};

} // namespace vez
