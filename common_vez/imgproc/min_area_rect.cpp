// The rotated rectangle of least area around a point set: rotating calipers walk round the convex
// hull, each step turning the four supporting lines until one lies on a hull edge.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vez/imgproc.hpp"
#include "vez/inline_buffer.hpp"

namespace {

constexpr double kPi = 3.141592653589793;

float degrees(double radians)
{
	return (float)(radians * 180 / kPi);
}

VezBox2D onePoint(const VezPoint2D32f &p)
{
	return VezBox2D{p, {0, 0}, 0};
}

// The segment from p0 to p1 as a box of no height, turned the segment's way.
VezBox2D twoPoints(const VezPoint2D32f &p0, const VezPoint2D32f &p1)
{
	const double dx = (double)p1.x - p0.x, dy = (double)p1.y - p0.y;
	return VezBox2D{{(p0.x + p1.x) * 0.5f, (p0.y + p1.y) * 0.5f},
	                {(float)std::sqrt(dx * dx + dy * dy), 0},
	                degrees(std::atan2(dy, dx))};
}

// Hulls that the calipers cannot turn round (all turns zero after the conversion to float, or
// not numbers) get the segment between their extreme points: left to right, or bottom to top
// when every x is the same.
VezBox2D extremeSegment(const VezPoint2D32f *p, int n)
{
	int left = 0, right = 0, bottom = 0, top = 0;
	for (int i = 1; i < n; i++) {
		if (p[i].x < p[left].x)
			left = i;
		if (p[i].x > p[right].x)
			right = i;
		if (p[i].y < p[bottom].y)
			bottom = i;
		if (p[i].y > p[top].y)
			top = i;
	}
	return p[left].x == p[right].x ? twoPoints(p[bottom], p[top])
	                               : twoPoints(p[left], p[right]);
}

// An edge vector or a caliper direction. The walk runs in double: in single precision near-equal
// cosines pick the wrong caliper, and the box comes out narrower than the points.
struct Vector2D {
	double x, y;
};

// The calipers on n >= 3 hull points without consecutive equal ones.
VezBox2D rotatingCalipers(const VezPoint2D32f *p, int n)
{
	vez::InlineBuffer<Vector2D> vect((size_t)n);
	vez::InlineBuffer<double> inv((size_t)n);
	int left = 0, right = 0, top = 0, bottom = 0;
	for (int i = 0; i < n; i++) {
		if (p[i].x < p[left].x)
			left = i;
		if (p[i].x > p[right].x)
			right = i;
		if (p[i].y > p[top].y)
			top = i;
		if (p[i].y < p[bottom].y)
			bottom = i;
		const VezPoint2D32f &next = p[i + 1 < n ? i + 1 : 0];
		const double dx = (double)next.x - p[i].x, dy = (double)next.y - p[i].y;
		vect[i] = Vector2D{dx, dy};
		inv[i] = 1.0 / std::sqrt(dx * dx + dy * dy);
	}

	int orientation = 0;
	for (int i = 0; i < n && orientation == 0; i++) {
		const Vector2D &a = vect[i > 0 ? i - 1 : n - 1], &b = vect[i];
		const double convexity = a.x * b.y - a.y * b.x;
		orientation = (convexity > 0) - (convexity < 0);
	}
	if (orientation == 0)
		return extremeSegment(p, n);

	double baseA = orientation, baseB = 0;
	int seq[4] = {bottom, right, top, left};
	double minArea = DBL_MAX;
	int bestLeft = left, bestBottom = bottom;
	double bestA = baseA, bestB = baseB, bestWidth = 0, bestHeight = 0;
	for (int k = 0; k < n; k++) {
		const double cosines[4] = {
		        (baseA * vect[seq[0]].x + baseB * vect[seq[0]].y) * inv[seq[0]],
		        (-baseB * vect[seq[1]].x + baseA * vect[seq[1]].y) * inv[seq[1]],
		        (-baseA * vect[seq[2]].x - baseB * vect[seq[2]].y) * inv[seq[2]],
		        (baseB * vect[seq[3]].x - baseA * vect[seq[3]].y) * inv[seq[3]],
		};
		int main = 0;
		for (int i = 1; i < 4; i++)
			if (cosines[i] > cosines[main])
				main = i;
		const double leadX = vect[seq[main]].x * inv[seq[main]];
		const double leadY = vect[seq[main]].y * inv[seq[main]];
		switch (main) {
		case 0:
			baseA = leadX;
			baseB = leadY;
			break;
		case 1:
			baseA = leadY;
			baseB = -leadX;
			break;
		case 2:
			baseA = -leadX;
			baseB = -leadY;
			break;
		default:
			baseA = -leadY;
			baseB = leadX;
			break;
		}
		seq[main] = seq[main] + 1 < n ? seq[main] + 1 : 0;

		const double width = ((double)p[seq[1]].x - p[seq[3]].x) * baseA +
		                     ((double)p[seq[1]].y - p[seq[3]].y) * baseB;
		const double height = -((double)p[seq[2]].x - p[seq[0]].x) * baseB +
		                      ((double)p[seq[2]].y - p[seq[0]].y) * baseA;
		const double area = width * height;
		// The first step is always kept, so an area that is not a number still leaves a
		// rectangle to report.
		if (k == 0 || area <= minArea) {
			minArea = area;
			bestLeft = seq[3];
			bestBottom = seq[0];
			bestA = baseA;
			bestB = baseB;
			bestWidth = width;
			bestHeight = height;
		}
	}

	const double a1 = bestA, b1 = bestB, a2 = -bestB, b2 = bestA;
	const double c1 = a1 * p[bestLeft].x + b1 * p[bestLeft].y;
	const double c2 = a2 * p[bestBottom].x + b2 * p[bestBottom].y;
	const double idet = 1 / (a1 * b2 - a2 * b1);
	const double cornerX = (c1 * b2 - c2 * b1) * idet, cornerY = (a1 * c2 - a2 * c1) * idet;
	const double side1X = a1 * bestWidth, side1Y = b1 * bestWidth;
	const double side2X = a2 * bestHeight, side2Y = b2 * bestHeight;
	return VezBox2D{{(float)(cornerX + (side1X + side2X) * 0.5),
	                 (float)(cornerY + (side1Y + side2Y) * 0.5)},
	                {(float)std::sqrt(side1X * side1X + side1Y * side1Y),
	                 (float)std::sqrt(side2X * side2X + side2Y * side2Y)},
	                degrees(std::atan2(side1Y, side1X))};
}

// The hull's points as floats without consecutive equal ones (the last and the first count as
// consecutive): integer points beyond 2^24 may meet once converted.
int floatHull(const VezSeq *hull, vez::InlineBuffer<VezPoint2D32f> &points)
{
	const int n = hull->total;
	points.allocate((size_t)n);
	vezSeqToArray(hull, points, VezSlice{0, INT_MAX});
	if (VEZ_MAT_TYPE(hull->flags) == VEZ_32SC2)
		for (int i = 0; i < n; i++) {
			VezPoint q;
			std::memcpy(&q, &points[i], sizeof q);
			points[i] = VezPoint2D32f{(float)q.x, (float)q.y};
		}
	int kept = 0;
	for (int i = 0; i < n; i++)
		if (kept == 0 || points[i].x != points[kept - 1].x ||
		    points[i].y != points[kept - 1].y)
			points[kept++] = points[i];
	while (kept > 1 && points[kept - 1].x == points[0].x && points[kept - 1].y == points[0].y)
		kept--;
	return kept;
}

} // namespace

extern "C" VezBox2D vezMinAreaRect2(const VezArr *array, VezMemStorage *storage)
{
	VezContour header;
	VezSeqBlock block;
	const VezSeq *points = static_cast<const VezSeq *>(array);
	if (points && (points->flags & VEZ_MAGIC_MASK) == VEZ_SEQ_MAGIC_VAL) {
		const int type = VEZ_MAT_TYPE(points->flags);
		if (type != VEZ_32SC2 && type != VEZ_32FC2 &&
		    (points->flags & 0x3FFF) != (VEZ_SEQ_KIND_CURVE | VEZ_SEQ_ELTYPE_PPOINT)) {
			std::printf("Input sequence must consist of 2d points or pointers to 2d "
			            "points");
			std::fflush(stdout);
			std::exit(-1);
		}
		if (!storage)
			storage = points->storage;
	} else {
		points = vezMatToPointSeq(0, const_cast<VezArr *>(array), &header, &block);
	}

	vez::Ptr<VezMemStorage> temp(storage ? vezCreateChildMemStorage(storage)
	                                     : vezCreateMemStorage(1 << 10));
	const VezSeq *hull = vezConvexHull2(points, temp, 1, 1);
	if (!hull)
		return VezBox2D{};
	vez::InlineBuffer<VezPoint2D32f> hullPoints;
	const int n = floatHull(hull, hullPoints);
	return n == 1   ? onePoint(hullPoints[0])
	       : n == 2 ? twoPoints(hullPoints[0], hullPoints[1])
	                : rotatingCalipers(hullPoints, n);
}

namespace vez {

VezBox2D minAreaRect(InputArray points)
{
	const Mat m = points.getMat();
	if (m.empty())
		return VezBox2D{};
	VezMat header = m;
	return vezMinAreaRect2(&header, nullptr);
}

} // namespace vez
