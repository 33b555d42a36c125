// The reference 3x3 mean, one pixel at a time.
#include "common_vez/imgproc/mean3x3.h"

namespace vez {

// dst must not overlap the three source rows: column x is read again for column x + 1, after
// dst[x] is written.
void mean3x3RowScalar(const uchar *above, const uchar *at, const uchar *below, uchar *dst, int cols)
{
	for (int x = 0; x < cols; x++)
		dst[x] = mean3x3Pixel(above, at, below, x, cols);
}

void mean3x3Scalar(const uchar *src, uchar *dst, size_t sstep, size_t dstep, int rows, int cols)
{
	// Overlapping source rows reach the lambda as copies, so src and dst may be one image.
	forEachMeanRow(src, dst, sstep, dstep, rows, cols,
	               [cols](const uchar *above, const uchar *at, const uchar *below, uchar *d) {
		               mean3x3RowScalar(above, at, below, d, cols);
	               });
}

} // namespace vez
