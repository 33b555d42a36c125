// Plain matrix headers and their counted data blocks: creation, initialisation, cloning, release
// and the queries of the plain-function entries.
#include <climits>
#include <cstdint>
#include <cstdio>

#include "common_vez/core/vez_internal.h"
#include "vez/copy_c.h"
#include "vez/mat_c.h"

namespace {

// The data of a counted block start this far into it: the counter, then padding to 16 bytes.
constexpr uintptr_t kDataOffsetRound = 19;
// Bytes a counted block holds beyond step x rows.
constexpr int64_t kDataBlockExtra = 20;

const VezMat *asMat(const VezArr *arr)
{
	return static_cast<const VezMat *>(arr);
}

uint32_t magicOf(const VezArr *arr)
{
	return (uint32_t)asMat(arr)->type & VEZ_MAGIC_MASK;
}

// The subtraction is unsigned, so a type below the signature wraps to a huge value and one
// comparison checks both ends of the range. The low 16 bits stay free for the element type and
// flags.
bool hasMatSignature(const VezArr *arr)
{
	return (uint32_t)asMat(arr)->type - VEZ_MAT_MAGIC_VAL < 0x10000u;
}

// A matrix header with sizes of at least 0 (empty allowed) or at least 1.
bool isMatHeaderZ(const VezArr *arr)
{
	return arr && hasMatSignature(arr) && asMat(arr)->rows >= 0 && asMat(arr)->cols >= 0;
}

bool isMatHeader(const VezArr *arr)
{
	return arr && hasMatSignature(arr) && asMat(arr)->rows > 0 && asMat(arr)->cols > 0;
}

bool isMatNdHeader(const VezArr *arr)
{
	return arr && magicOf(arr) == VEZ_MATND_MAGIC_VAL;
}

// Recognised by the size field alone, which must equal the header size exactly; dimensions and
// data are not looked at.
bool isImageHeader(const VezArr *arr)
{
	return arr && static_cast<const VezImage *>(arr)->size == VEZ_IMAGE_HEADER_SIZE;
}

// Computed in 64 bits so that callers can compare the result with INT_MAX before narrowing it to
// the int step field.
int64_t minStep(int cols, int type)
{
	return (int64_t)cols * VEZ_ELEM_SIZE(type);
}

// Continuous when the rows follow each other, never when the block passes 2^31 - 1 bytes.
void applyContinuity(VezMat *mat, bool continuous)
{
	if (continuous && (int64_t)mat->step * mat->rows <= INT_MAX)
		mat->type |= VEZ_MAT_CONT_FLAG;
	else
		mat->type &= ~VEZ_MAT_CONT_FLAG;
}

// Step 0 and VEZ_AUTOSTEP ask for the minimal step.
void setStep(VezMat *mat, int step)
{
	// Reads cols and type, and the continuity test below reads rows, so all three must be set
	// before this is called.
	const int min_step = (int)minStep(mat->cols, mat->type);
	if (step == 0 || step == VEZ_AUTOSTEP)
		step = min_step;
	mat->step = step;
	// A single row has no gap after it to matter, so it counts as continuous whatever its step.
	applyContinuity(mat, mat->rows == 1 || step == min_step);
}

// Only prints, so each caller must still return by itself. The first part has no newline and both
// parts share one line.
void unsupported(const char *function_line)
{
	std::printf("unrecognized or unsupported array type");
	std::puts(function_line);
}

// Drops the header's reference to its data; the last reference frees the block.
void dropData(VezMat *mat)
{
	if (!mat->data)
		return;
	mat->data = nullptr;
	// The counter sits at the very start of the block, so its address is the one to free. Data
	// attached by a caller have a null refcount: the header just forgets them.
	if (mat->refcount && --*mat->refcount == 0)
		vezFree(mat->refcount);
	mat->refcount = nullptr;
}

// The element type code of an image header, or -1 for a depth or channel count the library does
// not know.
int imageElemType(const VezImage *img)
{
	const uint32_t depth = (uint32_t)img->depth;
	switch (depth) {
	case 8:
	case 16:
	case 32:
	case 64:
	case VEZ_DEPTH_SIGN | 8:
	case VEZ_DEPTH_SIGN | 16:
	case VEZ_DEPTH_SIGN | 32:
		break;
	default:
		return -1;
	}
	if (img->channels < 1 || img->channels > VEZ_CN_MAX)
		return -1;
	// Each depth selects one hex digit of the constant, and the signed depths start 20 bits
	// higher. Depth 16 gives 0x10 >> 2 = 4, and the digit at bit 4 is 2; with three channels the
	// result is (2 << VEZ_CN_SHIFT) + 2.
	const int shift = (int)((depth & 0xF0) >> 2) + ((depth & VEZ_DEPTH_SIGN) ? 20 : 0);
	const int code = (int)((0x43160520u >> shift) & 7);
	return ((img->channels - 1) << VEZ_CN_SHIFT) + code;
}

} // namespace

extern "C" {

VezMat *vezCreateMatHeader(int rows, int cols, int type)
{
	type = VEZ_MAT_TYPE(type);
	if (rows < 0 || cols <= 0)
		std::printf("Non-positive width or height");
	const int64_t min_step = minStep(cols, type);
	if (min_step <= 0)
		std::printf("Invalid matrix type");
	// A row the step field cannot hold cannot be described at all.
	if (min_step > INT_MAX) {
		std::printf("Invalid matrix type");
		return nullptr;
	}
	VezMat *mat = static_cast<VezMat *>(vezAlloc(sizeof(VezMat)));
	if (!mat) {
		std::printf("VEZ_StsNoMem:Failed to allocate %zu bytes\n", sizeof(VezMat));
		return nullptr;
	}
	mat->type = (int)(VEZ_MAT_MAGIC_VAL | VEZ_MAT_CONT_FLAG | (uint32_t)type);
	mat->step = (int)min_step;
	mat->rows = rows;
	mat->cols = cols;
	mat->data = nullptr;
	mat->refcount = nullptr;
	mat->hdr_refcount = 1;
	// Rows are packed at the minimal step, so this clears the flag set above only when the block
	// would pass INT_MAX bytes.
	applyContinuity(mat, true);
	return mat;
}

VezMat *vezInitMatHeader(VezMat *mat, int rows, int cols, int type, void *data, int step)
{
	if (!mat) {
		std::puts(" VEZ_StsNullPtr");
		return nullptr;
	}
	if (rows < 0 || cols <= 0)
		std::puts("Non-positive cols or rows");
	type = VEZ_MAT_TYPE(type);
	// Checked before the first write, so a refused call leaves the header as it was, and setStep
	// can narrow the minimal step without loss.
	if (minStep(cols, type) > INT_MAX) {
		std::printf("Invalid matrix type");
		return nullptr;
	}
	mat->type = (int)(VEZ_MAT_MAGIC_VAL | (uint32_t)type);
	mat->rows = rows;
	mat->cols = cols;
	mat->data = static_cast<unsigned char *>(data);
	mat->refcount = nullptr;
	mat->hdr_refcount = 0;
	setStep(mat, step);
	return mat;
}

// A header can come back with null data, either because rows is 0 or because the block could not
// be allocated; callers must test data as well as the pointer.
VezMat *vezCreateMat(int rows, int cols, int type)
{
	VezMat *mat = vezCreateMatHeader(rows, cols, type);
	if (mat)
		vezCreateData(mat);
	return mat;
}

VezMat *vezCloneMat(const VezMat *src)
{
	if (!isMatHeader(src)) {
		std::printf("Bad VezMat header");
		return nullptr;
	}
	// The clone gets the minimal step, so padding between the source rows is not carried over. A
	// source without data yields a header without data.
	VezMat *dst = vezCreateMatHeader(src->rows, src->cols, VEZ_MAT_TYPE(src->type));
	if (dst && src->data) {
		vezCreateData(dst);
		if (dst->data)
			vezCopy(src, dst, nullptr);
	}
	return dst;
}

void vezReleaseMat(VezMat **pmat)
{
	if (!pmat) {
		std::puts("VEZ_StsNullPtr");
		return;
	}
	VezMat *mat = *pmat;
	if (!mat)
		return;
	*pmat = nullptr;
	// A header of no rows passes the outer test but skips dropData: vezCreateData allocates
	// nothing for it, so it holds no counted reference.
	if (isMatHeaderZ(mat) || isMatNdHeader(mat)) {
		if (isMatHeader(mat) || isMatNdHeader(mat))
			dropData(mat);
	} else {
		std::puts("!VEZ_IS_MAT_HDR_Z(arr) && !VEZ_IS_MATND_HDR(arr)");
	}
	vezFree(mat);
}

void vezCreateData(VezArr *arr)
{
	if (!isMatHeaderZ(arr)) {
		unsupported("add code in vezCreateData");
		return;
	}
	VezMat *mat = static_cast<VezMat *>(arr);
	if (mat->rows == 0 || mat->cols == 0)
		return;
	if (mat->data) {
		std::puts("Data is already allocated");
		// The header gives up its old block instead of leaking the reference.
		dropData(mat);
	}
	const int64_t step = mat->step != 0 ? mat->step : minStep(mat->cols, mat->type);
	// The product is taken in 64 bits so the limit below sees the true size: 3 rows of step 100
	// ask for 320 bytes.
	const int64_t bytes = step * mat->rows + kDataBlockExtra;
	if (step < 0 || bytes > (int64_t)UINT32_MAX) {
		std::puts("Too big buffer is allocated");
		return;
	}
	void *block = vezAlloc((size_t)bytes);
	if (!block) {
		std::printf("VEZ_StsNoMem:Failed to allocate %lld bytes\n", (long long)bytes);
		return;
	}
	mat->refcount = static_cast<int *>(block);
	*mat->refcount = 1;
	// Rounds up to 16 bytes while leaving room for the counter. A block at a multiple of 16 has
	// its data 16 bytes in; one 8 past a multiple has them 8 bytes in. With a 4-byte int the
	// offset is 4 to 19, which the 20 extra bytes cover.
	mat->data = reinterpret_cast<unsigned char *>(
	        (reinterpret_cast<uintptr_t>(block) + kDataOffsetRound) & ~(uintptr_t)15);
}

void vezReleaseData(VezArr *arr)
{
	if (!isMatHeader(arr) && !isMatNdHeader(arr)) {
		unsupported("add code in vezReleaseData");
		return;
	}
	dropData(static_cast<VezMat *>(arr));
}

void vezSetData(VezArr *arr, void *data, int step)
{
	if (isMatNdHeader(arr))
		vezReleaseData(arr);
	if (!isMatHeader(arr)) {
		unsupported("add code in vezSetData");
		return;
	}
	VezMat *mat = static_cast<VezMat *>(arr);
	// Must come before the new pointer is stored: it gives up the old block and clears refcount,
	// so a later release does not free the caller's buffer.
	vezReleaseData(mat);
	mat->data = static_cast<unsigned char *>(data);
	setStep(mat, step);
}

void vezGetRawData(const VezArr *arr, unsigned char **data, int *step, VezSize *size)
{
	// On refusal the outputs are not written, so they keep whatever the caller had in them.
	if (!isMatHeader(arr) || !asMat(arr)->data) {
		unsupported("add code in vezGetRawData");
		return;
	}
	const VezMat *mat = asMat(arr);
	if (data)
		*data = mat->data;
	if (step)
		*step = mat->step;
	if (size) {
		size->width = mat->cols;
		size->height = mat->rows;
	}
}

int vezGetElemType(const VezArr *arr)
{
	if (isMatHeader(arr) || (arr && (magicOf(arr) == VEZ_MATND_MAGIC_VAL ||
	                                 magicOf(arr) == VEZ_SPARSE_MAT_MAGIC_VAL)))
		return VEZ_MAT_TYPE(asMat(arr)->type);
	// An image must have data to be answered, unlike the matrix kinds above. An unknown depth or
	// channel count falls through to the message and -1.
	if (isImageHeader(arr) && static_cast<const VezImage *>(arr)->data) {
		const int type = imageElemType(static_cast<const VezImage *>(arr));
		if (type >= 0)
			return type;
	}
	std::printf("unrecognized or unsupported array type");
	return -1;
}

int vezGetDims(const VezArr *arr, int *sizes)
{
	// Needs no data, unlike vezGetDimSize, which refuses a header without them.
	if (!isMatHeader(arr)) {
		unsupported("add code in vezGetDims");
		return -1;
	}
	if (sizes) {
		sizes[0] = asMat(arr)->rows;
		sizes[1] = asMat(arr)->cols;
	}
	return 2;
}

int vezGetDimSize(const VezArr *arr, int index)
{
	if (!isMatHeader(arr) || !asMat(arr)->data) {
		unsupported("add code in vezGetDimSize");
		return -1;
	}
	switch (index) {
	case 0:
		return asMat(arr)->rows;
	case 1:
		return asMat(arr)->cols;
	default:
		std::puts("bad dimension index");
		return -1;
	}
}

VezSize vezGetSize(const VezArr *arr)
{
	VezSize size = {0, 0};
	if (isMatHeaderZ(arr)) {
		size.width = asMat(arr)->cols;
		size.height = asMat(arr)->rows;
	} else if (isImageHeader(arr)) {
		const VezImage *img = static_cast<const VezImage *>(arr);
		// A region of interest, when set, replaces the full image size.
		size.width = img->roi ? img->roi->width : img->width;
		size.height = img->roi ? img->roi->height : img->height;
	} else {
		std::puts("Array should be VezMat ");
	}
	return size;
}

} // extern "C"
