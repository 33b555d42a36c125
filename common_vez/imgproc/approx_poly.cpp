// Polygonal approximation of curves by recursive splitting at the farthest point, then one pass
// that drops points lying almost on the straight line between their neighbours.
//
// Integer points are measured in double from the coordinates themselves, so spans of any size
// give defined distances; float points take their differences in single precision and the
// products in double. A slice whose distances are all undefined (not-a-number coordinates) counts
// as close enough, which finite input never reaches.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "common_vez/imgproc/seq_write.h"
#include "vez/imgproc.hpp"

namespace {

constexpr const char *kApproxPolyDPSignature =
        "void vez::approxPolyDP(vez::InputArray, vez::OutputArray, double, bool)";

// The function the writer's assertions name, per point type.
template <typename P>
constexpr const char *kSplitSignature =
        "VezSeq* ivezApproxPolyDP(VezSeq*, int, VezMemStorage*, double) [with T = int; VezSeq = "
        "VezSeq; VezMemStorage = VezMemStorage]";
template <>
constexpr const char *kSplitSignature<VezPoint2D32f> =
        "VezSeq* ivezApproxPolyDP(VezSeq*, int, VezMemStorage*, double) [with T = float; VezSeq "
        "= VezSeq; VezMemStorage = VezMemStorage]";

[[noreturn]] void refuse(int line, const char *text)
{
	std::printf("%s:%d\n, %s\n", __FILE__, line, text);
	std::fflush(stdout);
	std::exit(-1);
}

double diff(int a, int b)
{
	return (double)a - (double)b;
}

double diff(float a, float b)
{
	return (double)(a - b);
}

template <typename P>
bool same(const P &a, const P &b)
{
	return a.x == b.x && a.y == b.y;
}

template <typename P>
double squaredDistance(const P &a, const P &b)
{
	const double dx = diff(a.x, b.x), dy = diff(a.y, b.y);
	return dx * dx + dy * dy;
}

// The split stage on count > 0 points. Slice indices run up to 2 * count - 1 and are read modulo
// count, so the slices of a closed curve may wrap past its end.
template <typename P>
std::vector<P> splitAtFarthest(const std::vector<P> &points, bool closed, double eps2)
{
	const int count = (int)points.size();
	const auto at = [&](int i) -> const P & {
		return points[(size_t)(i < count ? i : i - count)];
	};
	std::vector<P> out;
	std::vector<std::pair<int, int>> slices;
	P endPoint = points[0];
	int passes = 3;
	if (!closed) {
		if (!same(points[0], points[(size_t)count - 1]))
			slices.emplace_back(0, count - 1);
		else
			passes = 1;
	}
	if (closed || passes == 1) {
		// Two points that are about the farthest apart: each pass starts where the
		// previous one found its farthest point.
		int start = 0, offset = 0;
		bool collapse = true;
		for (int pass = 0; pass < passes; pass++) {
			start = (start + offset) % count;
			double farthest = 0;
			for (int j = 1; j < count; j++) {
				const double d = squaredDistance(at(start + j), at(start));
				if (d > farthest) {
					farthest = d;
					offset = j;
				}
			}
			collapse = farthest <= eps2;
		}
		if (collapse) {
			out.push_back(at(start));
		} else {
			const int far = start + offset, farIndex = far % count;
			slices.emplace_back(farIndex, start < farIndex ? start + count : start);
			slices.emplace_back(start, far);
		}
	}

	while (!slices.empty()) {
		const auto [first, last] = slices.back();
		slices.pop_back();
		endPoint = at(last);
		const P &startPoint = at(first);
		int far = -1;
		double farthest = 0, dx = 0, dy = 0;
		if (last > first + 1) {
			dx = diff(endPoint.x, startPoint.x);
			dy = diff(endPoint.y, startPoint.y);
			for (int i = first + 1; i < last && (dx != 0 || dy != 0); i++) {
				const P &p = at(i);
				const double d = std::fabs(diff(p.y, startPoint.y) * dx -
				                           diff(p.x, startPoint.x) * dy);
				if (d > farthest) {
					farthest = d;
					far = i;
				}
			}
		}
		if (far < 0 || farthest * farthest <= eps2 * (dx * dx + dy * dy)) {
			out.push_back(startPoint);
		} else {
			slices.emplace_back(far, last);
			slices.emplace_back(first, far);
		}
	}
	if (!closed)
		out.push_back(endPoint);
	return out;
}

// Whether p, between s and e, lies within epsilon / sqrt(2) of the line s-e and between them.
template <typename P>
bool nearlyOnLine(const P &s, const P &p, const P &e, double eps2)
{
	const double dx = diff(e.x, s.x), dy = diff(e.y, s.y);
	const double px = diff(p.x, s.x), py = diff(p.y, s.y);
	const double dist = std::fabs(px * dy - py * dx);
	const double inner = px * diff(e.x, p.x) + py * diff(e.y, p.y);
	return dist * dist <= 0.5 * eps2 * (dx * dx + dy * dy) && dx != 0 && dy != 0 && inner >= 0;
}

// Drops points lying almost on the line between the last kept point and the next one, until two
// are left. The point after a dropped one is kept untested, so the error of two drops never adds
// up; an open curve keeps its ends, and a closed one whose first point went keeps its last.
template <typename P>
std::vector<P> dropNearlyCollinear(const std::vector<P> &points, bool closed, double eps2)
{
	const int m = (int)points.size();
	if (m <= 2)
		return points;
	std::vector<P> kept;
	int left = m;
	int i = closed ? 0 : 1;
	const int end = closed ? m : m - 1;
	if (!closed)
		kept.push_back(points[0]);
	bool firstDropped = false;
	while (i < end) {
		const P &s = kept.empty() ? points[(size_t)m - 1] : kept.back();
		const P &p = points[(size_t)i];
		const int next = i + 1 < m ? i + 1 : 0;
		const bool mayDrop = left > 2 && !(closed && i == m - 1 && firstDropped);
		if (mayDrop && nearlyOnLine(s, p, points[(size_t)next], eps2)) {
			left--;
			firstDropped |= i == 0;
			if (next != 0 && next < end)
				kept.push_back(points[(size_t)next]);
			i += 2;
		} else {
			kept.push_back(p);
			i++;
		}
	}
	if (!closed)
		kept.push_back(points[(size_t)m - 1]);
	return kept;
}

template <typename P>
VezSeq *approximate(const VezSeq *src, int headerSize, VezMemStorage *storage, double epsilon)
{
	VezSeqWriter writer;
	vezStartWriteSeq(src->flags, headerSize, (int)sizeof(P), storage, &writer);
	std::vector<P> points((size_t)src->total);
	if (!points.empty())
		vezSeqToArray(src, points.data(), VezSlice{0, INT_MAX});
	const bool closed = (src->flags & VEZ_SEQ_FLAG_CLOSED) != 0;
	const double eps2 = epsilon * epsilon;
	// One point is its own approximation, open or closed.
	std::vector<P> result =
	        points.size() <= 1
	                ? points
	                : dropNearlyCollinear(splitAtFarthest(points, closed, eps2), closed, eps2);
	for (const P &p : result)
		writeSeqElem(writer, p, "(writer).seq->elem_size == sizeof(pt)",
		             kSplitSignature<P>);
	return vezEndWriteSeq(&writer);
}

bool isPointCurve(const VezSeq *seq)
{
	const int type = VEZ_MAT_TYPE(seq->flags);
	return (seq->flags & VEZ_SEQ_KIND_MASK) == VEZ_SEQ_KIND_CURVE &&
	       (type == VEZ_32SC2 || type == VEZ_32FC2);
}

} // namespace

extern "C" VezSeq *vezApproxPoly(const void *array, int headerSize, VezMemStorage *storage,
                                 int method, double epsilon, int parameter2)
{
	VezContour header;
	VezSeqBlock block;
	const VezSeq *src = static_cast<const VezSeq *>(array);
	bool recursive = false;
	if (src && (src->flags & VEZ_MAGIC_MASK) == VEZ_SEQ_MAGIC_VAL) {
		if (!isPointCurve(src))
			refuse(__LINE__, "Unsupported sequence type");
		if (!storage)
			storage = src->storage;
		if (!storage)
			refuse(__LINE__, "NULL storage pointer ");
		recursive = parameter2 != 0;
	} else {
		src = vezMatToPointSeq(VEZ_SEQ_KIND_CURVE | (parameter2 ? VEZ_SEQ_FLAG_CLOSED : 0),
		                       const_cast<void *>(array), &header, &block);
		if (!storage)
			refuse(__LINE__, "NULL storage pointer ");
	}
	if (headerSize < 0)
		refuse(__LINE__, "Pass 0 to make the destination header_size == input header_size");
	if (headerSize == 0)
		headerSize = src->header_size;
	if (headerSize < (int)sizeof(VezContour))
		refuse(__LINE__, "New header size must be non-less than sizeof(VezContour)");
	if (method != VEZ_POLY_APPROX_DP)
		refuse(__LINE__, "Unknown approximation method");
	if (!(epsilon >= 0))
		refuse(__LINE__, "Accuracy must be non-negative");

	// Results are linked as their sources are: siblings through the horizontal links,
	// children under their parent's result.
	VezSeq *first = nullptr, *previous = nullptr, *parent = nullptr;
	for (;;) {
		// Every sequence visited is read as points, not only the first.
		if (!isPointCurve(src))
			refuse(__LINE__, "Unsupported sequence type");
		VezSeq *contour =
		        VEZ_MAT_TYPE(src->flags) == VEZ_32SC2
		                ? approximate<VezPoint>(src, headerSize, storage, epsilon)
		                : approximate<VezPoint2D32f>(src, headerSize, storage, epsilon);
		vezBoundingRect(contour, 1);
		contour->up_link = parent;
		contour->prev_link = previous;
		if (previous)
			previous->next_link = contour;
		else if (parent)
			parent->down_link = contour;
		previous = contour;
		if (!first)
			first = contour;
		if (!recursive)
			break;
		if (src->down_link) {
			parent = contour;
			previous = nullptr;
			src = src->down_link;
			continue;
		}
		while (src && !src->next_link) {
			src = src->up_link;
			previous = parent;
			if (parent)
				parent = parent->up_link;
		}
		if (!src)
			break;
		src = src->next_link;
	}
	return first;
}

namespace vez {

void approxPolyDP(InputArray curve_, OutputArray approxCurve, double epsilon, bool closed)
{
	const Mat curve = curve_.getMat();
	if (curve.empty())
		return;
	const int npoints = curve.vectorElemCount(2), depth = curve.depth();
	VEZ_ASSERT(npoints >= 0 && (depth == VEZ_32S || depth == VEZ_32F),
	           "npoints >= 0 && (depth == 4 || depth == 5)", kApproxPolyDPSignature);
	VezMat header = curve;
	Ptr<VezMemStorage> storage(vezCreateMemStorage(0));
	const VezSeq *result = vezApproxPoly(&header, (int)sizeof(VezContour), storage,
	                                     VEZ_POLY_APPROX_DP, epsilon, closed);
	if (result->total == 0)
		return;
	approxCurve.create(result->total, 1, VEZ_MAKETYPE(depth, 2), -1, true);
	vezSeqToArray(result, approxCurve.getMat().data, VezSlice{0, INT_MAX});
}

} // namespace vez
