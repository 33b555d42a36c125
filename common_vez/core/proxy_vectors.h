// Internal helpers of the array proxies: the std::vector behind a vector proxy, reached through
// the proxy's element type code, and the two lines of an unsupported kind.
#pragma once

#include <cstdio>
#include <vector>

#include "vez/types.hpp"

namespace vez::proxy {

template <typename T>
struct ElementTag {
	using type = T;
};

// Calls f(ElementTag<T>) for the C++ element type of a vector proxy's type code; false when the
// proxy's type has no vector constructor.
template <typename F>
bool visitElementType(int type, F &&f)
{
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
	case DataType<Point2f>::type:
		f(ElementTag<Point2f>());
		return true;
	default:
		return false;
	}
}

// Data pointer and element count of the vector a proxy refers to (obj is a std::vector of the
// element type named by the proxy's type code).
struct VectorView {
	void *data = nullptr;
	size_t count = 0;
};

inline VectorView vectorView(int type, void *vec)
{
	VectorView view;
	visitElementType(type, [&](auto tag) {
		auto &v = *static_cast<std::vector<typename decltype(tag)::type> *>(vec);
		view.data = v.data();
		view.count = v.size();
	});
	return view;
}

inline size_t outerLength(int type, void *vv)
{
	size_t n = 0;
	visitElementType(type, [&](auto tag) {
		n = static_cast<std::vector<std::vector<typename decltype(tag)::type>> *>(vv)
		            ->size();
	});
	return n;
}

inline void *innerVector(int type, void *vv, int i)
{
	void *inner = nullptr;
	visitElementType(type, [&](auto tag) {
		inner = &(*static_cast<std::vector<std::vector<typename decltype(tag)::type>> *>(
		        vv))[i];
	});
	return inner;
}

inline void printUnknownKind(const char *what, const char *where)
{
	std::puts(what);
	std::puts(where);
}

} // namespace vez::proxy
