// Mat::copyTo, whole and under a mask.
#include <climits>
#include <cstdint>
#include <cstring>

#include "common_vez/core/masked_copy.h"
#include "common_vez/core/vez_internal.h"
#include "vez/array_proxy.hpp"
#include "vez/nary_mat_iterator.hpp"

namespace vez {

namespace {

// Whether creating m's elements with these sizes and type keeps m's block: the rule of
// Mat::create, judged before the create, while the block still exists.
bool createKeepsBlock(const Mat &m, const Mat &like)
{
	return m.data && m.type() == like.type() && m.size == like.size;
}

} // namespace

void Mat::copyTo(OutputArray dst) const
{
	const int dtype = dst.type();
	if (dst.fixedType() && dtype != type()) {
		VEZ_ASSERT(channels() == VEZ_MAT_CN(dtype),
		           "channels() == ((((dtype) & ((512 - 1) << 3)) >> 3) + 1)",
		           "void vez::Mat::copyTo(vez::OutputArray) const");
		convertTo(dst, dtype, 1.0, 0.0);
		return;
	}
	if (empty()) {
		dst.release();
		return;
	}
	if (dims <= 2) {
		dst.create(rows, cols, type());
		Mat d = dst.getMat();
		if (d.data == data)
			return;
		const size_t row_bytes = (size_t)cols * elemSize();
		if (isContinuous() && d.isContinuous()) {
			std::memcpy(d.data, data, row_bytes * rows);
			return;
		}
		// A destination that is one continuous run (a vector proxy holds its elements as
		// one row) takes the rows one after the other.
		const size_t dstep = d.isContinuous() ? row_bytes : d.step[0];
		for (int y = 0; y < rows; y++)
			std::memcpy(d.data + dstep * y, data + step[0] * y, row_bytes);
		return;
	}
	dst.create(dims, size.p, type());
	Mat d = dst.getMat();
	if (d.data == data)
		return;
	const Mat *arrays[] = {this, &d};
	uchar *ptrs[2];
	NAryMatIterator it(arrays, ptrs, 2);
	const size_t plane_bytes = it.planeSize * elemSize();
	for (size_t i = 0; i < it.planeCount; i++, ++it)
		std::memcpy(ptrs[1], ptrs[0], plane_bytes);
}

void Mat::copyTo(OutputArray dst, InputArray mask_) const
{
	constexpr const char *kSignature =
	        "void vez::Mat::copyTo(vez::OutputArray, vez::InputArray) const";
	const Mat mask = mask_.getMat();
	if (!mask.data) {
		copyTo(dst);
		return;
	}
	const int cn = channels(), mcn = mask.channels();
	VEZ_ASSERT(mask.depth() == VEZ_8U && (mcn == 1 || mcn == cn),
	           "mask.depth() == 0 && (mcn == 1 || mcn == cn)", kSignature);
	const size_t esz = mcn > 1 ? elemSize1() : elemSize();
	const MaskedCopyFunc func = pickMaskedCopyKernel(esz);

	// A new block must read 0 outside the mask. Whether create keeps the old one is decided
	// before it runs: a freed block can come back at the same address.
	const bool kept = createKeepsBlock(dst.getMat(), *this);
	dst.create(dims, size.p, type());
	Mat d = dst.getMat();
	if (!kept)
		d = Scalar(0);

	if (dims <= 2) {
		VEZ_ASSERT(size() == mask.size(), "size() == mask.size()", kSignature);
		Size sz(cols * mcn, rows);
		const int64_t all = (int64_t)sz.width * sz.height;
		if (isContinuous() && d.isContinuous() && mask.isContinuous() && all <= INT_MAX) {
			sz.width = (int)all;
			sz.height = 1;
		}
		func(data, step[0], mask.data, mask.step[0], d.data, d.step[0], sz, esz);
		return;
	}
	const Mat *arrays[] = {this, &d, &mask};
	uchar *ptrs[3];
	NAryMatIterator it(arrays, ptrs, 3);
	const Size sz((int)it.planeSize * mcn, 1);
	for (size_t i = 0; i < it.planeCount; i++, ++it)
		func(ptrs[0], 0, ptrs[2], 0, ptrs[1], 0, sz, esz);
}

} // namespace vez
