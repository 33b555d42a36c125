// Header views over the data of a plain matrix header (diagonal, columns, rows, rectangle) and
// reshaping. Nothing is copied. A source the header check refuses, or a range that does not fit,
// gives an empty view after its message (reshape: the plain copy of its source), so no header
// ever describes memory outside the source.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "common_vez/core/vez_internal.h"
#include "vez/mat_c.h"

namespace {

// The header to take a view of: arr when it is a matrix header with data, else what the header
// check makes of it (which may have no data, or be NULL).
const VezMat *viewSource(const VezArr *arr, int *coi = nullptr)
{
	if (vez::isMatHeaderWithData(arr))
		return static_cast<const VezMat *>(arr);
	VezMat stub;
	return vezGetMatHeader(arr, &stub, coi, 0);
}

VezMat *emptyView(VezMat *view, const VezMat *src)
{
	view->type = (int)(VEZ_MAT_MAGIC_VAL | (src ? (uint32_t)VEZ_MAT_TYPE(src->type) : 0u));
	view->step = 0;
	view->rows = view->cols = 0;
	view->data = nullptr;
	view->refcount = nullptr;
	view->hdr_refcount = 0;
	return view;
}

// src's data moved by offset bytes; a source without data gives a view without data.
unsigned char *offsetData(const VezMat *src, int64_t offset)
{
	return src->data ? src->data + offset : nullptr;
}

void fillView(VezMat *view, const VezMat *src, int rows, int cols, int64_t step, int64_t offset,
              int type)
{
	view->type = type;
	view->rows = rows;
	view->cols = cols;
	view->step = (int)step;
	view->data = offsetData(src, offset);
	view->refcount = nullptr;
}

// Where every view entry starts: a NULL view prints nullText and ends the call with NULL, a source
// the header check refuses ends it with the empty view; otherwise src is the source to view.
struct ViewStart {
	bool done;
	VezMat *result;
	const VezMat *src;
};

ViewStart startView(const VezArr *arr, VezMat *view, const char *nullText, int *coi = nullptr)
{
	if (!view) {
		std::puts(nullText);
		return {true, nullptr, nullptr};
	}
	const VezMat *src = viewSource(arr, coi);
	if (!src)
		return {true, emptyView(view, src), nullptr};
	return {false, view, src};
}

int withContinuity(int type, bool continuous)
{
	return continuous ? type | VEZ_MAT_CONT_FLAG : type & ~VEZ_MAT_CONT_FLAG;
}

} // namespace

extern "C" {

VezMat *vezGetDiag(const VezArr *arr, VezMat *submat, int diag)
{
	const ViewStart start = startView(arr, submat, "VEZ_StsNullPtr");
	if (start.done)
		return start.result;
	const VezMat *src = start.src;
	const int64_t pix = VEZ_ELEM_SIZE(src->type);
	int64_t len;
	int64_t offset;
	if (diag >= 0) {
		len = (int64_t)src->cols - diag;
		if (len <= 0) {
			std::puts("VEZ_StsOutOfRange");
			return emptyView(submat, src);
		}
		offset = diag * pix;
		len = std::min<int64_t>(len, src->rows);
	} else {
		len = (int64_t)src->rows + diag;
		if (len <= 0) {
			std::puts(" VEZ_StsOutOfRange");
			return emptyView(submat, src);
		}
		offset = -(int64_t)diag * src->step;
		len = std::min<int64_t>(len, src->cols);
	}
	const int64_t step = len >= 2 ? src->step + pix : src->step;
	if (step > INT_MAX) {
		std::puts("VEZ_StsOutOfRange");
		return emptyView(submat, src);
	}
	fillView(submat, src, (int)len, 1, step, offset, withContinuity(src->type, len < 2));
	submat->hdr_refcount = 0;
	return submat;
}

VezMat *vezGetCols(const VezArr *arr, VezMat *submat, int start_col, int end_col)
{
	const ViewStart start = startView(arr, submat, " VEZ_StsNullPtr");
	if (start.done)
		return start.result;
	const VezMat *src = start.src;
	if ((unsigned)start_col >= (unsigned)src->cols || (unsigned)end_col > (unsigned)src->cols ||
	    end_col < start_col) {
		std::puts("VEZ_StsOutOfRange");
		return emptyView(submat, src);
	}
	const int cols = end_col - start_col;
	const bool gaps = src->rows >= 2 && cols < src->cols;
	fillView(submat, src, src->rows, cols, src->step,
	         (int64_t)start_col * VEZ_ELEM_SIZE(src->type),
	         gaps ? withContinuity(src->type, false) : src->type);
	submat->hdr_refcount = 0;
	return submat;
}

VezMat *vezGetRows(const VezArr *arr, VezMat *submat, int start_row, int end_row, int delta_row)
{
	const ViewStart start = startView(arr, submat, "VEZ_StsNullPtr");
	if (start.done)
		return start.result;
	const VezMat *src = start.src;
	if ((unsigned)start_row >= (unsigned)src->rows || (unsigned)end_row > (unsigned)src->rows ||
	    end_row < start_row || delta_row < 1) {
		std::puts("VEZ_StsOutOfRange");
		return emptyView(submat, src);
	}
	const int64_t rows = ((int64_t)end_row - start_row + delta_row - 1) / delta_row;
	int64_t step = (int64_t)src->step * delta_row;
	int type = src->type;
	if (rows < 2) {
		step = 0;
		if (rows == 1)
			type = withContinuity(type, true);
	} else if (step > INT_MAX) {
		std::puts("VEZ_StsOutOfRange");
		return emptyView(submat, src);
	} else if (delta_row != 1) {
		type = withContinuity(type, false);
	}
	fillView(submat, src, (int)rows, src->cols, step, (int64_t)start_row * src->step, type);
	submat->hdr_refcount = 0;
	return submat;
}

VezMat *vezGetSubRect(const VezArr *arr, VezMat *submat, VezRect rect)
{
	const ViewStart start = startView(arr, submat, "VEZ_StsNullPtr");
	if (start.done)
		return start.result;
	const VezMat *src = start.src;
	// Compared against what is left of the source, so no sum can wrap.
	if (rect.x < 0 || rect.y < 0 || rect.width < 0 || rect.height < 0 ||
	    rect.width > src->cols - rect.x || rect.height > src->rows - rect.y) {
		std::puts("VEZ_StsBadSize");
		return emptyView(submat, src);
	}
	int type = withContinuity(src->type, rect.width >= src->cols);
	if (rect.height < 2)
		type = withContinuity(type, true);
	fillView(submat, src, rect.height, rect.width, src->step,
	         (int64_t)rect.y * src->step + (int64_t)rect.x * VEZ_ELEM_SIZE(src->type), type);
	return submat;
}

VezMat *vezReshape(const VezArr *arr, VezMat *header, int new_cn, int new_rows)
{
	int coi = 0;
	const ViewStart start = startView(arr, header, "VEZ_StsNullPtr", &coi);
	if (start.done)
		return start.result;
	const VezMat *src = start.src;
	if (coi)
		std::puts("COI is not supported");
	// The plain copy of the source: the result whenever a check below fails.
	const VezMat source = *src;
	if (header != src) {
		header->type = source.type;
		header->step = source.step;
		header->data = source.data;
		header->rows = source.rows;
		header->cols = source.cols;
		header->refcount = nullptr;
	}
	if (new_cn == 0)
		new_cn = VEZ_MAT_CN(source.type);
	if (new_cn < 1 || new_cn > VEZ_CN_MAX) {
		std::puts("Bad number of channels");
		return header;
	}
	int64_t total_width = (int64_t)source.cols * VEZ_MAT_CN(source.type);
	int64_t rows = new_rows;
	bool rows_change;
	if (total_width % new_cn == 0 && new_cn <= total_width) {
		rows_change = new_rows != 0 && new_rows != source.rows;
	} else {
		if (rows == 0)
			rows = (int64_t)source.rows * total_width / new_cn;
		rows_change = rows != 0 && rows != source.rows;
	}
	int64_t step = source.step;
	if (rows_change) {
		if (!(source.type & VEZ_MAT_CONT_FLAG)) {
			std::puts(
			        "The matrix is not continuous, thus its number of rows can not be "
			        "changed");
			return header;
		}
		const int64_t total_size = total_width * source.rows;
		if (rows < 1 || rows > INT_MAX || total_size < rows) {
			std::printf("Bad new number of rows");
			return header;
		}
		if (total_size % rows != 0) {
			std::puts("The total number of matrix elements is not divisible by the new "
			          "number of rows");
			return header;
		}
		total_width = total_size / rows;
		step = total_width * VEZ_ELEM_SIZE1(source.type);
	} else {
		rows = source.rows;
	}
	if (total_width % new_cn != 0) {
		std::puts("The total width is not divisible by the new number of channels");
		return header;
	}
	header->rows = (int)rows;
	header->step = (int)step;
	header->cols = (int)(total_width / new_cn);
	header->type = (int)(((uint32_t)source.type & ~(uint32_t)VEZ_MAT_TYPE_MASK) |
	                     (uint32_t)VEZ_MAKETYPE(VEZ_MAT_DEPTH(source.type), new_cn));
	return header;
}

} // extern "C"
