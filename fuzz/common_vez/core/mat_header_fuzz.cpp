// Plain matrix headers built through the header functions from fuzzed rows, columns, types and
// steps over a buffer the harness owns, then viewed, reshaped and queried with fuzzed ranges,
// rectangles and diagonals; plus counted blocks created, cloned and released at sizes bounded to
// 64 MiB. Every view that comes back with data must describe memory inside its source, and a
// reshape that succeeds must keep the element count.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vez/copy_c.h"
#include "vez/mat_c.h"

namespace {

constexpr size_t kBufferBytes = 1 << 16;
constexpr int64_t kMaxBlockBytes = int64_t{64} << 20;
alignas(16) unsigned char buffer[kBufferBytes];

struct Input {
	const uint8_t *p;
	size_t left;

	int32_t next()
	{
		int32_t v = 0;
		const size_t n = left < sizeof v ? left : sizeof v;
		std::memcpy(&v, p, n);
		p += n;
		left -= n;
		return v;
	}
	// A small value most of the time, any value otherwise, so ranges both fit and miss.
	int32_t size()
	{
		const int32_t v = next();
		return (v & 0x10000) ? v : (v & 0xFF) - 2;
	}
};

// Offsets from src's data of the first and past-the-last byte that v describes.
bool insideSource(const VezMat &src, const VezMat &v)
{
	if (!v.data || v.rows <= 0 || v.cols <= 0)
		return true;
	const int64_t esz = VEZ_ELEM_SIZE(src.type);
	const int64_t extent = (int64_t)(src.rows - 1) * src.step + (int64_t)src.cols * esz;
	const int64_t first = v.data - src.data;
	const int64_t last_end = first + (int64_t)(v.rows - 1) * v.step + (int64_t)v.cols * esz;
	return first >= 0 && last_end <= extent;
}

void checkView(const VezMat &src, const VezMat *view)
{
	if (view && !insideSource(src, *view))
		std::abort();
}

void viewsOf(const VezMat &src, Input &in)
{
	VezMat v;
	checkView(src, vezGetDiag(&src, &v, in.size()));
	const int c0 = in.size(), c1 = in.size();
	checkView(src, vezGetCols(&src, &v, c0, c1));
	const int r0 = in.size(), r1 = in.size(), dr = in.size();
	checkView(src, vezGetRows(&src, &v, r0, r1, dr));
	const VezRect rect{in.size(), in.size(), in.size(), in.size()};
	checkView(src, vezGetSubRect(&src, &v, rect));

	const int new_cn = in.size(), new_rows = in.size();
	VezMat r;
	vezReshape(&src, &r, new_cn, new_rows);
	// A source with data is small (it fits the buffer or a bounded block), so are its counts.
	if (src.data && r.data == src.data && r.rows > 0 &&
	    (int64_t)r.rows * r.cols * VEZ_MAT_CN(r.type) !=
	            (int64_t)src.rows * src.cols * VEZ_MAT_CN(src.type))
		std::abort();

	int sizes[2];
	VezSize size;
	int step;
	unsigned char *data;
	(void)vezGetElemType(&src);
	(void)vezGetDims(&src, sizes);
	(void)vezGetDimSize(&src, in.next());
	(void)vezGetSize(&src);
	vezGetRawData(&src, &data, &step, &size);
}

// A header over the harness's buffer whose rows all fit it.
void headerOverBuffer(Input &in)
{
	const int rows = in.size(), cols = in.size(), type = in.next(), step = in.next();
	VezMat m;
	if (!vezInitMatHeader(&m, rows, cols, type, buffer, step))
		return;
	const int64_t esz = VEZ_ELEM_SIZE(m.type);
	const int64_t extent = (int64_t)(m.rows - 1) * m.step + (int64_t)m.cols * esz;
	if (m.rows <= 0 || m.cols <= 0 || m.step < m.cols * esz || extent > (int64_t)kBufferBytes) {
		m.data = nullptr; // the queries still run; a view must then have no data
		viewsOf(m, in);
		return;
	}
	viewsOf(m, in);
}

// A counted block, cloned and viewed, then released.
void countedBlock(Input &in)
{
	const int rows = in.size(), cols = in.size(), type = in.next() & VEZ_MAT_TYPE_MASK;
	const int64_t elements = (int64_t)rows * cols;
	if (elements > kMaxBlockBytes || elements < -kMaxBlockBytes ||
	    elements * VEZ_ELEM_SIZE(type) > kMaxBlockBytes)
		return;
	VezMat *m = vezCreateMat(rows, cols, type);
	if (!m)
		return;
	if (m->data && VEZ_MAT_DEPTH(type) != VEZ_USRTYPE1) {
		VezMat *clone = vezCloneMat(m);
		if (clone)
			viewsOf(*clone, in);
		vezReleaseMat(&clone);
	}
	vezReleaseMat(&m);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	Input in{data, size};
	while (in.left > 0) {
		if (in.next() & 1)
			countedBlock(in);
		else
			headerOverBuffer(in);
	}
	return 0;
}
