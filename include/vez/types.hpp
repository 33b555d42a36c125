// Value types of the image library: sizes, points, rectangles, ranges, scalars, and the element
// type code helpers.
#pragma once

#include <climits>
#include <cstddef>

#include "vez/types_c.h"

namespace vez {

typedef unsigned char uchar;
typedef signed char schar;
typedef unsigned short ushort;

struct Size {
	int width = 0;
	int height = 0;

	Size() = default;
	Size(int w, int h) : width(w), height(h) {}
	bool operator==(const Size &) const = default;
};

template <typename T>
struct Rect_;

template <typename T>
struct Point_ {
	T x = 0;
	T y = 0;

	Point_() = default;
	Point_(T x_, T y_) : x(x_), y(y_) {}
	bool operator==(const Point_ &) const = default;
	bool inside(const Rect_<T> &r) const
	{
		return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height;
	}
};
typedef Point_<int> Point;
typedef Point_<float> Point2f;

template <typename T>
struct Rect_ {
	T x = 0;
	T y = 0;
	T width = 0;
	T height = 0;

	Rect_() = default;
	Rect_(T x_, T y_, T w, T h) : x(x_), y(y_), width(w), height(h) {}
	bool operator==(const Rect_ &) const = default;
};
typedef Rect_<int> Rect;

// Half-open index range [start, end). Range::all() is the special value that stands for the whole
// extent of a dimension.
struct Range {
	int start = 0;
	int end = 0;

	Range() = default;
	Range(int s, int e) : start(s), end(e) {}
	static Range all() { return Range(INT_MIN, INT_MAX); }
	bool operator==(const Range &) const = default;
};

// One value per channel, up to four channels.
struct Scalar {
	double val[4] = {0, 0, 0, 0};

	Scalar() = default;
	Scalar(double v0, double v1 = 0, double v2 = 0, double v3 = 0) : val{v0, v1, v2, v3} {}
	double operator[](int i) const { return val[i]; }
	double &operator[](int i) { return val[i]; }
};

// Element traits: the type code of a C++ element type and its spelling in the library's assertion
// texts.
template <typename T>
struct DataType;
#define VEZ_DATA_TYPE(T, depth_, cn_, spelling)                                                    \
	template <>                                                                                \
	struct DataType<T> {                                                                       \
		enum { depth = depth_, channels = cn_, type = VEZ_MAKETYPE(depth_, cn_) };         \
		static constexpr const char *name = spelling;                                      \
	}
VEZ_DATA_TYPE(uchar, VEZ_8U, 1, "unsigned char");
VEZ_DATA_TYPE(schar, VEZ_8S, 1, "signed char");
VEZ_DATA_TYPE(ushort, VEZ_16U, 1, "short unsigned int");
VEZ_DATA_TYPE(short, VEZ_16S, 1, "short int");
VEZ_DATA_TYPE(int, VEZ_32S, 1, "int");
VEZ_DATA_TYPE(float, VEZ_32F, 1, "float");
VEZ_DATA_TYPE(double, VEZ_64F, 1, "double");
VEZ_DATA_TYPE(Point, VEZ_32S, 2, "vez::Point_<int>");
VEZ_DATA_TYPE(Point2f, VEZ_32F, 2, "vez::Point_<float>");
#undef VEZ_DATA_TYPE

} // namespace vez
