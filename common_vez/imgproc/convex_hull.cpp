// The convex hull of a planar point set: pointers to the points are sorted by (x, y) and four
// monotone chains (upper-left, upper-right, lower-left, lower-right) are scanned with a stack
// each. Integer turns are exact for every int32 input; float turns stay in single precision.
#include "common_vez/imgproc/convex_hull.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common_vez/imgproc/point_extremes.h"
#include "common_vez/imgproc/seq_write.h"
#include "vez/vez_assert.h"

namespace {

constexpr const char *kHullSignature = "VezSeq* vezConvexHull2(const VezArr*, void*, int, int)";
constexpr const char *kIndicesSignature =
        "void ivezCalcAndWritePtIndices(VezPoint**, int*, int, int, VezSeq*, VezSeqWriter*)";

// Work arrays up to this many entries live on the call's stack; only larger inputs allocate.
constexpr size_t kLocalEntries = 1032;

template <typename T>
class ScratchArray {
public:
	explicit ScratchArray(size_t n)
	{
		if (n > kLocalEntries) {
			heap.resize(n);
			data = heap.data();
		}
	}
	T *data = local;

private:
	T local[kLocalEntries];
	std::vector<T> heap;
};

[[noreturn]] void refuse(const char *message)
{
	std::puts(message);
	std::fflush(stdout);
	std::exit(-1);
}

int sign(float v)
{
	return (v > 0) - (v < 0);
}

int headerSignature(const void *header)
{
	int word;
	std::memcpy(&word, header, sizeof word);
	return word & (int)VEZ_MAGIC_MASK;
}

struct IntPoints {
	using Point = VezPoint;
	static bool same(const Point &a, const Point &b) { return a.x == b.x && a.y == b.y; }
	static bool less(const Point *a, const Point *b)
	{
		return a->x < b->x || (a->x == b->x && a->y < b->y);
	}
	static bool lowerY(const Point &a, const Point &b) { return a.y < b.y; }
	static int rise(const Point &from, const Point &to)
	{
		return (to.y > from.y) - (to.y < from.y);
	}
	static bool moved(const Point &prev, const Point &cur) { return !same(prev, cur); }
	// The sign of ay * bx - ax * by for the turn prev -> cur -> next.
	static int turn(const Point &prev, const Point &cur, const Point &next)
	{
		return crossSign((int64_t)cur.y - prev.y, (int64_t)next.x - cur.x,
		                 (int64_t)cur.x - prev.x, (int64_t)next.y - cur.y);
	}

	// The leftmost of the lowest and of the highest points, gathered in input order: the sorted
	// order then finds the first of each by a binary search, and the input's rectangle is known
	// without a pass of its own.
	class Extremes {
	public:
		explicit Extremes(const Point &p) : low_(p), high_(p) {}
		void add(const Point &p)
		{
			if (p.y < low_.y || (p.y == low_.y && p.x < low_.x))
				low_ = p;
			if (p.y > high_.y || (p.y == high_.y && p.x < high_.x))
				high_ = p;
		}
		void rows(Point *const *points, int n, int &miny, int &maxy) const
		{
			const auto first = [&](const Point &key) {
				return (int)(std::lower_bound(points, points + n, &key, less) -
				             points);
			};
			miny = first(low_);
			maxy = first(high_);
		}
		VezRect rect(Point *const *points, int n) const
		{
			return rectOfExtremes(points[0]->x, low_.y, points[n - 1]->x, high_.y);
		}

	private:
		Point low_, high_;
	};
};

struct FloatPoints {
	using Point = VezPoint2D32f;
	static bool same(const Point &a, const Point &b) { return a.x == b.x && a.y == b.y; }
	// A strict order for every value, NaN after all numbers, so the sort stays in range.
	static bool lessValue(float a, float b)
	{
		return !std::isnan(a) && (std::isnan(b) || a < b);
	}
	static bool less(const Point *a, const Point *b)
	{
		return lessValue(a->x, b->x) || (!lessValue(b->x, a->x) && lessValue(a->y, b->y));
	}
	static bool lowerY(const Point &a, const Point &b) { return a.y < b.y; }
	static int rise(const Point &from, const Point &to) { return sign(to.y - from.y); }
	static bool moved(const Point &prev, const Point &cur)
	{
		return cur.x - prev.x != 0 || cur.y - prev.y != 0;
	}
	static int turn(const Point &prev, const Point &cur, const Point &next)
	{
		const float ax = cur.x - prev.x, ay = cur.y - prev.y;
		const float bx = next.x - cur.x, by = next.y - cur.y;
		return sign(ay * bx - ax * by);
	}

	// The input's rectangle, gathered in input order. Points that are not numbers have no
	// order by height, so the first lowest and highest points are looked for in sorted order.
	class Extremes {
	public:
		explicit Extremes(const Point &p) : bits_(bitsOf(p.x), bitsOf(p.y)) {}
		void add(const Point &p) { bits_.add(bitsOf(p.x), bitsOf(p.y)); }
		void rows(Point *const *points, int n, int &miny, int &maxy) const
		{
			miny = maxy = 0;
			for (int i = 1; i < n; i++) {
				if (lowerY(*points[i], *points[miny]))
					miny = i;
				if (lowerY(*points[maxy], *points[i]))
					maxy = i;
			}
		}
		VezRect rect(Point *const *, int) const { return bits_.rect(); }

	private:
		static int32_t bitsOf(float v)
		{
			int32_t bits;
			std::memcpy(&bits, &v, sizeof bits);
			return bits;
		}
		FloatExtremes bits_;
	};
};

// One monotone chain from start toward end: stack gets the chain's positions (and one look-ahead
// position past them); the result is the number of chain positions. A point whose rise from the
// current one has the sign nsign is passed over; a turn of sign sign2 keeps the current point.
template <typename Points>
int scanChain(typename Points::Point *const *points, int start, int end, int *stack, int nsign,
              int sign2)
{
	if (start == end || Points::same(*points[start], *points[end])) {
		stack[0] = start;
		return 1;
	}
	const int incr = end > start ? 1 : -1;
	int prev = start, cur = start + incr, next = cur + incr;
	int size = 3;
	stack[0] = prev;
	stack[1] = cur;
	stack[2] = next;
	const int stop = end + incr;
	while (next != stop) {
		const auto &p = *points[prev], &c = *points[cur], &n = *points[next];
		if (Points::rise(c, n) == nsign) {
			next += incr;
			stack[size - 1] = next;
		} else if (Points::turn(p, c, n) == sign2 && Points::moved(p, c)) {
			prev = cur;
			cur = next;
			next += incr;
			stack[size] = next;
			size++;
		} else if (prev == start) {
			cur = next;
			stack[1] = cur;
			next += incr;
			stack[2] = next;
		} else {
			stack[size - 2] = next;
			cur = prev;
			prev = stack[size - 4];
			size--;
		}
	}
	return size - 1;
}

enum class HullForm { Points, Pointers, Indices };

// Writes hull vertices in the chosen form, never more than the input has points: only
// non-finite float coordinates could make the chains repeat points.
struct HullOutput {
	HullForm form;
	VezSeqWriter writer;
	VezSeq *input;
	void **pointers;
	int left;

	void emit(int *stack, int start, int end)
	{
		const int incr = end >= start ? 1 : -1;
		const int count = std::min(std::abs(end - start), left);
		left -= count;
		end = start + incr * count;
		if (form == HullForm::Indices) {
			ivezCalcAndWritePtIndices(reinterpret_cast<VezPoint **>(pointers), stack,
			                          start, end, input, &writer);
			return;
		}
		for (int i = start; i != end; i += incr) {
			void *pointer = pointers[stack[i]];
			if (form == HullForm::Pointers) {
				writeSeqElem(writer, pointer,
				             "(writer).seq->elem_size == sizeof(pointer[0])",
				             kHullSignature);
			} else {
				VezPoint point;
				std::memcpy(&point, pointer, sizeof point);
				writeSeqElem(writer, point,
				             "(writer).seq->elem_size == sizeof(*pointer[0])",
				             kHullSignature);
			}
		}
	}
};

// Sorts the pointers, scans the chains into OUT and gives the input's rectangle.
template <typename Points>
VezRect scanHull(void **pointerWords, int n, const typename Points::Extremes &extremes, int *stack,
                 int orientation, HullOutput &out)
{
	using Point = typename Points::Point;
	Point **points = reinterpret_cast<Point **>(pointerWords);
	// A lambda rather than a function pointer, so the comparison is inlined into the sort.
	std::sort(points, points + n,
	          [](const Point *a, const Point *b) { return Points::less(a, b); });
	const VezRect rect = extremes.rect(points, n);
	int miny, maxy;
	extremes.rows(points, n, miny, maxy);
	// One point, or all the same (a point that is not a number never equals itself).
	if (n == 1 || Points::same(*points[0], *points[n - 1])) {
		stack[0] = 0;
		out.emit(stack, 0, 1);
		return rect;
	}

	// The upper part: both chains share the stack, the right one after the left one.
	int *a = stack;
	int na = scanChain<Points>(points, 0, maxy, a, -1, 1);
	int *b = stack + na;
	int nb = scanChain<Points>(points, n - 1, maxy, b, -1, -1);
	if (orientation == VEZ_COUNTER_CLOCKWISE) {
		std::swap(a, b);
		std::swap(na, nb);
	}
	out.emit(a, 0, na - 1);
	out.emit(b, nb - 1, 0);
	const int stop = nb > 2 ? b[1] : na > 2 ? a[na - 2] : -1;

	int *c = stack;
	int nc = scanChain<Points>(points, 0, miny, c, 1, -1);
	int *d = stack + nc;
	int nd = scanChain<Points>(points, n - 1, miny, d, 1, 1);
	if (orientation != VEZ_COUNTER_CLOCKWISE) {
		std::swap(c, d);
		std::swap(nc, nd);
	}
	if (stop >= 0) {
		const int check = nc > 2 ? c[1] : nc + nd > 2 ? d[2 - nc] : -1;
		// All points on one line: the lower part would repeat the upper one.
		if (check == stop || (check >= 0 && Points::same(*points[check], *points[stop]))) {
			nc = std::min(nc, 2);
			nd = std::min(nd, 2);
		}
	}
	out.emit(c, 0, nc - 1);
	out.emit(d, nd - 1, 0);
	return rect;
}

// Collects pointers to the N points of INPUT, learning their extremes on the way, and scans
// their hull into OUT; gives the input's rectangle.
template <typename Points>
VezRect hullOf(VezSeq *input, int n, int orientation, HullOutput &out)
{
	using Point = typename Points::Point;
	ScratchArray<void *> pointers((size_t)n);
	ScratchArray<int> stack((size_t)n + 2);
	VezSeqReader reader;
	vezStartReadSeq(input, &reader, 0);
	typename Points::Extremes extremes(*reinterpret_cast<const Point *>(reader.ptr));
	for (int i = 0; i < n; i++) {
		pointers.data[i] = reader.ptr;
		extremes.add(*reinterpret_cast<const Point *>(reader.ptr));
		reader.ptr += sizeof(Point);
		if (reader.ptr >= reader.block_max)
			vezChangeSeqBlock(&reader, 1);
	}
	out.pointers = pointers.data;
	return scanHull<Points>(pointers.data, n, extremes, stack.data, orientation, out);
}

VezMat *matrixWithData(void *array)
{
	VezMat *m = static_cast<VezMat *>(array);
	return m && headerSignature(m) == VEZ_MAT_MAGIC_VAL && m->cols > 0 && m->rows > 0 && m->data
	               ? m
	               : nullptr;
}

} // namespace

void ivezCalcAndWritePtIndices(VezPoint **pointers, int *stack, int start, int end, VezSeq *input,
                               VezSeqWriter *writer)
{
	VEZ_ASSERT(writer->seq->elem_size == (int)sizeof(int),
	           "(*writer).seq->elem_size == sizeof(idx)", kIndicesSignature);
	const int incr = end >= start ? 1 : -1;
	for (int i = start; i != end; i += incr) {
		const uintptr_t at = reinterpret_cast<uintptr_t>(pointers[stack[i]]);
		const VezSeqBlock *block = input->first;
		int index = -1;
		do {
			const uintptr_t offset =
			        (at - reinterpret_cast<uintptr_t>(block->data)) / sizeof(VezPoint);
			if (at >= reinterpret_cast<uintptr_t>(block->data) &&
			    offset < (uintptr_t)block->count) {
				index = block->start_index + (int)offset -
				        input->first->start_index;
				break;
			}
			block = block->next;
		} while (block != input->first);
		if (index < 0) {
			std::printf("%s:%d Internal error\n", __FILE__, __LINE__);
			std::fflush(stdout);
			std::exit(-1);
		}
		writeSeqElem(*writer, index, "(*writer).seq->elem_size == sizeof(idx)",
		             kIndicesSignature);
	}
}

extern "C" VezSeq *vezConvexHull2(const VezArr *array, void *hullStorage, int orientation,
                                  int returnPoints)
{
	VezContour inputHeader, hullHeader;
	VezSeqBlock inputBlock, hullBlock;
	VezSeq *input;
	if (array && headerSignature(array) == (int)VEZ_SEQ_MAGIC_VAL) {
		input = static_cast<VezSeq *>(const_cast<VezArr *>(array));
		const int type = VEZ_MAT_TYPE(input->flags);
		if (type != VEZ_32SC2 && type != VEZ_32FC2)
			refuse("Unsupported sequence type");
		if (!hullStorage)
			hullStorage = input->storage;
	} else {
		input = vezMatToPointSeq(0, const_cast<VezArr *>(array), &inputHeader, &inputBlock);
		if (!hullStorage)
			refuse("Destination must be valid memory storage or matrix");
	}
	const int type = VEZ_MAT_TYPE(input->flags);
	const int n = input->total;

	HullOutput out{};
	out.input = input;
	out.left = n;
	VezMat *mat = nullptr;
	if (hullStorage && headerSignature(hullStorage) == (int)VEZ_STORAGE_MAGIC_VAL) {
		VezMemStorage *storage = static_cast<VezMemStorage *>(hullStorage);
		if (returnPoints) {
			out.form = HullForm::Points;
			vezStartWriteSeq(VEZ_SEQ_KIND_CURVE | VEZ_SEQ_FLAG_CLOSED | type,
			                 (int)sizeof(VezContour), (int)sizeof(VezPoint), storage,
			                 &out.writer);
		} else {
			out.form = HullForm::Pointers;
			vezStartWriteSeq(
			        VEZ_SEQ_KIND_CURVE | VEZ_SEQ_FLAG_CLOSED | VEZ_SEQ_ELTYPE_PPOINT,
			        (int)sizeof(VezContour), (int)sizeof(void *), storage, &out.writer);
		}
		if (n == 0)
			return nullptr;
	} else if ((mat = matrixWithData(hullStorage)) != nullptr) {
		if ((mat->cols != 1 && mat->rows != 1) || (mat->type & VEZ_MAT_CONT_FLAG) == 0)
			refuse("The hull matrix should be continuous and have a single row or a "
			       "single column");
		const int64_t length = (int64_t)mat->rows + mat->cols - 1;
		if (length < n)
			refuse("The hull matrix size might be not enough to fit the hull");
		const int matType = VEZ_MAT_TYPE(mat->type);
		if (matType != type && matType != VEZ_32SC1)
			refuse("The hull matrix must have the same type as input or 32sC1 "
			       "(integers)");
		VezSeq *hull = vezMakeSeqHeaderForArray(
		        VEZ_SEQ_KIND_CURVE | VEZ_SEQ_FLAG_CLOSED | matType, (int)sizeof(VezContour),
		        VEZ_ELEM_SIZE(matType), mat->data, (int)length, &hullHeader.seq,
		        &hullBlock);
		vezClearSeq(hull);
		if (n == 0)
			refuse("Point sequence can not be empty if the output is matrix");
		out.form = matType == VEZ_32SC1 ? HullForm::Indices : HullForm::Points;
		vezStartAppendToSeq(hull, &out.writer);
	} else {
		refuse("Destination must be valid memory storage or matrix");
	}

	const VezRect rect = type == VEZ_32SC2 ? hullOf<IntPoints>(input, n, orientation, out)
	                                       : hullOf<FloatPoints>(input, n, orientation, out);

	VezSeq *hull = vezEndWriteSeq(&out.writer);
	if (mat) {
		if (mat->rows > mat->cols)
			mat->rows = hull->total;
		else
			mat->cols = hull->total;
		return nullptr;
	}
	// A caller's contour keeps its cached rectangle; any other input is measured.
	const bool cached =
	        input->header_size >= (int)sizeof(VezContour) && input != &inputHeader.seq;
	reinterpret_cast<VezContour *>(hull)->rect =
	        cached ? reinterpret_cast<VezContour *>(input)->rect : rect;
	return hull;
}
