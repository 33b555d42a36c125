// Output proxies: creating, resizing and releasing the container behind each kind.
#include <cstdint>
#include <cstdio>

#include "common_vez/core/proxy_vectors.h"
#include "common_vez/core/vez_internal.h"
#include "vez/array_proxy.hpp"

namespace vez {

using proxy::innerVector;
using proxy::outerLength;
using proxy::printUnknownKind;
using proxy::vectorView;
using proxy::visitElementType;

namespace {
constexpr const char *kCreateSignature =
        "virtual void vez::_OutputArray::create(int, const int*, int, int, bool, int) const";
}

// The two fixed flags are independent bits of flags: the create paths below check the current size
// or type against the request only when the matching bit is set.
bool _OutputArray::fixedSize() const
{
	return (flags & FIXED_SIZE) != 0;
}

bool _OutputArray::fixedType() const
{
	return (flags & FIXED_TYPE) != 0;
}

bool _OutputArray::isAllocationNeeded() const
{
	return kind() != NONE;
}

// A negative i means the proxied matrix itself, a non-negative one an element of a vector of
// matrices; each form asserts its own kind, since the cast of obj relies on it.
Mat &_OutputArray::getMatRef(int i) const
{
	constexpr const char *kSignature =
	        "virtual vez::Mat& vez::_OutputArray::getMatRef(int) const";
	const int k = kind();
	if (i < 0) {
		VEZ_ASSERT(k == MAT, "k == MAT", kSignature);
		return *static_cast<Mat *>(obj);
	}
	VEZ_ASSERT(k == STD_VECTOR_MAT, "k == STD_VECTOR_MAT", kSignature);
	std::vector<Mat> &v = *static_cast<std::vector<Mat> *>(obj);
	VEZ_ASSERT(i < (int)v.size(), "i < (int)v.size()", kSignature);
	return v[i];
}

// Serves the plain two-dimensional requests of both short create overloads. The caller passes the
// text of its size check and its signature, so a failed assertion names the overload that was
// called.
void _OutputArray::createMat2D(int rows, int cols, int mtype, const char *sizeCheck,
                               const char *signature) const
{
	Mat &m = *static_cast<Mat *>(obj);
	VEZ_ASSERT(!fixedSize() || m.size() == Size(cols, rows), sizeCheck, signature);
	VEZ_ASSERT(!fixedType() || m.type() == mtype,
	           "!fixedType() || ((Mat*)obj)->type() == mtype", signature);
	// A matrix that already has this shape and type and holds data is left alone, so its contents
	// survive a repeated create.
	if (m.dims <= 2 && m.rows == rows && m.cols == cols && m.type() == VEZ_MAT_TYPE(mtype) &&
	    m.data)
		return;
	const int sizes[] = {rows, cols};
	m.create(2, sizes, VEZ_MAT_TYPE(mtype));
}

void _OutputArray::create(Size sz_, int mtype, int i, bool acceptTransposed,
                          int fixedDepthMask) const
{
	// The shortcut covers only a lone matrix with no transposition and no alternative depths; any
	// other request needs the general overload.
	if (kind() == MAT && i < 0 && !acceptTransposed && fixedDepthMask == 0) {
		createMat2D(sz_.height, sz_.width, mtype,
		            "!fixedSize() || ((Mat*)obj)->size.operator()() == _sz",
		            "virtual void vez::_OutputArray::create(vez::Size, int, int, bool, "
		            "int) const");
		return;
	}
	// Size is width first while the sizes array is rows first, so a Size(4, 3) becomes {3, 4}.
	const int sizes[] = {sz_.height, sz_.width};
	create(2, sizes, mtype, i, acceptTransposed, fixedDepthMask);
}

void _OutputArray::create(int rows, int cols, int mtype, int i, bool acceptTransposed,
                          int fixedDepthMask) const
{
	if (kind() == MAT && i < 0 && !acceptTransposed && fixedDepthMask == 0) {
		createMat2D(rows, cols, mtype,
		            "!fixedSize() || ((Mat*)obj)->size.operator()() == Size(cols, rows)",
		            "virtual void vez::_OutputArray::create(int, int, int, int, bool, int) "
		            "const");
		return;
	}
	const int sizes[] = {rows, cols};
	create(2, sizes, mtype, i, acceptTransposed, fixedDepthMask);
}

// Dispatches on the kind: a lone matrix and one indexed matrix of a vector go to createMatrix with
// the full shape, while the remaining vector cases reduce the shape to a length. An unsupported
// kind prints two lines and leaves obj untouched.
void _OutputArray::create(int dims, const int *sizes, int mtype, int i, bool acceptTransposed,
                          int fixedDepthMask) const
{
	const int k = kind();
	mtype = VEZ_MAT_TYPE(mtype);
	if (k == MAT) {
		VEZ_ASSERT(i < 0, "i < 0", kCreateSignature);
		createMatrix(*static_cast<Mat *>(obj), dims, sizes, mtype, acceptTransposed,
		             fixedDepthMask);
		return;
	}
	if (k == STD_VECTOR_MAT && i >= 0) {
		std::vector<Mat> &v = *static_cast<std::vector<Mat> *>(obj);
		VEZ_ASSERT(i < (int)v.size(), "i < (int)v.size()", kCreateSignature);
		createMatrix(v[i], dims, sizes, mtype, acceptTransposed, fixedDepthMask);
		return;
	}
	if (k != STD_VECTOR_MAT && k != STD_VECTOR && k != STD_VECTOR_VECTOR) {
		printUnknownKind("outputarray create error: unknown kind type",
		                 "add code in void _OutputArray::create");
		return;
	}

	// The vector kinds take one-row or one-column shapes: their length is the longer side.
	VEZ_ASSERT(dims == 2 &&
	                   (sizes[0] == 1 || sizes[1] == 1 || (int64_t)sizes[0] * sizes[1] == 0),
	           "dims == 2 && (sizes[0] == 1 || sizes[1] == 1 || sizes[0]*sizes[1] == 0)",
	           kCreateSignature);
	// For a 1x5 or 5x1 shape this gives 1 + 5 - 1 = 5. A zero side would make that formula wrong
	// (0x5 gives 4), so an empty shape is sent to length 0 first.
	const size_t len = (int64_t)sizes[0] * sizes[1] > 0 ? (size_t)sizes[0] + sizes[1] - 1 : 0;
	if (k == STD_VECTOR_MAT)
		resizeMatVector(len);
	else
		resizeElementVector(len, mtype, i, fixedDepthMask);
}

// Works in a fixed order: reuse of a transposed match, then the type check, which may replace
// mtype, then the size check, and last the allocation with the type that was settled.
void _OutputArray::createMatrix(Mat &m, int dims, const int *sizes, int mtype,
                                bool acceptTransposed, int fixedDepthMask) const
{
	if (acceptTransposed) {
		// A non-continuous matrix is not reused for a transposed request but released, which is
		// allowed only when neither its type nor its size is fixed.
		if (!m.isContinuous()) {
			VEZ_ASSERT(!fixedType() && !fixedSize(), "!fixedType() && !fixedSize()",
			           kCreateSignature);
			m.release();
		}
		// A request for 3x4 is met by an existing 4x3 matrix of the same type. This return comes
		// before the fixed-size check, so a fixed-size 4x3 matrix accepts it too.
		if (dims == 2 && m.dims == 2 && m.data && m.type() == mtype && m.rows == sizes[1] &&
		    m.cols == sizes[0])
			return;
	}
	if (fixedType()) {
		// With equal channel counts and the mask bit numbered by the low five bits of flags set,
		// the request takes the matrix's own type; otherwise the types must be equal.
		if (VEZ_MAT_CN(mtype) == m.channels() &&
		    ((fixedDepthMask >> (flags & 31)) & 1) != 0)
			mtype = m.type();
		else
			VEZ_ASSERT(VEZ_MAT_TYPE(mtype) == m.type(),
			           "((mtype) & ((1 << 3)*512 - 1)) == m.type()", kCreateSignature);
	}
	if (fixedSize()) {
		VEZ_ASSERT(m.dims == dims, "m.dims == dims", kCreateSignature);
		for (int j = 0; j < dims; j++)
			VEZ_ASSERT(m.size[j] == sizes[j], "m.size[j] == sizes[j]",
			           kCreateSignature);
	}
	m.create(dims, sizes, mtype);
}

// Changes only the number of matrices. Those already present keep their headers up to the new
// length, and a shrinking resize skips the loop below because len0 is then not less than len.
void _OutputArray::resizeMatVector(size_t len) const
{
	std::vector<Mat> &v = *static_cast<std::vector<Mat> *>(obj);
	const size_t len0 = v.size();
	VEZ_ASSERT(!fixedSize() || len == len0, "!fixedSize() || len == len0", kCreateSignature);
	v.resize(len);
	if (!fixedType())
		return;
	const int own_type = VEZ_MAT_TYPE(flags);
	for (size_t j = len0; j < len; j++) {
		if (v[j].type() == own_type)
			continue;
		VEZ_ASSERT(v[j].empty(), "v[j].empty()", kCreateSignature);
		// Only the type bits are replaced, so the new empty matrix reports the vector's fixed type
		// and keeps its other flag bits.
		v[j].flags = (v[j].flags & ~VEZ_MAT_TYPE_MASK) | own_type;
	}
}

// Resizes one std::vector of elements: obj itself for a plain vector, or the inner vector i of a
// nested one. A nested vector with negative i has its outer length changed instead, and mtype is
// not checked on that path.
void _OutputArray::resizeElementVector(size_t len, int mtype, int i, int fixedDepthMask) const
{
	const int type0 = VEZ_MAT_TYPE(flags);
	void *target = obj;
	if (kind() == STD_VECTOR_VECTOR) {
		const size_t outer = outerLength(type0, obj);
		if (i < 0) {
			VEZ_ASSERT(!fixedSize() || len == outer, "!fixedSize() || len == vv.size()",
			           kCreateSignature);
			visitElementType(type0, [&](auto tag) {
				using T = typename decltype(tag)::type;
				static_cast<std::vector<std::vector<T>> *>(obj)->resize(len);
			});
			return;
		}
		// An element type that visitElementType does not know gives an outer length of 0, so every
		// index fails here before innerVector is used.
		VEZ_ASSERT(i < (int)outer, "i < (int)vv.size()", kCreateSignature);
		target = innerVector(type0, obj, i);
	} else {
		VEZ_ASSERT(i < 0, "i < 0", kCreateSignature);
	}
	// The depth mask is tested only for type codes it can hold a bit for.
	const bool depth_allowed = type0 < 32 && ((fixedDepthMask >> type0) & 1) != 0;
	// The vector's element type cannot change, so a different mtype passes only with the same
	// channel count and a permitted depth, and the resize below still uses type0.
	VEZ_ASSERT(mtype == type0 || (VEZ_MAT_CN(mtype) == VEZ_MAT_CN(type0) && depth_allowed),
	           "mtype == type0 || (((((mtype) & ((512 - 1) << 3)) >> 3) + 1) == ((((type0) & "
	           "((512 - 1) << 3)) >> 3) + 1) && ((1 << type0) & fixedDepthMask) != 0)",
	           kCreateSignature);
	VEZ_ASSERT(!fixedSize() || len == vectorView(type0, target).count,
	           "!fixedSize() || len == ((std::vector<uchar>*)v)->size() / esz",
	           kCreateSignature);
	const bool resized = visitElementType(type0, [&](auto tag) {
		static_cast<std::vector<typename decltype(tag)::type> *>(target)->resize(len);
	});
	if (!resized)
		std::puts("Vectors with element size dims are not supported. Please, modify "
		          "OutputArray::create()");
}

// Frees only a lone matrix; other kinds get the two printed lines and keep their contents. The
// size assertion comes first and applies to every kind.
void _OutputArray::release() const
{
	VEZ_ASSERT(!fixedSize(), "!fixedSize()", "virtual void vez::_OutputArray::release() const");
	if (kind() == MAT) {
		static_cast<Mat *>(obj)->release();
		return;
	}
	printUnknownKind("outputarray release error: unknown kind type",
	                 "add code in void _OutputArray::release()");
}

// Empties a matrix without releasing its buffer: the first dimension becomes 0 and the end of the
// used data moves back to its start. Other kinds go through release(), which makes its own size
// assertion.
void _OutputArray::clear() const
{
	if (kind() != MAT) {
		release();
		return;
	}
	VEZ_ASSERT(!fixedSize(), "!fixedSize()", "virtual void vez::_OutputArray::clear() const");
	Mat &m = *static_cast<Mat *>(obj);
	m.size.p[0] = 0;
	m.usedEnd = m.data;
}

// Callers share one default-constructed proxy, built on the first call, so the reference stays
// valid until static destruction at program exit.
const _OutputArray &emptyOutputArray()
{
	static const _OutputArray empty;
	return empty;
}

} // namespace vez
