// A point-sequence header over the elements of a one-row or one-column point matrix, so the
// geometry functions that walk sequences take point matrices too.
#include <cstdio>
#include <cstdlib>

#include "vez/imgproc_c.h"
#include "vez/mat_c.h"

namespace {

// Checks that a matrix can be read as a flat run of two-channel int or float points, then builds a
// sequence header over its data. A failed check prints its reason and ends the process, so callers
// get no error value to test.
[[noreturn]] void stop_point_seq(int line, const char *reason)
{
	std::printf("%s:%d %s\n", __FILE__, line, reason);
	std::fflush(stdout);
	std::exit(-1);
}

bool isMatrixWithData(const VezArr *arr)
{
	const VezMat *m = static_cast<const VezMat *>(arr);
	return m && (m->type & VEZ_MAGIC_MASK) == VEZ_MAT_MAGIC_VAL && m->cols > 0 && m->rows > 0 &&
	       m->data;
}

} // namespace

extern "C" VezSeq *vezMatToPointSeq(int seqKind, VezArr *arr, VezContour *header,
                                    VezSeqBlock *block)
{
	if (!isMatrixWithData(arr))
		stop_point_seq(__LINE__, "Input array is not a valid matrix");
	VezMat *mat = (VezMat *)arr;
	VezMat reshaped;
	// A one-channel matrix with two columns holds x and y side by side: 5x2 ints become 5x1
	// two-channel points, which pass the type and shape tests below.
	if (VEZ_MAT_CN(mat->type) == 1 && mat->cols == 2)
		mat = vezReshape(mat, &reshaped, 2, 0);
	const int type = VEZ_MAT_TYPE(mat->type);
	if (type != VEZ_32SC2 && type != VEZ_32FC2)
		stop_point_seq(__LINE__,
		               "The matrix can not be converted to point sequence because of "
		               "inappropriate element type");
	if ((mat->rows != 1 && mat->cols != 1) || (mat->type & VEZ_MAT_CONT_FLAG) == 0)
		stop_point_seq(__LINE__,
		               "The matrix converted to point sequence must be 1-dimensional and "
		               "continuous");
	// One dimension is 1, so rows * cols is the point count. The header and block belong to the
	// caller and must outlive the returned pointer.
	vezMakeSeqHeaderForArray(type | (seqKind & 0x7000), (int)sizeof(VezContour),
	                         VEZ_ELEM_SIZE(type), mat->data, mat->rows * mat->cols,
	                         &header->seq, block);
	return &header->seq;
}
