// Input proxies: the matrix, size and type of each kind of container.
#include <cstdio>

#include "common_vez/core/proxy_vectors.h"
#include "common_vez/core/vez_internal.h"
#include "vez/array_proxy.hpp"

namespace vez {

using proxy::innerVector;
using proxy::outerLength;
using proxy::printUnknownKind;
using proxy::vectorView;
using proxy::VectorView;

// The result keeps its shifted position within flags, so it is compared directly with MAT,
// STD_VECTOR and the other constants and must not be shifted down first.
int _InputArray::kind() const
{
	return flags & KIND_MASK;
}

// A matrix is asked for its own type; the other handled kinds carry their element type in flags
// beside the kind. The index is ignored, so all inner vectors of a nested vector report the same
// type.
int _InputArray::type(int) const
{
	const int k = kind();
	if (k == MAT)
		return static_cast<const Mat *>(obj)->type();
	if (k == FIXED_MAT || k == STD_VECTOR || k == STD_VECTOR_VECTOR || k == (12 << KIND_SHIFT))
		return VEZ_MAT_TYPE(flags);
	printUnknownKind("inputarray::type error: unknown kind type",
	                 "add code in int _InputArray::type(int i)");
	return 0;
}

// Goes through type(i), so a kind that type() does not handle prints its message and yields the
// depth of type 0.
int _InputArray::depth(int i) const
{
	return VEZ_MAT_DEPTH(type(i));
}

int _InputArray::channels(int i) const
{
	return VEZ_MAT_CN(type(i));
}

Size _InputArray::size(int i) const
{
	const int k = kind();
	// These kinds hold a single block, so only a negative index, meaning the whole container, is
	// accepted.
	if (k == MAT || k == STD_VECTOR)
		VEZ_ASSERT(i < 0, "i < 0", "virtual vez::Size vez::_InputArray::size(int) const");
	if (k == MAT)
		return static_cast<const Mat *>(obj)->size();
	// The stored type is needed to count the elements behind the untyped obj. Five elements give
	// width 5 and height 1, which matches the single row built by getMat().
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

// What i means depends on the kind: a matrix gives itself for a negative i and row i otherwise, a
// fixed matrix or flat vector accepts only a negative i, and a vector of matrices needs a valid
// index.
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
		return i < 0 ? m : m.row(i);
	}
	case FIXED_MAT:
		VEZ_ASSERT(i < 0, "i < 0", kSignature);
		// Mat takes rows before columns, the reverse of Size's width and height order.
		return Mat(sz.height, sz.width, t, obj);
	case STD_VECTOR: {
		VEZ_ASSERT(i < 0, "i < 0", kSignature);
		const VectorView v = vectorView(t, obj);
		// A vector becomes one row with its channels kept: five 3-channel elements give a 1 x 5
		// matrix of 3 channels. An empty vector gives a default Mat, so no header is built on its
		// data pointer.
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
		// A negative index does not stand for the whole vector here; it fails the check like one
		// past the end.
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
	// STD_VECTOR_MAT has already returned above, so this condition is false for whatever gets
	// here: OCL_MAT, which breaks out of the switch, and any kind without a case.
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
		const Mat &m = *static_cast<const Mat *>(obj);
		// One entry per index of the outermost dimension, whatever the number of dimensions.
		mv.resize(m.size[0]);
		for (int i = 0; i < m.size[0]; i++) {
			uchar *row = const_cast<uchar *>(m.ptr(i));
			// With more than two dimensions the first size and step are dropped and the rest
			// passed on, so a 4 x 5 x 6 matrix yields four 5 x 6 matrices that keep the source's
			// strides.
			if (m.dims == 2)
				mv[i] = Mat(1, m.cols, m.type(), row);
			else
				mv[i] = Mat(m.dims - 1, &m.size[1], m.type(), row, &m.step[1]);
		}
		return;
	}
	case FIXED_MAT: {
		// A fixed matrix has no padding between rows, so the row pitch is just the width times the
		// element size.
		const size_t row_bytes = sz.width * VEZ_ELEM_SIZE(t);
		mv.resize(sz.height);
		for (int i = 0; i < sz.height; i++)
			mv[i] = Mat(1, sz.width, t, static_cast<uchar *>(obj) + i * row_bytes);
		return;
	}
	case STD_VECTOR: {
		const VectorView v = vectorView(t, obj);
		// Unlike getMat(), which makes one row of the whole vector, this turns each element into
		// its own single-channel row: five 3-channel elements give five 1 x 3 matrices.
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

} // namespace vez
