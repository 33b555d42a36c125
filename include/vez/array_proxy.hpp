// Array proxies: the parameter types through which image functions take (vez::InputArray) and
// return (vez::OutputArray) their arrays. A proxy records what kind of container the caller passed
// and where it is; it lives for the duration of one call.
#pragma once

#include <climits>
#include <vector>

#include "vez/vez_mat.hpp"

namespace vez {

class _InputArray {
public:
	static constexpr int KIND_SHIFT = 16;
	static constexpr int FIXED_TYPE = INT_MIN; // 0x80000000
	static constexpr int FIXED_SIZE = 0x40000000;
	static constexpr int KIND_MASK = 0x3FFF0000;
	static constexpr int NONE = 0 << KIND_SHIFT;
	static constexpr int MAT = 1 << KIND_SHIFT;
	static constexpr int FIXED_MAT = 2 << KIND_SHIFT;
	static constexpr int STD_VECTOR = 3 << KIND_SHIFT;
	static constexpr int STD_VECTOR_VECTOR = 4 << KIND_SHIFT;
	static constexpr int STD_VECTOR_MAT = 5 << KIND_SHIFT;
	static constexpr int MAT_EXPR = 6 << KIND_SHIFT;
	static constexpr int OCL_MAT = 10 << KIND_SHIFT;

	_InputArray() : flags(NONE), obj(nullptr) {}
	_InputArray(const Mat &m) : flags(MAT), obj((void *)&m) {}
	_InputArray(const std::vector<Mat> &vec) : flags(STD_VECTOR_MAT), obj((void *)&vec) {}
	_InputArray(const double &val)
	        : flags(FIXED_TYPE + FIXED_SIZE + FIXED_MAT + VEZ_64FC1), obj((void *)&val),
	          sz(1, 1)
	{}
	// Vectors of plain elements (DataType types) and vectors of such vectors.
	template <typename _Tp>
	_InputArray(const std::vector<_Tp> &vec)
	        : flags(STD_VECTOR + DataType<_Tp>::type), obj((void *)&vec)
	{}
	template <typename _Tp>
	_InputArray(const std::vector<std::vector<_Tp>> &vec)
	        : flags(STD_VECTOR_VECTOR + DataType<_Tp>::type), obj((void *)&vec)
	{}

	virtual Mat getMat(int i = -1) const;
	virtual void getMatVector(std::vector<Mat> &mv) const;
	virtual int kind() const;
	virtual Size size(int i = -1) const;
	virtual size_t total(int i = -1) const;
	virtual int type(int i = -1) const;
	virtual int depth(int i = -1) const;
	virtual int channels(int i = -1) const;
	virtual bool empty() const;

	int flags;
	void *obj;
	Size sz;
};

class _OutputArray : public _InputArray {
public:
	_OutputArray() = default;
	_OutputArray(Mat &m) : _InputArray(m) {}
	_OutputArray(std::vector<Mat> &vec) : _InputArray(vec) {}
	// A proxy of a const container cannot change its size (nor, for a matrix, its type).
	_OutputArray(const Mat &m) : _InputArray(m) { flags |= FIXED_SIZE | FIXED_TYPE; }
	_OutputArray(const std::vector<Mat> &vec) : _InputArray(vec) { flags |= FIXED_SIZE; }
	template <typename _Tp>
	_OutputArray(std::vector<_Tp> &vec) : _InputArray(vec)
	{}
	template <typename _Tp>
	_OutputArray(std::vector<std::vector<_Tp>> &vec) : _InputArray(vec)
	{}

	virtual bool fixedSize() const;
	virtual bool fixedType() const;
	virtual bool isAllocationNeeded() const;
	virtual Mat &getMatRef(int i = -1) const;
	virtual void create(Size sz, int type, int i = -1, bool acceptTransposed = false,
	                    int fixedDepthMask = 0) const;
	virtual void create(int rows, int cols, int type, int i = -1, bool acceptTransposed = false,
	                    int fixedDepthMask = 0) const;
	virtual void create(int dims, const int *sizes, int type, int i = -1,
	                    bool acceptTransposed = false, int fixedDepthMask = 0) const;
	virtual void release() const;
	virtual void clear() const;

private:
	void createMat2D(int rows, int cols, int mtype, const char *sizeCheck,
	                 const char *signature) const;
	void createMatrix(Mat &m, int dims, const int *sizes, int mtype, bool acceptTransposed,
	                  int fixedDepthMask) const;
	void resizeMatVector(size_t len) const;
	void resizeElementVector(size_t len, int mtype, int i, int fixedDepthMask) const;
};

typedef InputArray InputArrayOfArrays;
typedef OutputArray OutputArrayOfArrays;
typedef OutputArray InputOutputArray;

// The library's one empty output proxy (kind NONE), passed where no output or mask is wanted.
const _OutputArray &emptyOutputArray();

} // namespace vez
