// Point sets of 1 to 3000 points (integers over the whole int32 range, floats of any bit pattern,
// with duplicates and collinear runs) through the convex hull in every form and orientation, the
// polygon approximation of open and closed curves with finite epsilons of 0 and above, and the
// minimum-area rectangle. The hull must emit only input points, no more than it was given; the
// approximation only input points, at most one more than given (an open curve whose ends meet
// ends with its start again).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vez/imgproc.hpp"

namespace {

struct Word {
	uint32_t x, y;
};

struct Storage {
	Storage() : s(vezCreateMemStorage(0)) {}
	~Storage() { vezReleaseMemStorage(&s); }
	VezMemStorage *s;
};

void require(bool condition)
{
	if (!condition)
		std::abort();
}

bool isInputPoint(const Word &p, const std::vector<Word> &points)
{
	for (const Word &q : points)
		if (q.x == p.x && q.y == p.y)
			return true;
	return false;
}

std::vector<Word> elements(const VezSeq *seq)
{
	std::vector<Word> out((size_t)seq->total);
	if (!out.empty())
		vezSeqToArray(seq, out.data(), VezSlice{0, INT_MAX});
	return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// flags (bit 0 float, bit 1 closed), count (2 bytes), epsilon (2 bytes, in 1/16), then
	// per point a choice byte and 8 coordinate bytes, repeated when short.
	if (size < 5)
		return 0;
	const bool floats = data[0] & 1, closed = data[0] & 2;
	const int n = 1 + (data[1] | data[2] << 8) % 3000;
	const double epsilon = (data[3] | data[4] << 8) / 16.0;
	const uint8_t *bytes = data + 5;
	const size_t left = size - 5;
	std::vector<Word> points;
	for (size_t i = 0; (int)points.size() < n; i++) {
		uint8_t record[9] = {};
		for (size_t k = 0; k < sizeof record && left > 0; k++)
			record[k] = bytes[(i * sizeof record + k) % left];
		Word p;
		std::memcpy(&p, record + 1, sizeof p);
		const size_t m = points.size();
		if (record[0] % 4 == 1 && m >= 1) {
			p = points[m - 1 - record[1] % m];
		} else if (record[0] % 4 == 2 && m >= 2) {
			// The next point of the line through the last two (wrapping integers, float
			// steps).
			const Word a = points[m - 2], b = points[m - 1];
			if (floats) {
				float ax, ay, bx, by;
				std::memcpy(&ax, &a.x, 4);
				std::memcpy(&ay, &a.y, 4);
				std::memcpy(&bx, &b.x, 4);
				std::memcpy(&by, &b.y, 4);
				const float cx = bx + (bx - ax), cy = by + (by - ay);
				std::memcpy(&p.x, &cx, 4);
				std::memcpy(&p.y, &cy, 4);
			} else {
				p = Word{2 * b.x - a.x, 2 * b.y - a.y};
			}
		}
		points.push_back(p);
	}
	const int type = floats ? VEZ_32FC2 : VEZ_32SC2;

	Storage storage;
	VezSeq *input = vezCreateSeq(type, (int)sizeof(VezContour), 8, storage.s);
	for (const Word &p : points)
		vezSeqPush(input, &p);
	for (int orientation : {1, 2}) {
		const std::vector<Word> hull =
		        elements(vezConvexHull2(input, storage.s, orientation, 1));
		require(!hull.empty() && hull.size() <= points.size());
		for (const Word &p : hull)
			require(isInputPoint(p, points));
		const VezSeq *pointers = vezConvexHull2(input, storage.s, orientation, 0);
		require(pointers->total == (int)hull.size());
		std::vector<int> indices(points.size());
		VezMat column = vezMat(n, 1, VEZ_32SC1, indices.data());
		vezConvexHull2(input, &column, orientation, 1);
		require(column.rows == (int)hull.size());
		for (int i = 0; i < column.rows; i++)
			require(indices[(size_t)i] >= 0 && indices[(size_t)i] < n);
	}

	VezSeq *curve = vezCreateSeq(type | VEZ_SEQ_KIND_CURVE | (closed ? VEZ_SEQ_FLAG_CLOSED : 0),
	                             (int)sizeof(VezContour), 8, storage.s);
	for (const Word &p : points)
		vezSeqPush(curve, &p);
	const std::vector<Word> approx =
	        elements(vezApproxPoly(curve, 0, storage.s, VEZ_POLY_APPROX_DP, epsilon, 0));
	require(!approx.empty() && approx.size() <= points.size() + 1);
	for (const Word &p : approx)
		require(isInputPoint(p, points));

	vezMinAreaRect2(input, nullptr);
	return 0;
}
