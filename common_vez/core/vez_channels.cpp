// Channel operations over the N-ary plane iterator and the channel kernels. Their working tables
// (array pointers, plane pointers, per-pair pointers, offsets and strides) live in one inline
// buffer, on the stack for the usual counts; each table takes its size from its own element type,
// so the layout holds for any pointer width.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "common_vez/core/convert_kernels.h"
#include "common_vez/core/vez_internal.h"
#include "vez/channels.hpp"
#include "vez/inline_buffer.hpp"
#include "vez/nary_mat_iterator.hpp"

namespace vez {

namespace {

constexpr size_t kBlockBytes = 1024;

constexpr const char *kMixSignature =
        "void vez::mixChannels(const vez::Mat*, size_t, vez::Mat*, size_t, const int*, size_t)";
constexpr const char *kMergeSignature =
        "void vez::merge(const vez::Mat*, size_t, vez::OutputArray)";
constexpr const char *kSplitSignature = "void vez::split(const vez::Mat&, vez::Mat*)";

// Carves typed tables out of one buffer, pointer tables first so every table is aligned.
class Tables {
public:
	// Rounds the byte count up to whole slots: with 16-byte slots, 40 bytes take 3. Using
	// max_align_t as the slot makes the start suitable for any ordinary table type.
	explicit Tables(size_t bytes)
	        : buf_((bytes + sizeof(Slot) - 1) / sizeof(Slot)), next_(start())
	{}

	// Hands out the next n zeroed elements and moves next_ past them. Nothing checks the end of
	// the buffer, so the byte count given to the constructor must cover every take, and tables
	// must be taken in order of falling alignment.
	template <typename T>
	T *take(size_t n)
	{
		T *table =
		        std::uninitialized_value_construct_n(reinterpret_cast<T *>(next_), n) - n;
		next_ += n * sizeof(T);
		return table;
	}

private:
	typedef std::max_align_t Slot;
	unsigned char *start()
	{
		return reinterpret_cast<unsigned char *>(static_cast<Slot *>(buf_));
	}

	// Must stay declared before next_, because members are initialised in this order and start()
	// reads buf_.
	InlineBuffer<Slot> buf_;
	unsigned char *next_;
};

// Elements per kernel call when one call moves esz bytes per element: 1 KiB, at least one.
size_t blockElements(size_t esz)
{
	// Rounds up, so a 3-byte element gives 342 and a 3000-byte one gives 1. The size must not be
	// 0.
	return (kBlockBytes + esz - 1) / esz;
}

// The planes of the arrays (array 0 the interleaved one, 1..cn the single-channel ones), cut into
// blocks of about 1 KiB of whole elements when there are more than four channels. esz is the
// interleaved element size, whose 0 (no dimensions) means no elements.
template <typename Kernel>
void walkInterleaved(const Mat **arrays, int cn, size_t esz, size_t esz1, Kernel kernel)
{
	Tables tables((size_t)(cn + 1) * sizeof(uchar *));
	uchar **ptrs = tables.take<uchar *>((size_t)cn + 1);
	NAryMatIterator it(arrays, ptrs, cn + 1);
	const size_t total = it.planeSize;
	if (total == 0 || esz == 0)
		return;
	// Six 2-byte channels make esz 12 and a block of 86, so a plane of 200 elements is walked as
	// 86, 86 and 28. Up to four channels take the whole plane in one call.
	const size_t block = cn <= 4 ? total : std::min(total, blockElements(esz));
	for (size_t p = 0; p < it.planeCount; p++, ++it) {
		for (size_t j = 0; j < total; j += block) {
			const size_t len = std::min(total - j, block);
			kernel(ptrs, (int)len);
			// The plane pointers are advanced in place, array 0 by whole interleaved elements and
			// the others by single values. After the last block they are left alone, as ++it has
			// to supply those of the next plane.
			if (j + block < total) {
				ptrs[0] += len * esz;
				for (int k = 1; k <= cn; k++)
					ptrs[k] += len * esz1;
			}
		}
	}
}

} // namespace

// Works in two phases: each pair is first resolved to an array index, a byte offset and a stride,
// then every plane is walked in blocks with those tables. Destinations are never created here, so
// they must already have their size and type.
void mixChannels(const Mat *src, size_t nsrcs, Mat *dst, size_t ndsts, const int *fromTo,
                 size_t npairs)
{
	if (npairs == 0)
		return;
	VEZ_ASSERT(src && nsrcs > 0 && dst && ndsts > 0 && fromTo && npairs > 0,
	           "src && nsrcs > 0 && dst && ndsts > 0 && fromTo && npairs > 0", kMixSignature);
	// The first destination decides the depth, and every array named by a pair must match it.
	const int depth = dst[0].depth();
	const size_t esz1 = dst[0].elemSize1();
	const VeztMixChannelsFunc func = veztMixChannelsTable[depth];
	// The user depth has no kernel.
	VEZ_ASSERT(func != 0, "func != 0", kMixSignature);

	const size_t narrays = nsrcs + ndsts;
	// This sum must match the takes below: the pointer tables, then six ints per pair, four for
	// tab and one for each delta table.
	Tables tables(narrays * sizeof(const Mat *) + (narrays + 1) * sizeof(uchar *) +
	              npairs * (sizeof(const uchar *) + sizeof(uchar *)) +
	              npairs * 6 * sizeof(int));
	const Mat **arrays = tables.take<const Mat *>(narrays);
	uchar **ptrs = tables.take<uchar *>(narrays + 1);
	const uchar **srcs = tables.take<const uchar *>(npairs);
	uchar **dsts = tables.take<uchar *>(npairs);
	int *tab = tables.take<int>(npairs * 4);
	int *sdelta = tables.take<int>(npairs);
	int *ddelta = tables.take<int>(npairs);

	for (size_t i = 0; i < nsrcs; i++)
		arrays[i] = &src[i];
	for (size_t i = 0; i < ndsts; i++)
		arrays[nsrcs + i] = &dst[i];
	// This extra slot stays null and serves as the source of pairs with a negative source index.
	ptrs[narrays] = nullptr;

	for (size_t i = 0; i < npairs; i++) {
		int i0 = fromTo[i * 2], i1 = fromTo[i * 2 + 1];
		size_t j;
		if (i0 >= 0) {
			// Channel numbers run on across the sources. With sources of 3 and 4 channels, index 5
			// fails on the first, drops to 2 and stops at j = 1, channel 2.
			for (j = 0; j < nsrcs; j++, i0 -= src[j - 1].channels())
				if (i0 < src[j].channels())
					break;
			VEZ_ASSERT(j < nsrcs && src[j].depth() == depth,
			           "j < nsrcs && src[j].depth() == depth", kMixSignature);
			tab[i * 4] = (int)j;
			tab[i * 4 + 1] = (int)(i0 * esz1);
			// Strides count values, not bytes, which is why the block loop multiplies them by
			// esz1.
			sdelta[i] = src[j].channels();
		} else {
			tab[i * 4] = (int)narrays;
			tab[i * 4 + 1] = 0;
			sdelta[i] = 0;
		}
		// A negative destination index skips the loop and fails the assertion below; only sources
		// may be negative.
		for (j = 0; i1 >= 0 && j < ndsts; j++, i1 -= dst[j - 1].channels())
			if (i1 < dst[j].channels())
				break;
		VEZ_ASSERT(i1 >= 0 && j < ndsts && dst[j].depth() == depth,
		           "i1 >= 0 && j < ndsts && dst[j].depth() == depth", kMixSignature);
		tab[i * 4 + 2] = (int)(j + nsrcs);
		tab[i * 4 + 3] = (int)(i1 * esz1);
		ddelta[i] = dst[j].channels();
	}

	NAryMatIterator it(arrays, ptrs, (int)narrays);
	const size_t total = it.planeSize;
	const size_t block = std::min(total, blockElements(esz1));
	for (size_t p = 0; p < it.planeCount; p++, ++it) {
		// Rebuilt for each plane, because the block loop moves these pointers away from the
		// plane's start.
		for (size_t k = 0; k < npairs; k++) {
			const uchar *s = ptrs[tab[k * 4]];
			srcs[k] = s ? s + tab[k * 4 + 1] : nullptr;
			dsts[k] = ptrs[tab[k * 4 + 2]] + tab[k * 4 + 3];
		}
		for (size_t t = 0; t < total; t += block) {
			const size_t len = std::min(block, total - t);
			func(srcs, sdelta, dsts, ddelta, (int)len, (int)npairs);
			if (t + block < total) {
				for (size_t k = 0; k < npairs; k++) {
					// A null source has to stay null, since that is how the kernel recognises it.
					if (srcs[k])
						srcs[k] += block * sdelta[k] * esz1;
					dsts[k] += block * ddelta[k] * esz1;
				}
			}
		}
	}
}

void mixChannels(const std::vector<Mat> &src, std::vector<Mat> &dst, const int *fromTo,
                 size_t npairs)
{
	// An empty vector is passed as null, which the pointer overload's assertion catches once there
	// are pairs to process.
	mixChannels(src.empty() ? nullptr : &src[0], src.size(), dst.empty() ? nullptr : &dst[0],
	            dst.size(), fromTo, npairs);
}

namespace {

bool isArrayOfMatrices(InputArray a)
{
	const int k = a.kind();
	return k == _InputArray::STD_VECTOR_MAT || k == _InputArray::STD_VECTOR_VECTOR;
}

// Matrices in the argument: one for a matrix, the vector's length for a vector of matrices.
size_t matrixCount(InputArray a)
{
	if (!isArrayOfMatrices(a))
		return 1;
	if (a.kind() == _InputArray::STD_VECTOR_MAT)
		return static_cast<const std::vector<Mat> *>(a.obj)->size();
	// For a vector of vectors, each inner vector counts as one matrix.
	return a.total(-1);
}

} // namespace

void mixChannels(InputArrayOfArrays src, InputArrayOfArrays dst, const std::vector<int> &fromTo)
{
	if (fromTo.empty())
		return;
	const bool src_is_mat = !isArrayOfMatrices(src);
	const bool dst_is_mat = !isArrayOfMatrices(dst);
	const size_t nsrc = matrixCount(src);
	const size_t ndst = matrixCount(dst);
	VEZ_ASSERT(fromTo.size() % 2 == 0 && nsrc > 0 && ndst > 0,
	           "fromTo.size()%2 == 0 && nsrc > 0 && ndst > 0",
	           "void vez::mixChannels(vez::InputArrayOfArrays, vez::InputArrayOfArrays, const "
	           "std::vector<int>&)");
	// Holds the headers of sources and then destinations side by side, as the pointer overload
	// needs two plain arrays.
	InlineBuffer<Mat> buf(nsrc + ndst);
	for (size_t i = 0; i < nsrc; i++)
		buf[i] = src.getMat(src_is_mat ? -1 : (int)i);
	for (size_t i = 0; i < ndst; i++)
		buf[nsrc + i] = dst.getMat(dst_is_mat ? -1 : (int)i);
	// fromTo holds two ints per pair, so 6 entries make 3 pairs.
	mixChannels(&buf[0], nsrc, &buf[nsrc], ndst, &fromTo[0], fromTo.size() / 2);
}

void extractChannel(InputArray _src, OutputArray _dst, int coi)
{
	const Mat src = _src.getMat();
	VEZ_ASSERT(0 <= coi && coi < src.channels(), "0 <= coi && coi < src.channels()",
	           "void vez::extractChannel(vez::InputArray, vez::OutputArray, int)");
	// A bare depth used as a type means one channel.
	_dst.create(src.dims, src.size.p, src.depth());
	Mat dst = _dst.getMat();
	const int ch[] = {coi, 0};
	mixChannels(&src, 1, &dst, 1, ch, 1);
}

void insertChannel(InputArray _src, InputOutputArray _dst, int coi)
{
	constexpr const char *kSignature =
	        "void vez::insertChannel(vez::InputArray, vez::InputOutputArray, int)";
	const Mat src = _src.getMat();
	// The destination is not created, so it must already exist; only channel coi is written and
	// the others keep their values.
	Mat dst = _dst.getMat();
	VEZ_ASSERT(src.size == dst.size && src.depth() == dst.depth(),
	           "src.size == dst.size && src.depth() == dst.depth()", kSignature);
	VEZ_ASSERT(0 <= coi && coi < dst.channels() && src.channels() == 1,
	           "0 <= coi && coi < dst.channels() && src.channels() == 1", kSignature);
	const int ch[] = {0, coi};
	mixChannels(&src, 1, &dst, 1, ch, 1);
}

// mv must point to at least src.channels() matrices, each of which is created here as needed.
void split(const Mat &src, Mat *mv)
{
	const int cn = src.channels();
	// A plain copy needs no kernel, so this path comes before the table lookup.
	if (cn == 1) {
		src.copyTo(mv[0]);
		return;
	}
	const VeztSplitFunc func = veztSplitTable[src.depth()];
	VEZ_ASSERT(func != 0, "func != 0", kSplitSignature);
	// The step of the last dimension is the size of one interleaved element; 0 makes
	// walkInterleaved return early.
	const size_t esz = src.dims > 0 ? src.step.p[src.dims - 1] : 0;
	const size_t esz1 = src.elemSize1();
	InlineBuffer<const Mat *> arrays((size_t)cn + 1);
	arrays[0] = &src;
	for (int k = 0; k < cn; k++) {
		mv[k].create(src.dims, src.size.p, src.depth());
		arrays[k + 1] = &mv[k];
	}
	walkInterleaved(&arrays[0], cn, esz, esz1,
	                [&](uchar **ptrs, int len) { func(ptrs[0], ptrs + 1, len, cn); });
}

void split(InputArray _src, OutputArrayOfArrays _mv)
{
	const Mat m = _src.getMat();
	if (m.empty()) {
		_mv.release();
		return;
	}
	VEZ_ASSERT(!_mv.fixedType() || VEZ_MAT_TYPE(_mv.flags) == m.depth(),
	           "!_mv.fixedType() || ((_mv.flags) & ((1 << 3)*512 - 1)) == m.depth()",
	           "void vez::split(vez::InputArray, vez::OutputArrayOfArrays)");
	_mv.create(m.channels(), 1, m.depth(), -1, false, 0);
	// The address of the first output is used as an array, so the outputs must lie next to each
	// other in memory.
	split(m, &_mv.getMatRef(0));
}

void split(const Mat &src, std::vector<Mat> &mv)
{
	// The explicit proxies select the overload above; passing the arguments as they are would call
	// this function again.
	split(_InputArray(src), _OutputArray(mv));
}

void merge(const Mat *mv, size_t n, OutputArray _dst)
{
	VEZ_ASSERT(mv && n > 0, "mv && n > 0", kMergeSignature);
	const int depth = mv[0].depth();
	bool all_single = true;
	// Summed in 64 bits so that a long input list cannot overflow before the limit is checked.
	int64_t cn = 0;
	for (size_t i = 0; i < n; i++) {
		VEZ_ASSERT(mv[i].size == mv[0].size && mv[i].depth() == depth,
		           "mv[i].size == mv[0].size && mv[i].depth() == depth", kMergeSignature);
		all_single &= mv[i].channels() == 1;
		cn += mv[i].channels();
	}
	VEZ_ASSERT(0 < cn && cn <= VEZ_CN_MAX, "0 < cn && cn <= 512", kMergeSignature);
	// The user depth has no kernel, for the mixing path as for the merge path.
	VEZ_ASSERT(veztMergeTable[depth] != 0, "func != 0", kMergeSignature);
	_dst.create(mv[0].dims, mv[0].size.p, VEZ_MAKETYPE(depth, (int)cn));
	Mat dst = _dst.getMat();
	if (n == 1) {
		mv[0].copyTo(dst);
		return;
	}
	if (!all_single) {
		InlineBuffer<int> pairs((size_t)cn * 2);
		// Channel j of the inputs, counted across all of them, goes to channel j of the result:
		// inputs of 2 and 1 channels fill 0, 1 and 2.
		for (int j = 0; j < (int)cn; j++)
			pairs[j * 2] = pairs[j * 2 + 1] = j;
		mixChannels(mv, n, &dst, 1, &pairs[0], (size_t)cn);
		return;
	}
	const VeztMergeFunc func = veztMergeTable[depth];
	const size_t esz = dst.dims > 0 ? dst.step.p[dst.dims - 1] : 0;
	InlineBuffer<const Mat *> arrays((size_t)cn + 1);
	arrays[0] = &dst;
	// Every input has one channel here, so n equals cn and the table is filled exactly.
	for (size_t k = 0; k < n; k++)
		arrays[k + 1] = &mv[k];
	// The roles are reversed from split: array 0 is written and the planes after it are read.
	walkInterleaved(&arrays[0], (int)cn, esz, dst.elemSize1(), [&](uchar **ptrs, int len) {
		func(const_cast<const uchar **>(ptrs + 1), ptrs[0], len, (int)cn);
	});
}

void merge(InputArrayOfArrays _mv, OutputArray _dst)
{
	std::vector<Mat> mv;
	_mv.getMatVector(mv);
	merge(mv.empty() ? nullptr : &mv[0], mv.size(), _dst);
}

void merge(const std::vector<Mat> &mv, OutputArray dst)
{
	// As in the vector form of split, the proxy keeps this from calling itself.
	merge(_InputArray(mv), dst);
}

} // namespace vez
