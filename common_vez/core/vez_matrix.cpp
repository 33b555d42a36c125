// vez::Mat: header sizing and completion, creation, release, sharing and the user-data headers.
#include <cstdint>
#include <cstdio>
#include <utility>

#include "common_vez/core/vez_internal.h"
#include "vez/alloc.hpp"

namespace vez {

namespace {

constexpr const char *kSetSizeSignature =
        "void vez::setSize(vez::Mat&, int, const int*, const size_t*, bool)";

constexpr const char *kMatCreateSignature = "void vez::Mat::create(int, const int*, int)";

// A byte count beyond 32 bits cannot be described on the camera: going on with a truncated size
// would hand out a block too small for the header, so the program stops with the message.
void requireFitsThirtyTwoBits(uint64_t bytes, const char *function)
{
	// The flush gets the message out of stdout's buffer before the assertion below can end the
	// program.
	if (bytes > UINT32_MAX) {
		std::printf("The total matrix size does not fit to \"size_t\" type\n");
		std::fflush(stdout);
	}
	VEZ_ASSERT(bytes <= UINT32_MAX, "(uint64)total*s <= 0xFFFFFFFF", function);
}

// Bytes of the size/step block of a matrix with more than two dimensions: the steps, the repeated
// dimension count, then the sizes.
size_t sizeStepBlockBytes(int dims)
{
	// With a 4-byte size_t, three dimensions need 12 + 4 + 12 = 28 bytes.
	return dims * sizeof(size_t) + sizeof(int) + dims * sizeof(int);
}

} // namespace

// Fits the size/step storage to dims, then fills it from the innermost dimension outwards. Up to
// two dimensions use the header's own step.buf and rows/cols; more use one heap block that the
// header owns. With sizes NULL only the storage is prepared, and the caller writes the entries, as
// copySize does.
void setSize(Mat &m, int dims, const int *sizes, const size_t *steps, bool autoSteps)
{
	VEZ_ASSERT(0 <= dims && dims <= Mat::MAX_DIMS, "0 <= _dims && _dims <= 32",
	           kSetSizeSignature);
	if (m.dims != dims) {
		if (m.step.p != m.step.buf) {
			fastFree(m.step.p);
			m.step.p = m.step.buf;
			m.size.p = &m.rows;
			m.rows = m.cols = 0;
		}
		if (dims > 2) {
			// The steps come first so that they are aligned for size_t. The int just before the
			// sizes repeats the dimension count because MSize::operator== reads it as p[-1].
			size_t *block = static_cast<size_t *>(
			        fastMallocOrAbort(sizeStepBlockBytes(dims), kSetSizeSignature));
			int *dims_word = reinterpret_cast<int *>(block + dims);
			*dims_word = dims;
			m.step.p = block;
			m.size.p = dims_word + 1;
			m.rows = m.cols = -1;
		}
	}
	m.dims = dims;
	if (!sizes)
		return;

	const size_t esz = VEZ_ELEM_SIZE(m.flags);
	size_t total = esz;
	for (int i = dims - 1; i >= 0; i--) {
		const int s = sizes[i];
		VEZ_ASSERT(s >= 0, "s >= 0", kSetSizeSignature);
		m.size.p[i] = s;
		if (steps) {
			// The caller's innermost step is not read; that step is set to one element.
			m.step.p[i] = i < dims - 1 ? steps[i] : esz;
		} else if (autoSteps) {
			// For 480 x 640 elements of 3 bytes, step[1] is 3, step[0] is 1920 and total ends at
			// 921600.
			m.step.p[i] = total;
			const uint64_t next = (uint64_t)total * (uint64_t)(int64_t)s;
			requireFitsThirtyTwoBits(next, kSetSizeSignature);
			total = static_cast<size_t>(next);
		}
	}
	// A single dimension n is stored as an n x 1 column; create allows for this when it compares
	// shapes.
	if (dims == 1) {
		m.dims = 2;
		m.cols = 1;
		m.step.p[1] = esz;
	}
}

Mat::Mat()
        : flags(MAGIC_VAL), dims(0), rows(0), cols(0), data(nullptr), refcount(nullptr),
          datastart(nullptr), usedEnd(nullptr), blockEnd(nullptr), allocator(nullptr), size(&rows)
{}

Mat::Mat(int rows_, int cols_, int type_) : Mat()
{
	create(rows_, cols_, type_);
}

Mat::Mat(const Mat &m)
        : flags(m.flags), dims(m.dims), rows(m.rows), cols(m.cols), data(m.data),
          refcount(m.refcount), datastart(m.datastart), usedEnd(m.usedEnd), blockEnd(m.blockEnd),
          allocator(m.allocator), size(&rows)
{
	// A NULL refcount marks data that is not counted, such as a user's buffer: the copy points at
	// it without keeping it alive.
	if (refcount)
		atomicAdd(refcount, 1);
	if (m.dims <= 2) {
		step.p[0] = m.step.p[0];
		step.p[1] = m.step.p[1];
	} else {
		// Zero makes setSize see a change of dimensions and allocate a block for this header. With
		// m.dims left in place it would skip that, and the copy would overrun the inline storage.
		dims = 0;
		copySize(m);
	}
}

Mat::Mat(int rows_, int cols_, int type_, void *data_, size_t step_)
        : flags(MAGIC_VAL | (type_ & VEZ_MAT_TYPE_MASK)), dims(2), rows(rows_), cols(cols_),
          data(static_cast<uchar *>(data_)), refcount(nullptr),
          datastart(static_cast<uchar *>(data_)), usedEnd(nullptr), blockEnd(nullptr),
          allocator(nullptr), size(&rows)
{
	VEZ_ASSERT(rows >= 0 && cols >= 0, "rows >= 0 && cols >= 0",
	           "vez::Mat::Mat(int, int, int, void*, size_t)");
	const size_t esz = VEZ_ELEM_SIZE(flags);
	const size_t minstep = cols * esz;
	if (step_ == AUTO_STEP) {
		step_ = minstep;
		flags |= CONTINUOUS_FLAG;
	} else {
		// A single row has no following row to step to, so the given step is replaced and the
		// header counts as continuous.
		if (rows == 1)
			step_ = minstep;
		VEZ_ASSERT(step_ >= minstep, "_step >= minstep",
		           "vez::Mat::Mat(int, int, int, void*, size_t)");
		flags |= step_ == minstep ? CONTINUOUS_FLAG : 0;
	}
	step.p[0] = step_;
	step.p[1] = esz;
	// For 2 rows of 3 one-byte elements with step 8, blockEnd is at 16 and usedEnd at 11, leaving
	// out the last row's padding.
	blockEnd = datastart + step_ * rows;
	usedEnd = blockEnd - step_ + minstep;
}

Mat::Mat(int ndims, const int *sizes, int type_, void *data_, const size_t *steps) : Mat()
{
	flags = MAGIC_VAL | (type_ & VEZ_MAT_TYPE_MASK);
	datastart = data = static_cast<uchar *>(data_);
	setSize(*this, ndims, sizes, steps, true);
	// Without sizes, setSize returns before writing any entry, so there is nothing to derive the
	// ends and continuity from.
	if (sizes)
		finishHeader();
}

Mat::~Mat()
{
	release();
	if (step.p != step.buf)
		fastFree(step.p);
}

Mat &Mat::operator=(const Mat &m)
{
	if (this == &m)
		return *this;
	// The new reference is taken before the old one is dropped, so assigning a header that
	// shares this header's block never frees it.
	if (m.refcount)
		atomicAdd(m.refcount, 1);
	release();
	flags = m.flags;
	// Plain field copies are enough only when both headers use inline storage; otherwise copySize
	// has to allocate, keep or free the block.
	if (dims <= 2 && m.dims <= 2) {
		dims = m.dims;
		rows = m.rows;
		cols = m.cols;
		step.p[0] = m.step.p[0];
		step.p[1] = m.step.p[1];
	} else {
		copySize(m);
	}
	data = m.data;
	datastart = m.datastart;
	usedEnd = m.usedEnd;
	blockEnd = m.blockEnd;
	refcount = m.refcount;
	// Replaced only after release, which needs the old allocator to free the old block.
	allocator = m.allocator;
	return *this;
}

void Mat::create(int d, const int *sizes, int type_)
{
	VEZ_ASSERT(0 <= d && d <= MAX_DIMS && sizes, "0 <= d && d <= 32 && _sizes",
	           kMatCreateSignature);
	type_ = VEZ_MAT_TYPE(type_);
	// Matching storage is kept, along with its contents and any sharing with other headers. A
	// one-dimensional request may match a two-dimensional header, since setSize stores it that
	// way.
	if (data && (d == dims || (d == 1 && dims <= 2)) && type_ == type()) {
		if (d == 2 && rows == sizes[0] && cols == sizes[1])
			return;
		int i = 0;
		while (i < d && size[i] == sizes[i])
			i++;
		// A request for {5} matches a 5 x 1 header but not a 5 x 4 one.
		if (i == d && (d > 1 || size[1] == 1))
			return;
	}
	release();
	if (d == 0)
		return;
	flags = MAGIC_VAL | type_;
	setSize(*this, d, sizes, nullptr, true);
	if (total() > 0) {
		if (allocator) {
			allocator->allocate(dims, size.p, type_, refcount, datastart, data, step.p);
			VEZ_ASSERT(step[dims - 1] == (size_t)VEZ_ELEM_SIZE(flags),
			           "step[dims-1] == (size_t)(((((flags) & ((512 - 1) << 3)) >> 3) "
			           "+ 1) << "
			           "((((sizeof(size_t)/4+1)*16384|0x3a50) >> ((flags) & ((1 << 3) "
			           "- 1))*2) & 3))",
			           kMatCreateSignature);
		} else {
			// The counter sits in the same allocation, right behind the element bytes, so freeing
			// datastart frees both.
			const uint64_t bytes =
			        countedBlockElementBytes((uint64_t)step.p[0] * size[0]);
			requireFitsThirtyTwoBits(countedBlockAllocationBytes(bytes),
			                         kMatCreateSignature);
			datastart = data = static_cast<uchar *>(fastMallocOrAbort(
			        (size_t)bytes + sizeof(int), kMatCreateSignature));
			refcount = reinterpret_cast<int *>(data + bytes);
			*refcount = 1;
		}
	}
	finishHeader();
}

void Mat::release()
{
	// atomicAdd gives the count before the change, so 1 means this header held the last reference.
	if (refcount && atomicAdd(refcount, -1) == 1)
		deallocate();
	// Cleared after deallocate, which still reads datastart. dims and the size/step storage stay,
	// so a later create with the same dimension count can reuse them.
	data = datastart = usedEnd = blockEnd = nullptr;
	for (int i = 0; i < dims; i++)
		size.p[i] = 0;
	refcount = nullptr;
}

void Mat::deallocate()
{
	if (allocator) {
		allocator->deallocate(refcount, datastart, data);
		return;
	}
	VEZ_ASSERT(refcount != nullptr, "refcount != 0", "void vez::Mat::deallocate()");
	fastFree(datastart);
}

void Mat::copySize(const Mat &m)
{
	setSize(*this, m.dims, nullptr, nullptr);
	for (int i = 0; i < dims; i++) {
		size.p[i] = m.size.p[i];
		step.p[i] = m.step.p[i];
	}
}

// Leading dimensions of size 0 or 1 are skipped, as their steps are never taken. Beyond them, a
// dimension spanning fewer bytes than the next outer step leaves a gap: 2 x 3 bytes with step 8 is
// not continuous, 1 x 3 is.
void Mat::updateContinuity()
{
	int i = 0;
	while (i < dims && size.p[i] <= 1)
		i++;
	for (int j = dims - 1; j > i; j--) {
		if ((uint32_t)(size.p[j] * step.p[j]) < (uint32_t)step.p[j - 1]) {
			flags &= ~CONTINUOUS_FLAG;
			return;
		}
	}
	const uint64_t bytes = (uint64_t)step.p[0] * (uint64_t)(int64_t)size.p[0];
	if (bytes <= UINT32_MAX)
		flags |= CONTINUOUS_FLAG;
	else
		flags &= ~CONTINUOUS_FLAG;
}

void Mat::finishHeader()
{
	updateContinuity();
	if (dims > 2)
		rows = cols = -1;
	if (!data) {
		usedEnd = blockEnd = nullptr;
		return;
	}
	blockEnd = datastart + step.p[0] * size.p[0];
	if (size.p[0] > 0) {
		usedEnd = data + size.p[dims - 1] * step.p[dims - 1];
		// Adds the offset of the last index in each outer dimension. A first size of 0 would move
		// the end backwards, hence the separate branch.
		for (int i = 0; i < dims - 1; i++)
			usedEnd += (size.p[i] - 1) * step.p[i];
	} else {
		usedEnd = blockEnd;
	}
}

bool Mat::MSize::operator==(const MSize &sz) const
{
	const int d = p[-1];
	if (d != sz.p[-1])
		return false;
	if (d == 2)
		return p[0] == sz.p[0] && p[1] == sz.p[1];
	for (int i = 0; i < d; i++)
		if (p[i] != sz.p[i])
			return false;
	return true;
}

// Counts elements of elemChannels values, or gives -1 if the shape does not fit. For elemChannels
// 3, a 1 x 5 three-channel, a 5 x 3 single-channel and a 1 x 5 x 3 single-channel matrix each give
// 5. A depth_ of 0 or less accepts any depth.
int Mat::vectorElemCount(int elemChannels, int depth_, bool requireContinuous) const
{
	if ((depth_ > 0 && depth_ != depth()) || (requireContinuous && !isContinuous()))
		return -1;
	const int cn = channels();
	if (dims == 2) {
		if ((rows == 1 || cols == 1) && cn == elemChannels)
			return rows * cols * cn / elemChannels;
		if (cols == elemChannels && cn == 1)
			return rows;
		return -1;
	}
	if (dims == 3 && cn == 1 && size.p[2] == elemChannels &&
	    (size.p[0] == 1 || size.p[1] == 1)) {
		if (!isContinuous() && step.p[1] != (size_t)elemChannels * step.p[2])
			return -1;
		return size.p[0] * size.p[1] * size.p[2] / elemChannels;
	}
	return -1;
}

void swap(Mat &a, Mat &b)
{
	std::swap(a.flags, b.flags);
	std::swap(a.dims, b.dims);
	std::swap(a.rows, b.rows);
	std::swap(a.cols, b.cols);
	std::swap(a.data, b.data);
	std::swap(a.refcount, b.refcount);
	std::swap(a.datastart, b.datastart);
	std::swap(a.usedEnd, b.usedEnd);
	std::swap(a.blockEnd, b.blockEnd);
	std::swap(a.allocator, b.allocator);
	std::swap(a.size.p, b.size.p);
	std::swap(a.step.p, b.step.p);
	std::swap(a.step.buf, b.step.buf);
	// Inline size/step storage belongs to its header: after the exchange each header points at
	// its own again.
	for (Mat *m : {&a, &b}) {
		// A pointer to the other header's buf means that header was inline; heap blocks simply
		// change owner.
		if (m->step.p == (m == &a ? b.step.buf : a.step.buf)) {
			m->step.p = m->step.buf;
			m->size.p = &m->rows;
		}
	}
}

} // namespace vez
