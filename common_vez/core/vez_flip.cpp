// Mirroring: vez::flip and the left-to-right mirror of a block's rows.
#include <cstddef>

#include "common_vez/core/flip_rows.h"
#include "common_vez/core/vez2.h"
#include "common_vez/core/vez_internal.h"
#include "vez/array_proxy.hpp"
#include "vez/copy.hpp"

namespace vez {

namespace {

// Rows y and rows - 1 - y exchanged across: both source rows are read before either destination
// row is written, so source and destination may be one buffer. The middle row of an odd height
// is copied onto itself.
void flipRowsTopToBottom(const uchar *src, size_t sstep, uchar *dst, size_t dstep, size_t row_bytes,
                         int rows)
{
	for (int y = 0; y < (rows + 1) / 2; y++) {
		const uchar *s0 = src + sstep * y, *s1 = src + sstep * (rows - 1 - y);
		uchar *d0 = dst + dstep * y, *d1 = dst + dstep * (rows - 1 - y);
		size_t i = 0;
		for (; i + v2::kBytes <= row_bytes; i += v2::kBytes) {
			const v2::V16u8 top = v2::load_u8(s0 + i), bottom = v2::load_u8(s1 + i);
			v2::store(bottom, d0 + i);
			v2::store(top, d1 + i);
		}
		for (; i < row_bytes; i++) {
			const uchar top = s0[i], bottom = s1[i];
			d0[i] = bottom;
			d1[i] = top;
		}
	}
}

} // namespace

void reverseRowElements(const uchar *src, size_t sstep, uchar *dst, size_t dstep, Size size,
                        size_t esz)
{
	const size_t width = (size_t)size.width;
	for (int y = 0; y < size.height; y++, src += sstep, dst += dstep)
		for (size_t x = 0; x < (width + 1) / 2; x++) {
			const size_t i = x * esz, j = (width - 1 - x) * esz;
			for (size_t k = 0; k < esz; k++) {
				const uchar left = src[i + k];
				dst[i + k] = src[j + k];
				dst[j + k] = left;
			}
		}
}

void flip(InputArray src_, OutputArray dst_, int flipCode)
{
	const Mat src = src_.getMat();
	VEZ_ASSERT(src.dims <= 2, "src.dims <= 2",
	           "void vez::flip(vez::InputArray, vez::OutputArray, int)");
	dst_.create(src.size(), src.type());
	Mat dst = dst_.getMat();
	const size_t esz = src.elemSize();
	const Size size(src.cols, src.rows);
	if (flipCode <= 0)
		flipRowsTopToBottom(src.data, src.step[0], dst.data, dst.step[0],
		                    (size_t)src.cols * esz, src.rows);
	if (flipCode < 0)
		reverseRowElements(dst.data, dst.step[0], dst.data, dst.step[0], size, esz);
	if (flipCode > 0)
		reverseRowElements(src.data, src.step[0], dst.data, dst.step[0], size, esz);
}

} // namespace vez
