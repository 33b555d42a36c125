// Transposition of two-dimensional matrices, by element size only: out of place in 4 x 4 blocks,
// or in place for a square matrix that is its own destination.
#include <cstring>

#include "common_vez/core/element_size_table.h"
#include "common_vez/core/vez_internal.h"
#include "vez/array_proxy.hpp"
#include "vez/copy.hpp"

namespace vez {

namespace {

typedef void (*TransposeFunc)(const uchar *src, size_t sstep, uchar *dst, size_t dstep, Size size);
typedef void (*TransposeInPlaceFunc)(uchar *data, size_t step, int n);

// Elements move as copies of a size known at compile time: the element's natural loads and
// stores, whatever the alignment of the rows.
template <size_t Esz>
void transposeKernel(const uchar *src, size_t sstep, uchar *dst, size_t dstep, Size size)
{
	const int m = size.width, n = size.height;
	// Destination (i, j) = source (j, i).
	auto move = [&](int i, int j) {
		std::memcpy(dst + dstep * i + (size_t)j * Esz, src + sstep * j + (size_t)i * Esz,
		            Esz);
	};
	// Four source rows at a time into one to four destination rows.
	auto rows = [&](int i, int count) {
		int j = 0;
		for (; j <= n - 4; j += 4)
			for (int k = 0; k < count; k++) {
				move(i + k, j);
				move(i + k, j + 1);
				move(i + k, j + 2);
				move(i + k, j + 3);
			}
		for (; j < n; j++)
			for (int k = 0; k < count; k++)
				move(i + k, j);
	};
	int i = 0;
	for (; i <= m - 4; i += 4)
		rows(i, 4);
	for (; i < m; i++)
		rows(i, 1);
}

template <size_t Esz>
void transposeInPlaceKernel(uchar *data, size_t step, int n)
{
	uchar held[Esz];
	for (int i = 0; i < n; i++)
		for (int j = i + 1; j < n; j++) {
			uchar *a = data + step * i + (size_t)j * Esz;
			uchar *b = data + step * j + (size_t)i * Esz;
			std::memcpy(held, a, Esz);
			std::memcpy(a, b, Esz);
			std::memcpy(b, held, Esz);
		}
}

constexpr auto transposeTable = elementSizeTable<TransposeFunc>(
        [](auto esz) -> TransposeFunc { return transposeKernel<esz()>; });
constexpr auto transposeInPlaceTable = elementSizeTable<TransposeInPlaceFunc>(
        [](auto esz) -> TransposeInPlaceFunc { return transposeInPlaceKernel<esz()>; });

} // namespace

void transpose(InputArray src_, OutputArray dst_)
{
	constexpr const char *kSignature = "void vez::transpose(vez::InputArray, vez::OutputArray)";
	const Mat src = src_.getMat();
	size_t esz = 0;
	if (src.dims >= 1) {
		esz = src.elemSize();
		VEZ_ASSERT(src.dims <= 2 && esz <= (size_t)32, "src.dims <= 2 && esz <= (size_t)32",
		           kSignature);
	}
	dst_.create(src.cols, src.rows, src.type());
	Mat dst = dst_.getMat();
	if (dst.rows != src.cols || dst.cols != src.rows) {
		// A proxy that keeps its own shape passes a single row or column through.
		VEZ_ASSERT(src.size() == dst.size() && (src.cols == 1 || src.rows == 1),
		           "src.size() == dst.size() && (src.cols == 1 || src.rows == 1)",
		           kSignature);
		src.copyTo(dst_);
		return;
	}
	// Nothing to move, and no kernel may run on the null block of an empty matrix.
	if (src.empty())
		return;
	if (dst.data == src.data) {
		const TransposeInPlaceFunc func = transposeInPlaceTable[esz];
		VEZ_ASSERT(func != nullptr, "func != 0", kSignature);
		func(dst.data, dst.step[0], src.cols);
		return;
	}
	const TransposeFunc func = transposeTable[esz];
	VEZ_ASSERT(func != nullptr, "func != 0", kSignature);
	func(src.data, src.step[0], dst.data, dst.step[0], Size(src.cols, src.rows));
}

} // namespace vez
