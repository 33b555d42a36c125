// Array proxies: what each operation does for each kind of container.
#include <cstdint>
#include <cstdio>

#include "common_vez/core/vez_internal.h"
#include "vez/array_proxy.hpp"

namespace vez {

namespace {

// Lets functions take a Mat, a fixed matrix, a std::vector or a vector of either through one proxy
// that holds an untyped pointer and a flags word. The flags carry the container's kind, its
// element type code and the fixed-size and fixed-type bits, and the methods branch on the kind
// before casting the pointer. Since a vector can't be resized or measured through void *, the
// helpers first turn the type code back into a C++ type. Reading methods wrap the container's data
// in Mat headers; create() checks a requested shape and type against what is fixed, then allocates
// or resizes the caller's own container.
template <typename T>
struct ElementTag {
	using type = T;
};

// Calls f(ElementTag<T>) for the C++ element type of a vector proxy's type code; false when the
// proxy's type has no vector constructor.
template <typename F>
bool visitElementType(int type, F &&f)
{
	// f is instantiated for each listed type but called at most once, for the matching code. An
	// unlisted code leaves f uncalled, so whatever f writes must already hold its fallback value.
	switch (type) {
	case DataType<uchar>::type:
		f(ElementTag<uchar>());
		return true;
	case DataType<schar>::type:
		f(ElementTag<schar>());
		return true;
	case DataType<ushort>::type:
		f(ElementTag<ushort>());
		return true;
	case DataType<short>::type:
		f(ElementTag<short>());
		return true;
	case DataType<int>::type:
		f(ElementTag<int>());
		return true;
	case DataType<float>::type:
		f(ElementTag<float>());
		return true;
	case DataType<double>::type:
		f(ElementTag<double>());
		return true;
	case DataType<Point>::type:
		f(ElementTag<Point>());
		return true;
	default:
		return false;
	}
}

// Data pointer and element count of the vector a proxy refers to (obj is a std::vector of the
// element type named by the proxy's type code).
struct VectorView {
	// Points into the vector's own storage, so it goes stale as soon as the vector reallocates.
	void *data = nullptr;
	// Counts elements, not bytes: three two-channel points count as 3.
	size_t count = 0;
};

VectorView vectorView(int type, void *vec)
{
	VectorView view;
	visitElementType(type, [&](auto tag) {
		// The cast is unchecked: the type code must name the vector's real element type, or this
		// reads the vector as something it isn't.
		auto &v = *static_cast<std::vector<typename decltype(tag)::type> *>(vec);
		view.data = v.data();
		view.count = v.size();
	});
	return view;
}

size_t outerLength(int type, void *vv)
{
	// Stays 0 for an unlisted type code, so the callers' test of an index against this length
	// fails rather than letting them reach an element.
	size_t n = 0;
	visitElementType(type, [&](auto tag) {
		n = static_cast<std::vector<std::vector<typename decltype(tag)::type>> *>(vv)
		            ->size();
	});
	return n;
}

// Does no range check; callers compare i with outerLength() or loop up to it first. The result is
// untyped and has to be used with the same type code, as vectorView() does. It is null for an
// unlisted code.
void *innerVector(int type, void *vv, int i)
{
	void *inner = nullptr;
	visitElementType(type, [&](auto tag) {
		inner = &(*static_cast<std::vector<std::vector<typename decltype(tag)::type>> *>(
		        vv))[i];
	});
	return inner;
}

// Only prints: the caller carries on and returns a neutral value such as 0, false or an empty
// Size, so a caller further up can't tell an unsupported kind from a real result of that value.
void printUnknownKind(const char *what, const char *where)
{
	std::puts(what);
	std::puts(where);
}

} // namespace

int _InputArray::kind() const
{
	// The kind stays in its shifted position, which is why it is compared with constants that are
	// shifted too, never with a bare number.
	return flags & KIND_MASK;
}

int _InputArray::type(int) const
{
	const int k = kind();
	// A Mat is asked for its type directly, because it can be recreated with another type while
	// the proxy exists. The kinds below take theirs from the proxy's flags.
	if (k == MAT)
		return static_cast<const Mat *>(obj)->type();
	if (k == FIXED_MAT || k == STD_VECTOR || k == STD_VECTOR_VECTOR || k == (12 << KIND_SHIFT))
		return VEZ_MAT_TYPE(flags);
	printUnknownKind("inputarray::type error: unknown kind type",
	                 "add code in int _InputArray::type(int i)");
	return 0;
}

int _InputArray::depth(int i) const
{
	return VEZ_MAT_DEPTH(type(i));
}

int _InputArray::channels(int i) const
{
	// The channel count is stored less one, above the three depth bits: type code 21 gives (21 >>
	// 3) + 1 = 3 channels.
	return VEZ_MAT_CN(type(i));
}

Size _InputArray::size(int i) const
{
	const int k = kind();
	if (k == MAT || k == STD_VECTOR)
		VEZ_ASSERT(i < 0, "i < 0", "virtual vez::Size vez::_InputArray::size(int) const");
	if (k == MAT)
		return static_cast<const Mat *>(obj)->size();
	// A vector counts as a single row, so seven elements give width 7 and height 1, the same shape
	// getMat() builds.
	if (k == STD_VECTOR)
		return Size((int)vectorView(VEZ_MAT_TYPE(flags), obj).count, 1);
	printUnknownKind("inputarray::size error: unknown kind type",
	                 "add code in Size _InputArray::size(int i)");
	return Size();
}

size_t _InputArray::total(int i) const
{
	if (kind() == MAT) {
		VEZ_ASSERT(i < 0, "i < 0", "virtual size_t vez::_InputArray::total(int) const");
		return static_cast<const Mat *>(obj)->total();
	}
	printUnknownKind("inputarray::total error: unknown kind type",
	                 "add code in _InputArray::total(int i)");
	return 0;
}

bool _InputArray::empty() const
{
	if (kind() == MAT)
		return static_cast<const Mat *>(obj)->empty();
	printUnknownKind("inputarray::empty error: unknown kind type",
	                 "add code in int _InputArray::empty()");
	return false;
}

Mat _InputArray::getMat(int i) const
{
	constexpr const char *kSignature = "virtual vez::Mat vez::_InputArray::getMat(int) const";
	const int k = kind();
	const int t = VEZ_MAT_TYPE(flags);
	switch (k) {
	case NONE:
		return Mat();
	case MAT: {
		const Mat &m = *static_cast<const Mat *>(obj);
		// A negative index means the whole matrix, any other index one row of it.
		return i < 0 ? m : m.row(i);
	}
	case FIXED_MAT:
		VEZ_ASSERT(i < 0, "i < 0", kSignature);
		return Mat(sz.height, sz.width, t, obj);
	case STD_VECTOR: {
		VEZ_ASSERT(i < 0, "i < 0", kSignature);
		const VectorView v = vectorView(t, obj);
		// An empty vector gives a default Mat, so no header is built with zero columns on a data
		// pointer that may be null. Otherwise the header is built on the vector's own data
		// pointer, and resizing the vector while the Mat is in use can leave it dangling.
		return v.count == 0 ? Mat() : Mat(1, (int)v.count, t, v.data);
	}
	case STD_VECTOR_VECTOR: {
		const int inner_type = type(i);
		VEZ_ASSERT(0 <= i && i < (int)outerLength(t, obj), "0 <= i && i < (int)vv.size()",
		           kSignature);
		const VectorView v = vectorView(t, innerVector(t, obj, i));
		if (v.count == 0)
			return Mat();
		const Size inner = size(i);
		return Mat(inner.height, inner.width, inner_type, v.data);
	}
	case STD_VECTOR_MAT: {
		const std::vector<Mat> &v = *static_cast<const std::vector<Mat> *>(obj);
		VEZ_ASSERT(0 <= i && i < (int)v.size(), "0 <= i && i < (int)v.size()", kSignature);
		return v[i];
	}
	case MAT_EXPR:
		std::puts("inputarray::getmat error: not support MatExpr");
		std::printf("add code in Mat _InputArray::getMat(int i)");
		return Mat();
	case OCL_MAT:
		std::printf("VEZ_StsNotImplemented:This method is not implemented for oclMat yet");
		std::printf("add code in Mat _InputArray::getMat(int i)");
		break;
	}
	// The vector-of-Mat case has already returned, so this condition is false whenever it is
	// reached: it reports the kinds that broke out of the switch or matched no case.
	VEZ_ASSERT(k == STD_VECTOR_MAT, "k == STD_VECTOR_MAT", kSignature);
	return Mat();
}

void _InputArray::getMatVector(std::vector<Mat> &mv) const
{
	const int k = kind();
	const int t = VEZ_MAT_TYPE(flags);
	switch (k) {
	case NONE:
		mv.clear();
		return;
	case MAT: {
		// Splits along the first dimension. A 2-D matrix gives one single-row Mat per row; one of
		// 4 x 5 x 6 gives four 5 x 6 Mats, which take their sizes and steps from index 1 on.
		const Mat &m = *static_cast<const Mat *>(obj);
		mv.resize(m.size[0]);
		for (int i = 0; i < m.size[0]; i++) {
			uchar *row = const_cast<uchar *>(m.ptr(i));
			if (m.dims == 2)
				mv[i] = Mat(1, m.cols, m.type(), row);
			else
				mv[i] = Mat(m.dims - 1, &m.size[1], m.type(), row, &m.step[1]);
		}
		return;
	}
	case FIXED_MAT: {
		// Rows of a fixed matrix lie back to back without padding. With four columns of 4-byte
		// elements a row takes 16 bytes, so row 2 starts at byte 32.
		const size_t row_bytes = sz.width * VEZ_ELEM_SIZE(t);
		mv.resize(sz.height);
		for (int i = 0; i < sz.height; i++)
			mv[i] = Mat(1, sz.width, t, static_cast<uchar *>(obj) + i * row_bytes);
		return;
	}
	case STD_VECTOR: {
		const VectorView v = vectorView(t, obj);
		// Each element becomes a row of its own with its channels spread out as columns: five
		// two-channel elements give five 1 x 2 single-channel Mats.
		const int channel_type = VEZ_MAKETYPE(VEZ_MAT_DEPTH(t), 1);
		mv.resize(v.count);
		for (size_t i = 0; i < v.count; i++)
			mv[i] = Mat(1, VEZ_MAT_CN(t), channel_type,
			            static_cast<uchar *>(v.data) + i * VEZ_ELEM_SIZE(t));
		return;
	}
	case STD_VECTOR_VECTOR: {
		const size_t n = outerLength(t, obj);
		mv.resize(n);
		for (size_t i = 0; i < n; i++) {
			const Size inner = size((int)i);
			mv[i] = Mat(inner.height, inner.width, t,
			            vectorView(t, innerVector(t, obj, (int)i)).data);
		}
		return;
	}
	case STD_VECTOR_MAT: {
		const std::vector<Mat> &v = *static_cast<const std::vector<Mat> *>(obj);
		mv.resize(v.size());
		for (size_t i = 0; i < v.size(); i++)
			mv[i] = v[i];
		return;
	}
	case MAT_EXPR:
		std::puts("inputarray::getmatvector error: not support MatExpr");
		std::printf("add code in Mat void _InputArray::getMatVector(vector<Mat>& mv)");
		return;
	case OCL_MAT:
		std::printf("VEZ_StsNotImplemented:This method is not implemented for oclMat yet");
		std::printf("add code in Mat void _InputArray::getMatVector(vector<Mat>& mv)");
		break;
	}
	VEZ_ASSERT(k == STD_VECTOR_MAT, "k == STD_VECTOR_MAT",
	           "virtual void vez::_InputArray::getMatVector(std::vector<vez::Mat>&) const");
}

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
	// create() on a proxy of kind NONE allocates nothing and prints an error, so this tells
	// beforehand whether there is an output to create.
	return kind() != NONE;
}

Mat &_OutputArray::getMatRef(int i) const
{
	constexpr const char *kSignature =
	        "virtual vez::Mat& vez::_OutputArray::getMatRef(int) const";
	const int k = kind();
	// A negative index asks for the proxied Mat itself, and any other for an entry of a vector of
	// Mats. The reference is to the caller's object, so changes made through it reach the caller.
	if (i < 0) {
		VEZ_ASSERT(k == MAT, "k == MAT", kSignature);
		return *static_cast<Mat *>(obj);
	}
	VEZ_ASSERT(k == STD_VECTOR_MAT, "k == STD_VECTOR_MAT", kSignature);
	std::vector<Mat> &v = *static_cast<std::vector<Mat> *>(obj);
	VEZ_ASSERT(i < (int)v.size(), "i < (int)v.size()", kSignature);
	return v[i];
}

// The short way for a plain Mat, shared by the two 2-D create() overloads. They pass in their own
// check text and signature so that a failed assertion names the overload that was called.
void _OutputArray::createMat2D(int rows, int cols, int mtype, const char *sizeCheck,
                               const char *signature) const
{
	Mat &m = *static_cast<Mat *>(obj);
	// Size takes the width first, hence cols before rows.
	VEZ_ASSERT(!fixedSize() || m.size() == Size(cols, rows), sizeCheck, signature);
	VEZ_ASSERT(!fixedType() || m.type() == mtype,
	           "!fixedType() || ((Mat*)obj)->type() == mtype", signature);
	// A matrix that already fits keeps its buffer and its contents. The data test matters because
	// a header can have the right shape and type with nothing allocated.
	if (m.dims <= 2 && m.rows == rows && m.cols == cols && m.type() == VEZ_MAT_TYPE(mtype) &&
	    m.data)
		return;
	const int sizes[] = {rows, cols};
	m.create(2, sizes, VEZ_MAT_TYPE(mtype));
}

void _OutputArray::create(Size sz_, int mtype, int i, bool acceptTransposed,
                          int fixedDepthMask) const
{
	// The short way knows nothing of indices, transposed results or depth masks, so a call using
	// any of these goes through the general overload.
	if (kind() == MAT && i < 0 && !acceptTransposed && fixedDepthMask == 0) {
		createMat2D(sz_.height, sz_.width, mtype,
		            "!fixedSize() || ((Mat*)obj)->size.operator()() == _sz",
		            "virtual void vez::_OutputArray::create(vez::Size, int, int, bool, "
		            "int) const");
		return;
	}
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

void _OutputArray::create(int dims, const int *sizes, int mtype, int i, bool acceptTransposed,
                          int fixedDepthMask) const
{
	constexpr const char *kSignature = "virtual void vez::_OutputArray::create(int, const "
	                                   "int*, int, int, bool, int) const";
	const int k = kind();
	// Strips all but the type bits, so that the equality tests below compare type codes alone.
	mtype = VEZ_MAT_TYPE(mtype);

	// For a vector of Mats an index of 0 or more creates that one entry, like a plain Mat. A
	// negative index is handled further down and resizes the vector itself.
	if (k == MAT || (k == STD_VECTOR_MAT && i >= 0)) {
		Mat *target;
		if (k == MAT) {
			VEZ_ASSERT(i < 0, "i < 0", kSignature);
			target = static_cast<Mat *>(obj);
		} else {
			std::vector<Mat> &v = *static_cast<std::vector<Mat> *>(obj);
			VEZ_ASSERT(i < (int)v.size(), "i < (int)v.size()", kSignature);
			target = &v[i];
		}
		Mat &m = *target;
		if (acceptTransposed) {
			// A matrix with gaps between its rows is dropped instead of reused, which is allowed
			// only if neither its type nor its size is fixed.
			if (!m.isContinuous()) {
				VEZ_ASSERT(!fixedType() && !fixedSize(),
				           "!fixedType() && !fixedSize()", kSignature);
				m.release();
			}
			// The swapped shape is good enough here: asked for 2 x 3, an existing 3 x 2 matrix of
			// the same type is left as it is. The caller must then be ready to find either
			// orientation.
			if (dims == 2 && m.dims == 2 && m.data && m.type() == mtype &&
			    m.rows == sizes[1] && m.cols == sizes[0])
				return;
		}
		if (fixedType()) {
			// With equal channel counts and the depth allowed by the mask, the matrix keeps its
			// own type and the requested one is given up, so callers should read the type back
			// after the call.
			if (VEZ_MAT_CN(mtype) == m.channels() &&
			    ((fixedDepthMask >> (flags & 31)) & 1) != 0)
				mtype = m.type();
			else
				VEZ_ASSERT(VEZ_MAT_TYPE(mtype) == m.type(),
				           "((mtype) & ((1 << 3)*512 - 1)) == m.type()",
				           kSignature);
		}
		if (fixedSize()) {
			VEZ_ASSERT(m.dims == dims, "m.dims == dims", kSignature);
			for (int j = 0; j < dims; j++)
				VEZ_ASSERT(m.size[j] == sizes[j], "m.size[j] == sizes[j]",
				           kSignature);
		}
		m.create(dims, sizes, mtype);
		return;
	}

	if (k != STD_VECTOR_MAT && k != STD_VECTOR && k != STD_VECTOR_VECTOR) {
		std::puts("outputarray create error: unknown kind type");
		std::puts("add code in void _OutputArray::create");
		return;
	}

	VEZ_ASSERT(dims == 2 &&
	                   (sizes[0] == 1 || sizes[1] == 1 || (int64_t)sizes[0] * sizes[1] == 0),
	           "dims == 2 && (sizes[0] == 1 || sizes[1] == 1 || sizes[0]*sizes[1] == 0)",
	           kSignature);
	// One side is 1 or the product is 0, so the sum less one is the length: 1 x 5 and 5 x 1 both
	// give 5, while 0 x 7 gives 0. The product is taken in 64 bits so that it can't overflow an
	// int.
	const size_t len = (int64_t)sizes[0] * sizes[1] > 0 ? (size_t)sizes[0] + sizes[1] - 1 : 0;

	if (k == STD_VECTOR_MAT) {
		std::vector<Mat> &v = *static_cast<std::vector<Mat> *>(obj);
		const size_t len0 = v.size();
		VEZ_ASSERT(!fixedSize() || len == len0, "!fixedSize() || len == len0", kSignature);
		v.resize(len);
		if (fixedType()) {
			const int own_type = VEZ_MAT_TYPE(flags);
			// Only entries added by the resize are visited: growing from 2 to 5 looks at 2, 3 and
			// 4, and shrinking at none. They are still empty, so writing the type into their flags
			// makes them report the fixed type before anything is allocated.
			for (size_t j = len0; j < len; j++) {
				if (v[j].type() == own_type)
					continue;
				VEZ_ASSERT(v[j].empty(), "v[j].empty()", kSignature);
				v[j].flags = (v[j].flags & ~VEZ_MAT_TYPE_MASK) | own_type;
			}
		}
		return;
	}

	const int type0 = VEZ_MAT_TYPE(flags);
	void *target = obj;
	if (k == STD_VECTOR_VECTOR) {
		const size_t outer = outerLength(type0, obj);
		// Without an index the outer vector is resized; the inner vectors that remain keep their
		// contents. With one, target becomes that inner vector and the code shared with plain
		// vectors resizes it.
		if (i < 0) {
			VEZ_ASSERT(!fixedSize() || len == outer, "!fixedSize() || len == vv.size()",
			           kSignature);
			visitElementType(type0, [&](auto tag) {
				static_cast<
				        std::vector<std::vector<typename decltype(tag)::type>> *>(
				        obj)
				        ->resize(len);
			});
			return;
		}
		VEZ_ASSERT(i < (int)outer, "i < (int)vv.size()", kSignature);
		target = innerVector(type0, obj, i);
	} else {
		VEZ_ASSERT(i < 0, "i < 0", kSignature);
	}
	// The depth mask is tested only for type codes it can hold a bit for.
	const bool depth_allowed = type0 < 32 && ((fixedDepthMask >> type0) & 1) != 0;
	// A vector can't change its element type, so the request must match it or differ only in a
	// depth the mask allows. In the second case the vector still keeps its own type.
	VEZ_ASSERT(mtype == type0 || (VEZ_MAT_CN(mtype) == VEZ_MAT_CN(type0) && depth_allowed),
	           "mtype == type0 || (((((mtype) & ((512 - 1) << 3)) >> 3) + 1) == ((((type0) & "
	           "((512 - 1) << 3)) >> 3) "
	           "+ 1) && ((1 << type0) & fixedDepthMask) != 0)",
	           kSignature);
	VEZ_ASSERT(!fixedSize() || len == vectorView(type0, target).count,
	           "!fixedSize() || len == ((std::vector<uchar>*)v)->size() / esz", kSignature);
	// Growing keeps the old elements and value-initialises the new ones, but it may move the
	// storage, so Mats or pointers taken from the vector earlier must be fetched again.
	const bool resized = visitElementType(type0, [&](auto tag) {
		static_cast<std::vector<typename decltype(tag)::type> *>(target)->resize(len);
	});
	if (!resized)
		std::puts("Vectors with element size dims are not supported. Please, modify "
		          "OutputArray::create()");
}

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

void _OutputArray::clear() const
{
	// The other kinds go to release(), which makes the fixed-size check itself.
	if (kind() != MAT) {
		release();
		return;
	}
	VEZ_ASSERT(!fixedSize(), "!fixedSize()", "virtual void vez::_OutputArray::clear() const");
	Mat &m = *static_cast<Mat *>(obj);
	// Empties the matrix by zeroing its first dimension and moving the used end back to the start.
	// Unlike release(), this leaves the data pointer in place.
	m.size.p[0] = 0;
	m.usedEnd = m.data;
}

const _OutputArray &emptyOutputArray()
{
	// Built on the first call, which C++ makes thread-safe, and shared by all callers; the
	// reference stays valid until the program ends.
	static const _OutputArray empty;
	return empty;
}

} // namespace vez
