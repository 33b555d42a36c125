// Conversions between vez::Mat and the plain matrix header VezMat, and the header check of the
// plain-function entries.
#include <cstdio>
#include <cstring>

#include "common_vez/core/vez_internal.h"

namespace vez {

namespace {

bool hasMatSignature(const VezMat *m)
{
	// The unsigned subtraction checks both bounds at once: a type below the magic value wraps to a
	// huge number and fails, while the low 16 bits stay free for type and flags.
	return (unsigned)m->type - VEZ_MAT_MAGIC_VAL < 0x10000u;
}

} // namespace

bool isMatHeaderWithData(const VezArr *arr)
{
	const VezMat *m = static_cast<const VezMat *>(arr);
	return m && hasMatSignature(m) && m->cols > 0 && m->rows > 0 && m->data;
}

Mat::Mat(const VezMat *m, bool copyData) : Mat()
{
	if (!m)
		return;
	if (copyData) {
		create(m->rows, m->cols, VEZ_MAT_TYPE(m->type));
		const size_t row_bytes = cols * elemSize();
		// One memcpy is valid only when neither side has gaps between rows.
		if (isContinuous() && (m->type & VEZ_MAT_CONT_FLAG)) {
			std::memcpy(data, m->data, row_bytes * rows);
			return;
		}
		for (int y = 0; y < rows; y++)
			std::memcpy(ptr(y), m->data + (size_t)m->step * y, row_bytes);
		return;
	}
	flags = MAGIC_VAL | (m->type & (VEZ_MAT_TYPE_MASK | CONTINUOUS_FLAG));
	dims = 2;
	rows = m->rows;
	cols = m->cols;
	datastart = data = m->data;
	const size_t esz = VEZ_ELEM_SIZE(flags);
	const size_t minstep = cols * esz;
	// A step of 0 means packed rows: 5 columns of 4 bytes give 20.
	const size_t row_step = m->step != 0 ? (size_t)m->step : minstep;
	step.p[0] = row_step;
	step.p[1] = esz;
	blockEnd = datastart + row_step * rows;
	// Leaves out the padding after the last row: 3 rows with step 32 and 20 used bytes end at 84,
	// while blockEnd is at 96.
	usedEnd = blockEnd - row_step + minstep;
}

Mat::operator VezMat() const
{
	VEZ_ASSERT(dims <= 2, "dims <= 2", "vez::Mat::operator VezMat() const");
	VezMat m = vezMat(rows, dims == 1 ? 1 : cols, type(), data);
	// Step and flags are taken from this Mat so that row gaps survive the conversion.
	m.step = (int)step.p[0];
	m.type = VEZ_MAT_MAGIC_VAL | (flags & (VEZ_MAT_TYPE_MASK | CONTINUOUS_FLAG));
	return m;
}

// Null quietly gives an empty Mat; an unknown header prints first. Neither aborts, so callers must
// test for empty.
Mat vezarrToMat(const VezArr *arr, bool copyData, bool, int)
{
	if (!arr)
		return Mat();
	if (isMatHeaderWithData(arr))
		return Mat(static_cast<const VezMat *>(arr), copyData);
	std::puts("VEZ_StsBadArg:Unknown array type");
	std::puts("please add code about other arry types in Mat vezarrToMat");
	return Mat();
}

} // namespace vez

// Returns arr itself, never header. Null data only prints a message, and the matrix is still
// returned.
extern "C" VezMat *vezGetMatHeader(const VezArr *arr, VezMat *header, int *coi, int)
{
	if (coi)
		*coi = 0;
	if (!header)
		std::puts("VEZ_StsNullPtr :NULL array pointer is passed");
	if (!arr) {
		if (header)
			std::puts("VEZ_StsNullPtr :NULL array pointer is passed");
		std::puts(
		        " VEZ_StsBadFlag :Unrecognized or unsupported array type,please add code");
		return nullptr;
	}
	VezMat *m = static_cast<VezMat *>(const_cast<VezArr *>(arr));
	if ((m->type & VEZ_MAGIC_MASK) != VEZ_MAT_MAGIC_VAL || m->cols <= 0 || m->rows <= 0) {
		std::puts(
		        " VEZ_StsBadFlag :Unrecognized or unsupported array type,please add code");
		return nullptr;
	}
	if (!m->data)
		std::puts("VEZ_StsNullPtr :The matrix has NULL data pointer");
	return m;
}
