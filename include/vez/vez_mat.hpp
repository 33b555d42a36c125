// vez::Mat, the reference-counted n-dimensional matrix of the image library: a header that
// describes an array of elements and a data block that several headers may share.
#pragma once

#include <cstddef>
#include <string>

#include "vez/refcount.hpp"
#include "vez/types.hpp"

namespace vez {

// Allocator interface a matrix may carry (copied from another matrix); the library defines no
// implementation. The destructor takes the two slots ahead of allocate and deallocate.
class DataAllocator {
public:
	virtual ~DataAllocator() = default;
	virtual void allocate(int dims, const int *sizes, int type, int *&refcount,
	                      uchar *&datastart, uchar *&data, size_t *step) = 0;
	virtual void deallocate(int *refcount, uchar *datastart, uchar *data) = 0;
};

class _InputArray;
class _OutputArray;
typedef const _InputArray &InputArray;
typedef const _OutputArray &OutputArray;

namespace detail {
// "<prefix><element type name>]": the signature text of a template member's assertion.
inline std::string templateSignature(const char *prefix, const char *type_name)
{
	return std::string(prefix) + type_name + "]";
}
} // namespace detail

class Mat {
public:
	enum {
		MAGIC_VAL = 0x42FF0000,
		AUTO_STEP = 0,
		CONTINUOUS_FLAG = VEZ_MAT_CONT_FLAG,
		SUBMATRIX_FLAG = VEZ_SUBMAT_FLAG,
		MAX_DIMS = 32,
	};

	Mat();
	Mat(int rows, int cols, int type);
	// Headers over caller memory: no counter, the memory is never freed by the matrix.
	Mat(int rows, int cols, int type, void *data, size_t step = AUTO_STEP);
	Mat(int ndims, const int *sizes, int type, void *data, const size_t *steps = nullptr);
	explicit Mat(const VezMat *m, bool copyData = false);
	Mat(const Mat &m);
	// Views sharing m's block (vez_views.cpp).
	Mat(const Mat &m, const Rect &roi);
	Mat(const Mat &m, const Range *ranges);
	Mat(const Mat &m, const Range &rowRange, const Range &colRange = Range::all());
	~Mat();

	Mat &operator=(const Mat &m);

	Mat row(int y) const { return Mat(*this, Range(y, y + 1), Range::all()); }
	Mat rowRange(int startrow, int endrow) const
	{
		return Mat(*this, Range(startrow, endrow), Range::all());
	}
	Mat diag(int d = 0) const;
	void locateROI(Size &wholeSize, Point &ofs) const;
	Mat &adjustROI(int dtop, int dbottom, int dleft, int dright);
	Mat reshape(int cn, int rows = 0) const;
	Mat reshape(int cn, int newndims, const int *newsz) const;

	void create(int rows, int cols, int type);
	void create(Size size, int type) { create(size.height, size.width, type); }
	void create(int ndims, const int *sizes, int type);
	void release();
	void deallocate();

	// The matrix as a growable stack of rows (vez_mat_rows.cpp): dimension 0 counts the rows,
	// usedEnd ends the rows in use and blockEnd the rows the block can hold.
	void reserve(size_t nelems);
	void resize(size_t nelems);
	// Rows that it adds are set to s.
	void resize(size_t nelems, const Scalar &s);
	void push_back_raw(const void *elem);
	void push_back(const Mat &elems);
	void pop_back(size_t nelems = 1);
	void copySize(const Mat &m);
	void updateContinuity();
	void finishHeader();

	operator VezMat() const;

	// Copies (vez_copy.cpp), conversion (vez_convert_mat.cpp) and filling (vez_fill.cpp).
	void copyTo(OutputArray dst) const;
	// Copies the elements whose mask byte is not 0 (one mask byte per element, or per channel).
	void copyTo(OutputArray dst, InputArray mask) const;
	// dst = this x alpha + beta in the depth of rtype (rtype < 0: dst's fixed type, else this
	// matrix's type), with this matrix's channel count.
	void convertTo(OutputArray dst, int rtype, double alpha, double beta) const;
	Mat &operator=(const Scalar &s);
	// Sets every element, or every element under a non-zero mask byte, to value. An empty mask
	// means no mask.
	Mat &setTo(InputArray value, InputArray mask);

	int type() const { return VEZ_MAT_TYPE(flags); }
	int depth() const { return VEZ_MAT_DEPTH(flags); }
	int channels() const { return VEZ_MAT_CN(flags); }
	size_t elemSize() const { return dims > 0 ? step.p[dims - 1] : 0; }
	size_t elemSize1() const { return VEZ_ELEM_SIZE1(flags); }
	bool isContinuous() const { return (flags & CONTINUOUS_FLAG) != 0; }
	bool isSubmatrix() const { return (flags & SUBMATRIX_FLAG) != 0; }
	size_t total() const;
	bool empty() const { return data == nullptr || total() == 0; }
	int vectorElemCount(int elemChannels, int depth = -1, bool requireContinuous = true) const;

	uchar *ptr(int y = 0);
	const uchar *ptr(int y = 0) const;
	template <typename _Tp>
	_Tp *ptr(int y = 0);
	template <typename _Tp>
	const _Tp *ptr(int y = 0) const;
	template <typename _Tp>
	_Tp &at(int i0, int i1);
	template <typename _Tp>
	const _Tp &at(int i0, int i1) const;

	struct MSize {
		explicit MSize(int *p_) : p(p_) {}
		MSize(const MSize &) = delete;
		MSize &operator=(const MSize &) = delete;
		Size operator()() const;
		const int &operator[](int i) const { return p[i]; }
		int &operator[](int i) { return p[i]; }
		bool operator==(const MSize &sz) const;
		int *p;
	};

	struct MStep {
		MStep() : p(buf) {}
		MStep(const MStep &) = delete;
		MStep &operator=(const MStep &) = delete;
		const size_t &operator[](int i) const { return p[i]; }
		size_t &operator[](int i) { return p[i]; }
		operator size_t() const;
		size_t *p;
		size_t buf[2] = {0, 0};
	};

	int flags;
	int dims;
	int rows;
	int cols;
	uchar *data;
	int *refcount;
	uchar *datastart;
	uchar *usedEnd;
	uchar *blockEnd;
	DataAllocator *allocator;
	MSize size;
	MStep step;

private:
	bool rowInRange(int y) const
	{
		return y == 0 || (data && dims >= 1 && (unsigned)y < (unsigned)size.p[0]);
	}
	template <typename _Tp>
	bool elementInRange(int i0, int i1) const;
};

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(Mat) == 56, "the matrix header is 56 bytes on the camera");
#endif

void swap(Mat &a, Mat &b);

// Header over a plain array: a VezMat with rows, cols and data gives a header over its data (or a
// copy with copyData); NULL gives the empty header; anything else prints two lines and gives the
// empty header. allowND and coiMode are not used.
Mat vezarrToMat(const VezArr *arr, bool copyData = false, bool allowND = true, int coiMode = 0);

#define VEZ_MAT_ROW_CHECK "y == 0 || (data && dims >= 1 && (unsigned)y < (unsigned)size.p[0])"

inline Size Mat::MSize::operator()() const
{
	VEZ_ASSERT(p[-1] <= 2, "p[-1] <= 2", "vez::Size vez::Mat::MSize::operator()() const");
	return Size(p[1], p[0]);
}

inline Mat::MStep::operator size_t() const
{
	VEZ_ASSERT(p == buf, "p == buf", "vez::Mat::MStep::operator size_t() const");
	return buf[0];
}

inline size_t Mat::total() const
{
	if (dims <= 2)
		return (size_t)rows * cols;
	size_t p = 1;
	for (int i = 0; i < dims; i++)
		p *= size[i];
	return p;
}

inline void Mat::create(int rows_, int cols_, int type_)
{
	type_ &= VEZ_MAT_TYPE_MASK;
	if (dims <= 2 && rows == rows_ && cols == cols_ && type() == type_ && data)
		return;
	const int sizes[] = {rows_, cols_};
	create(2, sizes, type_);
}

inline uchar *Mat::ptr(int y)
{
	VEZ_ASSERT(rowInRange(y), VEZ_MAT_ROW_CHECK, "uchar* vez::Mat::ptr(int)");
	return data + step.p[0] * y;
}

inline const uchar *Mat::ptr(int y) const
{
	VEZ_ASSERT(rowInRange(y), VEZ_MAT_ROW_CHECK, "const uchar* vez::Mat::ptr(int) const");
	return data + step.p[0] * y;
}

template <typename _Tp>
inline _Tp *Mat::ptr(int y)
{
	VEZ_ASSERT(rowInRange(y), VEZ_MAT_ROW_CHECK,
	           detail::templateSignature("_Tp* vez::Mat::ptr(int) [with _Tp = ",
	                                     DataType<_Tp>::name)
	                   .c_str());
	return reinterpret_cast<_Tp *>(data + step.p[0] * y);
}

template <typename _Tp>
inline const _Tp *Mat::ptr(int y) const
{
	VEZ_ASSERT(rowInRange(y), VEZ_MAT_ROW_CHECK,
	           detail::templateSignature("const _Tp* vez::Mat::ptr(int) const [with _Tp = ",
	                                     DataType<_Tp>::name)
	                   .c_str());
	return reinterpret_cast<const _Tp *>(data + step.p[0] * y);
}

#define VEZ_MAT_AT_CHECK                                                                           \
	"dims <= 2 && data && (unsigned)i0 < (unsigned)size.p[0] && "                              \
	"(unsigned)(i1*DataType<_Tp>::channels) < "                                                \
	"(unsigned)(size.p[1]*channels()) && ((((sizeof(size_t)<<28)|0x8442211) >> "               \
	"((DataType<_Tp>::depth) & "                                                               \
	"((1 << 3) - 1))*4) & 15) == elemSize1()"

// The channel size is taken from the element-size table, so the user depth counts 4 bytes on every
// build.
template <typename _Tp>
inline bool Mat::elementInRange(int i0, int i1) const
{
	return dims <= 2 && data && (unsigned)i0 < (unsigned)size.p[0] &&
	       (unsigned)(i1 * DataType<_Tp>::channels) < (unsigned)(size.p[1] * channels()) &&
	       (size_t)VEZ_ELEM_SIZE1(DataType<_Tp>::depth) == elemSize1();
}

template <typename _Tp>
inline _Tp &Mat::at(int i0, int i1)
{
	VEZ_ASSERT(elementInRange<_Tp>(i0, i1), VEZ_MAT_AT_CHECK,
	           detail::templateSignature("_Tp& vez::Mat::at(int, int) [with _Tp = ",
	                                     DataType<_Tp>::name)
	                   .c_str());
	return reinterpret_cast<_Tp *>(data + step.p[0] * i0)[i1];
}

template <typename _Tp>
inline const _Tp &Mat::at(int i0, int i1) const
{
	VEZ_ASSERT(elementInRange<_Tp>(i0, i1), VEZ_MAT_AT_CHECK,
	           detail::templateSignature("const _Tp& vez::Mat::at(int, int) const [with _Tp = ",
	                                     DataType<_Tp>::name)
	                   .c_str());
	return reinterpret_cast<const _Tp *>(data + step.p[0] * i0)[i1];
}

} // namespace vez
