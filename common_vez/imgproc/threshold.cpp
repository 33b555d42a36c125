// Fixed-level threshold of 8-bit single-channel images, per byte or in vector blocks.
#include <cstdio>

#include "common_vez/core/saturate.h"
#include "common_vez/core/vez2.h"
#include "vez/imgproc.hpp"
#include "vez/simd_switch.hpp"
#include "vez/vez_assert.h"

namespace vez {

namespace {

// Compares each pixel with a level and writes a value chosen by the threshold type. The entry
// point checks the matrices, reduces the level and the maximum to bytes, and picks one rule
// struct. That rule is compiled into the row loops, so the type is not tested per pixel. A row may
// be split between a rule's vector and byte forms, so the two must give equal results. The
// destination is not allocated here: it must already match the source in type and size.
constexpr const char *kSignature =
        "double vez::threshold(vez::InputArray, vez::OutputArray, double, double, int)";

// One rule per type, on a byte and on a vector; the comparison is unsigned.
struct Binary {
	static uchar byte(uchar v, uchar t, uchar m) { return v > t ? m : 0; }
	static v2::V16u8 vector(v2::V16u8 v, v2::V16u8 t, v2::V16u8 m)
	{
		// The comparison gives a mask that keeps m where v > t and leaves 0 elsewhere. A pixel
		// equal to the level therefore becomes 0.
		return v2::keep_where(v2::cmpgt(v, t), m);
	}
};
struct BinaryInv {
	static uchar byte(uchar v, uchar t, uchar m) { return v > t ? 0 : m; }
	static v2::V16u8 vector(v2::V16u8 v, v2::V16u8 t, v2::V16u8 m)
	{
		// Less-or-equal is the exact complement of the byte form's v > t, so a pixel equal to the
		// level gets m.
		return v2::keep_where(v2::cmple(v, t), m);
	}
};
struct Trunc {
	static uchar byte(uchar v, uchar t, uchar) { return v > t ? t : v; }
	// The minimum is the same rule without a mask: with t = 100, 130 becomes 100 and 90 stays 90.
	static v2::V16u8 vector(v2::V16u8 v, v2::V16u8 t, v2::V16u8) { return v2::min(v, t); }
};
struct ToZero {
	static uchar byte(uchar v, uchar t, uchar) { return v > t ? v : 0; }
	static v2::V16u8 vector(v2::V16u8 v, v2::V16u8 t, v2::V16u8)
	{
		return v2::keep_where(v2::cmpgt(v, t), v);
	}
};
struct ToZeroInv {
	static uchar byte(uchar v, uchar t, uchar) { return v > t ? 0 : v; }
	static v2::V16u8 vector(v2::V16u8 v, v2::V16u8 t, v2::V16u8)
	{
		return v2::keep_where(v2::cmple(v, t), v);
	}
};

// Blocks of 16, 8, 4, 2 and 1 vectors while each fits, then the last bytes one by one.
template <class Rule>
void thresholdRow(const uchar *src, uchar *dst, int n, uchar t, uchar m, bool simd)
{
	constexpr int kVector = (int)v2::kBytes;
	int i = 0;
	if (simd) {
		const v2::V16u8 vt = v2::splat_u8(t), vm = v2::splat_u8(m);
		// With 16-byte vectors and n = 100, blocks of 16 and 8 do not fit, 4 vectors take i to 64,
		// 2 take it to 96, and the last 4 bytes go to the loop below. Each vector is loaded before
		// its own offset is stored, so src and dst may be the same row.
		for (int vectors = 16; vectors >= 1; vectors /= 2)
			for (; i + vectors * kVector <= n; i += vectors * kVector)
				for (int j = i; j < i + vectors * kVector; j += kVector)
					v2::store(Rule::vector(v2::load_u8(src + j), vt, vm),
					          dst + j);
	}
	// With simd off, i is still 0 and this loop handles the whole row.
	for (; i < n; i++)
		dst[i] = Rule::byte(src[i], t, m);
}

template <class Rule>
void thresholdRows(const Mat &src, Mat &dst, uchar t, uchar m)
{
	// Read once, so all rows of an image take the same path.
	const bool simd = isSimdEnabled() != 0;
	// Read as single numbers, the steps hold only for two-dimensional matrices.
	const size_t srcStep = src.step, dstStep = dst.step;
	for (int y = 0; y < src.rows; y++)
		thresholdRow<Rule>(src.data + y * srcStep, dst.data + y * dstStep, src.cols, t, m,
		                   simd);
}

} // namespace

double threshold(InputArray src_, OutputArray dst_, double thresh, double maxval,
                 int threshold_type)
{
	const Mat src = src_.getMat();
	Mat dst = dst_.getMat();
	VEZ_ASSERT(src.type() == dst.type(), "src.type()==dst.type()", kSignature);
	VEZ_ASSERT(threshold_type >= VEZ_THRESH_BINARY, "threshold_type >= VEZ_THRESH_BINARY",
	           kSignature);
	VEZ_ASSERT(threshold_type <= VEZ_THRESH_TOZERO_INV,
	           "threshold_type <= VEZ_THRESH_TOZERO_INV", kSignature);
	VEZ_ASSERT(src.size == dst.size, "src.size == dst.size", kSignature);
	VEZ_ASSERT(src.channels() == 1, "channel==1", kSignature);
	// The low 8 bits of the truncated values: -1 acts as 255, 300 as 44.
	const uchar t = (uchar)truncateToInt(thresh);
	// Only the two binary rules use the maximum; the other three ignore it.
	const uchar m = (uchar)truncateToInt(maxval);
	if (src.depth() == VEZ_32F)
		return thresh;
	if (src.depth() != VEZ_8U) {
		std::puts("only VEZ_8U");
		return thresh;
	}
	switch (threshold_type) {
	case VEZ_THRESH_BINARY:
		thresholdRows<Binary>(src, dst, t, m);
		break;
	case VEZ_THRESH_BINARY_INV:
		thresholdRows<BinaryInv>(src, dst, t, m);
		break;
	case VEZ_THRESH_TRUNC:
		thresholdRows<Trunc>(src, dst, t, m);
		break;
	case VEZ_THRESH_TOZERO:
		thresholdRows<ToZero>(src, dst, t, m);
		break;
	// The range checks above keep types beyond VEZ_THRESH_TOZERO_INV from reaching this branch.
	default:
		thresholdRows<ToZeroInv>(src, dst, t, m);
		break;
	}
	// The caller gets back the level as passed, not the byte that was compared.
	return thresh;
}

} // namespace vez

extern "C" void vezThreshold(const VezArr *src, VezArr *dst, double thresh, double maxval,
                             int threshold_type)
{
	const vez::Mat s = vez::vezarrToMat(src);
	const vez::Mat d = vez::vezarrToMat(dst);
	vez::threshold(s, d, thresh, maxval, threshold_type);
}
