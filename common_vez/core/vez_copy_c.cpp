// The plain-function entries of copying, filling, mirroring and transposition: headers over the
// caller's arrays, then the vez:: operation. A destination header has the right size and type, so
// the operation's create keeps the caller's block and the result lands in the caller's array.
#include "vez/copy_c.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common_vez/core/vez_internal.h"
#include "vez/array_proxy.hpp"
#include "vez/copy.hpp"

namespace {

using vez::Mat;
using vez::vezarrToMat;

constexpr uint32_t kUnimplementedSignature = 0x4244;
constexpr int kImageHeaderSize = 84;

uint32_t firstWord(const VezArr *arr)
{
	uint32_t word;
	std::memcpy(&word, arr, sizeof(word));
	return word;
}

bool isUnimplementedKind(const VezArr *arr)
{
	return arr && firstWord(arr) >> 16 == kUnimplementedSignature;
}

// The image header: its size (84) in the first word and the region record's pointer after nine
// words.
struct ImageHeaderPrefix {
	int words[9];
	const void *roi;
};

bool isImageWithRegion(const VezArr *arr)
{
	if (!arr || firstWord(arr) != kImageHeaderSize)
		return false;
	return static_cast<const ImageHeaderPrefix *>(arr)->roi != nullptr;
}

// The Scalar as the value proxy of a fill: one column of its four doubles.
vez::_InputArray scalarProxy(const vez::Scalar &s)
{
	vez::_InputArray proxy;
	proxy.flags = vez::_InputArray::FIXED_TYPE + vez::_InputArray::FIXED_SIZE +
	              vez::_InputArray::FIXED_MAT + VEZ_64FC1;
	proxy.obj = (void *)s.val;
	proxy.sz = vez::Size(1, 4);
	return proxy;
}

} // namespace

extern "C" {

void vezCopy(const VezArr *srcarr, VezArr *dstarr, const VezArr *maskarr)
{
	constexpr const char *kSignature = "void vezCopy(const VezArr*, VezArr*, const VezArr*)";
	if (isUnimplementedKind(srcarr) && isUnimplementedKind(dstarr))
		std::puts("please add code in vezCopy");
	const Mat src = vezarrToMat(srcarr);
	Mat dst = vezarrToMat(dstarr);
	VEZ_ASSERT(src.depth() == dst.depth() && src.size == dst.size,
	           "src.depth() == dst.depth() && src.size == dst.size", kSignature);
	for (const VezArr *arr : {srcarr, (const VezArr *)dstarr})
		if (isImageWithRegion(arr))
			std::puts("please add code in vezCopy");
	VEZ_ASSERT(src.channels() == dst.channels(), "src.channels() == dst.channels()",
	           kSignature);
	if (!maskarr) {
		src.copyTo(dst);
		return;
	}
	src.copyTo(dst, vezarrToMat(maskarr));
}

void vezSet(VezArr *arr, VezScalar value, const VezArr *maskarr)
{
	Mat m = vezarrToMat(arr);
	const vez::Scalar s(value.val[0], value.val[1], value.val[2], value.val[3]);
	if (!maskarr) {
		m = s;
		return;
	}
	m.setTo(scalarProxy(s), vezarrToMat(maskarr));
}

void vezSetZero(VezArr *arr)
{
	if (isUnimplementedKind(arr)) {
		std::puts("vezSetZero error:unsupported operation");
		return;
	}
	Mat m = vezarrToMat(arr);
	m = vez::Scalar(0);
}

void vezFlip(const VezArr *srcarr, VezArr *dstarr, int flip_mode)
{
	const Mat src = vezarrToMat(srcarr);
	Mat dst = dstarr ? vezarrToMat(dstarr) : src;
	VEZ_ASSERT(src.type() == dst.type() && src.size() == dst.size(),
	           "src.type() == dst.type() && src.size() == dst.size()",
	           "void vezFlip(const VezArr*, VezArr*, int)");
	vez::flip(src, dst, flip_mode);
}

void vezTranspose(const VezArr *srcarr, VezArr *dstarr)
{
	const Mat src = vezarrToMat(srcarr);
	Mat dst = vezarrToMat(dstarr);
	VEZ_ASSERT(src.rows == dst.cols && src.cols == dst.rows && src.type() == dst.type(),
	           "src.rows == dst.cols && src.cols == dst.rows && src.type() == dst.type()",
	           "void vezTranspose(const VezArr*, VezArr*)");
	vez::transpose(src, dst);
}

} // extern "C"
