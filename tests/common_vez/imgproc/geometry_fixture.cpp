// Writes random point sets with their convex hulls (every form and orientation), polygon
// approximations (integer and float copies, closed and open) and minimum-area rectangles as JSON
// lines, for scipy and shapely to check.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "vez/imgproc.hpp"

namespace {

// Each emit function turns one generated input into one JSON line: library calls run on the
// points, mostly through a sequence held by a Storage, and the results are copied into vectors or
// strings and printed beside the input that produced them. pointSet and walk draw from the one
// generator that main seeds and passes by reference, so adding, removing or reordering a draw
// shifts all later random inputs. Storage releases its memory at scope end, so sequences and
// pointers taken from it must be read before that.
struct Storage {
	Storage() : s(vezCreateMemStorage(0)) {}
	~Storage() { vezReleaseMemStorage(&s); }
	VezMemStorage *s;
};

std::string json(double v)
{
	char text[32];
	// Nine significant digits let a float read back as the same value, and the integers used here,
	// up to 1000000 in size, print in full.
	std::snprintf(text, sizeof text, "%.9g", v);
	return text;
}

template <typename Point>
std::string json(const std::vector<Point> &points)
{
	std::string out = "[";
	// The points (1,2) and (3,4) give [[1,2],[3,4]], and an empty vector gives []. Integer and
	// float coordinates both convert to double for the scalar overload.
	for (size_t i = 0; i < points.size(); i++)
		out += (i ? ",[" : "[") + json(points[i].x) + "," + json(points[i].y) + "]";
	return out + "]";
}

template <typename Point>
VezSeq *sequenceOf(VezMemStorage *storage, int flags, const std::vector<Point> &points)
{
	VezSeq *seq = vezCreateSeq(flags, (int)sizeof(VezContour), (int)sizeof(Point), storage);
	for (const Point &p : points)
		vezSeqPush(seq, &p);
	return seq;
}

template <typename T>
std::vector<T> elements(const VezSeq *seq)
{
	std::vector<T> out((size_t)seq->total);
	// T must be what the sequence stores: points, or pointers to points for a hull asked for in
	// that form. An empty vector is skipped, since its data() may be null.
	if (!out.empty())
		vezSeqToArray(seq, out.data(), VezSlice{0, INT_MAX});
	return out;
}

// n points within +-range, with runs of duplicates and of collinear points.
std::vector<VezPoint> pointSet(int n, int range, std::mt19937 &rng)
{
	std::uniform_int_distribution<int> coord(-range, range);
	std::vector<VezPoint> points;
	while ((int)points.size() < n) {
		const unsigned pick = rng() % 10;
		if (pick == 0 && !points.empty()) {
			points.push_back(points[rng() % points.size()]);
		} else if (pick == 1 && points.size() >= 2) {
			// Points on the line through two earlier ones, at integer steps.
			const VezPoint a = points[rng() % points.size()];
			// Both ends are copies, because push_back below may reallocate the vector.
			const VezPoint b = points[rng() % points.size()];
			const int g = std::gcd(std::abs(b.x - a.x), std::abs(b.y - a.y));
			// Two equal points give no direction, and dividing by g would divide by zero, so the
			// loop draws again.
			if (g == 0)
				continue;
			const int sx = (b.x - a.x) / g, sy = (b.y - a.y) / g;
			// From (0,0) to (6,4), g is 2 and the step is (3,2), which adds (3,2) and (6,4). As k
			// stops at g, the new points lie between a and b and stay within the range; reaching g
			// adds a duplicate of b.
			for (int k = 1; k <= g && k <= 6 && (int)points.size() < n; k++)
				points.push_back(VezPoint{a.x + k * sx, a.y + k * sy});
		} else {
			points.push_back(VezPoint{coord(rng), coord(rng)});
		}
	}
	return points;
}

template <typename Point>
void emitHull(const char *kind, const std::vector<Point> &points, int type)
{
	Storage storage;
	VezSeq *input = sequenceOf(storage.s, type, points);
	std::string line = std::string("{\"kind\":\"") + kind + "\",\"points\":" + json(points);
	for (int orientation : {1, 2}) {
		const std::string o = std::to_string(orientation);
		line += ",\"hull" + o + "\":" +
		        json(elements<Point>(vezConvexHull2(input, nullptr, orientation, 1)));
		std::vector<Point> pointed;
		// The elements are pointers here, so they are followed while storage is still alive.
		for (Point *p : elements<Point *>(vezConvexHull2(input, nullptr, orientation, 0)))
			pointed.push_back(*p);
		line += ",\"pointer" + o + "\":" + json(pointed);
		std::vector<int> indices(points.size());
		// The header lets the call write into indices, which has room for a hull that uses every
		// point. The loop below reads column.rows after the call as the number of indices.
		VezMat column = vezMat((int)points.size(), 1, VEZ_32SC1, indices.data());
		vezConvexHull2(input, &column, orientation, 1);
		std::string list = "[";
		for (int i = 0; i < column.rows; i++)
			list += (i ? "," : "") + std::to_string(indices[(size_t)i]);
		line += ",\"index" + o + "\":" + list + "]";
	}
	std::printf("%s}\n", line.c_str());
}

template <typename Point>
std::vector<Point> approximated(const std::vector<Point> &points, int type, bool closed,
                                double epsilon)
{
	Storage storage;
	// Whether the curve is closed reaches the approximation only through the sequence's flags.
	VezSeq *curve = sequenceOf(
	        storage.s, type | VEZ_SEQ_KIND_CURVE | (closed ? VEZ_SEQ_FLAG_CLOSED : 0), points);
	return elements<Point>(vezApproxPoly(curve, 0, storage.s, VEZ_POLY_APPROX_DP, epsilon, 0));
}

std::vector<VezPoint2D32f> floatsOf(const std::vector<VezPoint> &points)
{
	std::vector<VezPoint2D32f> out;
	for (const VezPoint &p : points)
		out.push_back(VezPoint2D32f{(float)p.x, (float)p.y});
	return out;
}

void emitApprox(const std::vector<VezPoint> &points, bool closed, double epsilon)
{
	std::printf("{\"kind\":\"approx\",\"points\":%s,\"closed\":%s,\"eps\":%s,\"int\":%s,"
	            "\"float\":%s}\n",
	            json(points).c_str(), closed ? "true" : "false", json(epsilon).c_str(),
	            json(approximated(points, VEZ_32SC2, closed, epsilon)).c_str(),
	            json(approximated(floatsOf(points), VEZ_32FC2, closed, epsilon)).c_str());
}

// A random walk: a polyline, or (closed) a contour.
std::vector<VezPoint> walk(int n, std::mt19937 &rng)
{
	std::vector<VezPoint> points = {{(int)(rng() % 201) - 100, (int)(rng() % 201) - 100}};
	std::uniform_int_distribution<int> step(-25, 25);
	while ((int)points.size() < n) {
		const VezPoint &p = points.back();
		// Both coordinates are computed before push_back runs, so the reference p is no longer
		// needed if the vector reallocates.
		points.push_back(VezPoint{std::clamp(p.x + step(rng), -1000, 1000),
		                          std::clamp(p.y + step(rng), -1000, 1000)});
	}
	return points;
}

void emitDense(double a, double b, double turn, int n, bool closed, double epsilon)
{
	std::vector<VezPoint2D32f> points;
	// The angle step is a full turn over n in both cases. With n = 400, a closed curve has 400
	// samples and does not repeat its first; an open one has 200 and stops one step short of half
	// a turn.
	const int samples = closed ? n : n / 2;
	for (int i = 0; i < samples; i++) {
		const double t = 2 * 3.141592653589793 * i / n;
		const double x = a * std::cos(t), y = b * std::sin(t);
		points.push_back(
		        VezPoint2D32f{(float)(x * std::cos(turn) - y * std::sin(turn) + 7),
		                      (float)(x * std::sin(turn) + y * std::cos(turn) - 3)});
	}
	std::printf("{\"kind\":\"dense\",\"points\":%s,\"closed\":%s,\"eps\":%s,\"result\":%s}\n",
	            json(points).c_str(), closed ? "true" : "false", json(epsilon).c_str(),
	            json(approximated(points, VEZ_32FC2, closed, epsilon)).c_str());
}

void emitRect(const std::vector<VezPoint> &points)
{
	// The integer points are read in place as vez::Point, which relies on both types having the
	// same layout. The float copy takes the other entry, through a sequence.
	const VezBox2D ints = vez::minAreaRect(
	        points.empty() ? std::vector<vez::Point>{}
	                       : std::vector<vez::Point>((const vez::Point *)points.data(),
	                                                 (const vez::Point *)points.data() +
	                                                         points.size()));
	const std::vector<VezPoint2D32f> floats = floatsOf(points);
	Storage storage;
	const VezBox2D reals = vezMinAreaRect2(sequenceOf(storage.s, VEZ_32FC2, floats), nullptr);
	const auto box = [](const VezBox2D &b) {
		return "[" + json(b.center.x) + "," + json(b.center.y) + "," + json(b.size.width) +
		       "," + json(b.size.height) + "," + json(b.angle) + "]";
	};
	std::printf("{\"kind\":\"rect\",\"points\":%s,\"int\":%s,\"float\":%s}\n",
	            json(points).c_str(), box(ints).c_str(), box(reals).c_str());
}

} // namespace

int main()
{
	std::mt19937 rng(33);
	// Hulls: sizes from 3 to 5000, the sizes where the work arrays leave the stack included.
	std::vector<int> sizes = {3, 4, 5, 8, 1030, 1031, 1032, 1033, 1034, 5000};
	// One size in four goes up to 5002, the others up to 122.
	for (int i = 0; i < 60; i++)
		sizes.push_back(3 + (int)(rng() % (i % 4 == 0 ? 5000 : 120)));
	for (int n : sizes) {
		const std::vector<VezPoint> points = pointSet(n, 1000000, rng);
		emitHull("hull", points, VEZ_32SC2);
		emitHull("hull", floatsOf(pointSet(n, 1000, rng)), VEZ_32FC2);
	}
	static const double epsilons[] = {0, 0.73, 1.9, 6.1, 25.3};
	// Since 2 and 5 have no common factor, every epsilon is used with both closed and open walks.
	for (int i = 0; i < 150; i++) {
		const std::vector<VezPoint> points = walk(2 + (int)(rng() % 200), rng);
		emitApprox(points, i % 2 == 0, epsilons[i % 5]);
		// These walks were just emitted as closed; here the first point is repeated at the end and
		// the curve is passed as open, so its two end points coincide.
		if (i % 10 == 0) {
			std::vector<VezPoint> looped = points;
			looped.push_back(points[0]);
			emitApprox(looped, false, epsilons[(i / 10) % 5]);
		}
	}
	for (int i = 0; i < 24; i++)
		emitDense(50 + 400.0 * (i % 5), 50 + 300.0 * ((i + 2) % 4), 0.3 * i,
		          400 + 200 * (i % 7), i % 3 != 0, 0.1 + 1.7 * (i % 6));
	for (int i = 0; i < 200; i++)
		emitRect(pointSet(3 + (int)(rng() % 150), 1000, rng));
	return 0;
}
