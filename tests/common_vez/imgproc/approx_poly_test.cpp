// Polygon approximation: the worked examples, open and closed curves of integer and float points,
// the recursive form's links, spans beyond the int32 squares, no points, and refused arguments.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vez/imgproc.hpp"

namespace {

// Owns the memory storage for one scope. Sequences built in it, results included, end with it, so
// anything needed later must be copied out first.
struct Storage {
	Storage() : s(vezCreateMemStorage(0)) {}
	~Storage() { vezReleaseMemStorage(&s); }
	VezMemStorage *s;
};

// Builds a sequence by pushing the points in order. The element size comes from Point and the
// element type from the type argument, so the two must agree: VEZ_32SC2 with VezPoint, VEZ_32FC2
// with VezPoint2D32f.
template <typename Point>
VezSeq *curveOf(VezMemStorage *storage, int type, bool closed, const std::vector<Point> &points,
                int headerSize = (int)sizeof(VezContour))
{
	VezSeq *seq = vezCreateSeq(type | VEZ_SEQ_KIND_CURVE | (closed ? VEZ_SEQ_FLAG_CLOSED : 0),
	                           headerSize, (int)sizeof(Point), storage);
	for (const Point &p : points)
		vezSeqPush(seq, &p);
	return seq;
}

// Reads the elements as integer points, so it suits only VEZ_32SC2 sequences. An empty sequence
// gives an empty string and skips the copy. The slice end INT_MAX stands for the whole sequence.
std::string text(const VezSeq *seq)
{
	std::vector<VezPoint> points((size_t)seq->total);
	if (!points.empty())
		vezSeqToArray(seq, points.data(), VezSlice{0, INT_MAX});
	std::string out;
	for (const VezPoint &p : points)
		out += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
	return out;
}

std::string approximated(const std::vector<VezPoint> &points, bool closed, double epsilon)
{
	Storage storage;
	// The string is built before storage is destroyed, so the result sequence is still alive while
	// text reads it. Whether the curve is closed comes from its flag; the last argument 0 only
	// turns recursion off.
	return text(vezApproxPoly(curveOf(storage.s, VEZ_32SC2, closed, points), 0, storage.s,
	                          VEZ_POLY_APPROX_DP, epsilon, 0));
}

// The float copy of points gives the same vertices.
std::string approximatedAsFloats(const std::vector<VezPoint> &points, bool closed, double epsilon)
{
	std::vector<VezPoint2D32f> floats;
	for (const VezPoint &p : points)
		floats.push_back(VezPoint2D32f{(float)p.x, (float)p.y});
	Storage storage;
	VezSeq *result = vezApproxPoly(curveOf(storage.s, VEZ_32FC2, closed, floats), 0, storage.s,
	                               VEZ_POLY_APPROX_DP, epsilon, 0);
	std::vector<VezPoint2D32f> out((size_t)result->total);
	if (!out.empty())
		vezSeqToArray(result, out.data(), VezSlice{0, INT_MAX});
	std::string s;
	// The input coordinates are whole numbers and the vertices are taken from them, so the casts
	// lose nothing and the text can be compared with the integer form.
	for (const VezPoint2D32f &p : out)
		s += "(" + std::to_string((int)p.x) + "," + std::to_string((int)p.y) + ")";
	return s;
}

TEST(ApproxPolyTest, WorkedExamples)
{
	// 2 * (big - 1) is 2147483646, one below INT_MAX, so it still fits an int where 2 * big would
	// not. The x distance from INT_MIN to INT_MAX is 4294967295, too large for 32 bits even before
	// squaring.
	const int big = 1 << 30;
	// clang-format off
	const struct {
		std::vector<VezPoint> points;
		bool closed;
		double epsilon;
		// Compared as text, so the starting vertex and the order count too, not just the set of
		// points kept.
		const char *result;
	} cases[] = {
	        // The square contour keeps its corners, from the start of the last pass.
	        {{{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}, {2, 1}, {2, 0}, {1, 0}}, true, 0.5, "(0,0)(0,2)(2,2)(2,0)"},
	        // epsilon 0 drops only the points on the line between their slice's ends.
	        {{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {3, 0}}, false, 0, "(0,0)(3,3)(3,0)"},
	        {{{0, 0}, {1, 1}, {2, 3}, {3, 3}, {3, 0}}, false, 0, "(0,0)(1,1)(2,3)(3,3)(3,0)"},
	        {{{0, 0}, {5, 7}}, false, 3, "(0,0)(5,7)"},
	        {{{4, 4}}, false, 1, "(4,4)"},
	        {{{4, 4}}, true, 1, "(4,4)"},
	        // Open, first and last the same: one pass as if closed, the end written again.
	        {{{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}, false, 0.5, "(0,0)(4,0)(4,4)(0,4)(0,0)"},
	        // Within epsilon of each other: the start of the last pass alone.
	        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, true, 2, "(0,0)"},
	        // The near-collinear pass: (5,1) lies within epsilon / sqrt(2) of (0,0)-(10,3).
	        {{{0, 0}, {5, 1}, {10, 3}, {10, 10}}, false, 0.3, "(0,0)(5,1)(10,3)(10,10)"},
	        // Spans whose squares overflow 32 bits.
	        {{{0, 0}, {big, 1}, {2 * (big - 1), 0}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}},
	         true,
	         4,
	         "(2147483646,0)(2147483647,2147483647)(-2147483648,2147483647)(0,0)"},
	};
	// clang-format on
	for (const auto &c : cases) {
		EXPECT_EQ(approximated(c.points, c.closed, c.epsilon), c.result)
		        << c.closed << " " << c.epsilon;
		// Floats hold these coordinates exactly.
		const bool exactAsFloats =
		        std::all_of(c.points.begin(), c.points.end(), [](auto p) {
			        // A float has 24 significant bits, so 16777216 is exact but 16777217 is not.
			        // The long long absolute value also copes with INT_MIN, whose magnitude does
			        // not fit an int.
			        return std::llabs(p.x) <= (1 << 24) && std::llabs(p.y) <= (1 << 24);
		        });
		if (exactAsFloats) {
			EXPECT_EQ(approximatedAsFloats(c.points, c.closed, c.epsilon), c.result);
		}
	}
}

// The result is a new contour of the input's flags with its bounding rectangle.
TEST(ApproxPolyTest, ResultHeaderAndMatrixInput)
{
	Storage storage;
	std::vector<VezPoint> points = {{1, 1}, {1, 5}, {2, 5}, {3, 5}, {3, 1}};
	// The header refers to the vector's memory, so points must outlive it. A matrix carries no
	// closed flag, so here the last argument of vezApproxPoly decides: 1 gives a closed contour, 0
	// an open one. For a sequence the same argument selects recursion.
	VezMat row = vezMat(1, 5, VEZ_32SC2, points.data());
	VezSeq *closed = vezApproxPoly(&row, 0, storage.s, VEZ_POLY_APPROX_DP, 0.5, 1);
	// Only the low 16 bits are compared, where the kind, the closed flag and the element type lie.
	EXPECT_EQ(closed->flags & 0xFFFF, VEZ_SEQ_KIND_CURVE | VEZ_SEQ_FLAG_CLOSED | VEZ_32SC2);
	EXPECT_EQ(closed->header_size, (int)sizeof(VezContour));
	EXPECT_EQ(text(closed), "(1,1)(1,5)(3,5)(3,1)");
	const VezRect rect = reinterpret_cast<VezContour *>(closed)->rect;
	EXPECT_EQ(rect.x, 1);
	EXPECT_EQ(rect.y, 1);
	// Both end points count: x runs from 1 to 3, so the width is 3 - 1 + 1 = 3, and y from 1 to 5
	// gives 5.
	EXPECT_EQ(rect.width, 3);
	EXPECT_EQ(rect.height, 5);
	const int larger = (int)sizeof(VezContour) + 16;
	VezSeq *open = vezApproxPoly(&row, larger, storage.s, VEZ_POLY_APPROX_DP, 0.5, 0);
	EXPECT_EQ(open->flags & 0xFFFF, VEZ_SEQ_KIND_CURVE | VEZ_32SC2);
	EXPECT_EQ(open->header_size, larger);
	EXPECT_EQ(text(open), "(1,1)(1,5)(3,5)(3,1)");
	// No points: an empty contour.
	VezSeq *empty = vezApproxPoly(curveOf<VezPoint>(storage.s, VEZ_32SC2, true, {}), 0, nullptr,
	                              VEZ_POLY_APPROX_DP, 1, 0);
	EXPECT_EQ(empty->total, 0);
	// With a null storage argument the result goes into the input sequence's own storage.
	EXPECT_EQ(empty->storage, storage.s);
}

// A root with two children (the first with a child of its own) and a sibling: the results are
// linked the same way, and only the root is approximated without the recursive option.
TEST(ApproxPolyTest, RecursiveOptionKeepsTheTree)
{
	Storage storage;
	// Five points, of which (2,4) lies on the line between two corners. A total of 4 therefore
	// shows that a curve was approximated and not merely copied.
	const std::vector<VezPoint> square = {{0, 0}, {0, 4}, {2, 4}, {4, 4}, {4, 0}};
	VezSeq *root = curveOf(storage.s, VEZ_32SC2, true, square);
	VezSeq *sibling = curveOf(storage.s, VEZ_32SC2, true, square);
	VezSeq *child1 = curveOf(storage.s, VEZ_32SC2, true, square);
	VezSeq *child2 = curveOf(storage.s, VEZ_32SC2, true, square);
	VezSeq *grandchild = curveOf(storage.s, VEZ_32SC2, true, square);
	root->next_link = sibling;
	sibling->prev_link = root;
	// A parent links down to its first child alone; child2 is reached through child1's next_link,
	// yet has its own up_link to the parent.
	root->down_link = child1;
	child1->up_link = root;
	child2->up_link = root;
	child1->next_link = child2;
	child2->prev_link = child1;
	child1->down_link = grandchild;
	grandchild->up_link = child1;

	VezSeq *r = vezApproxPoly(root, 0, storage.s, VEZ_POLY_APPROX_DP, 0.5, 1);
	// The fatal assertions guard the dereferences that follow: a missing result ends the test
	// instead of crashing it.
	ASSERT_NE(r, nullptr);
	EXPECT_EQ(r->up_link, nullptr);
	EXPECT_EQ(r->prev_link, nullptr);
	VezSeq *c1 = r->down_link, *s = r->next_link;
	ASSERT_NE(c1, nullptr);
	ASSERT_NE(s, nullptr);
	EXPECT_EQ(s->prev_link, r);
	EXPECT_EQ(s->next_link, nullptr);
	EXPECT_EQ(s->down_link, nullptr);
	EXPECT_EQ(c1->up_link, r);
	VezSeq *c2 = c1->next_link, *g = c1->down_link;
	ASSERT_NE(c2, nullptr);
	ASSERT_NE(g, nullptr);
	EXPECT_EQ(c2->prev_link, c1);
	EXPECT_EQ(c2->up_link, r);
	EXPECT_EQ(c2->next_link, nullptr);
	EXPECT_EQ(g->up_link, c1);
	EXPECT_EQ(g->next_link, nullptr);
	for (VezSeq *result : {r, s, c1, c2, g})
		EXPECT_EQ(result->total, 4);

	// The root still has its sibling and child, so null links here show that they were left out of
	// the result.
	VezSeq *alone = vezApproxPoly(root, 0, storage.s, VEZ_POLY_APPROX_DP, 0.5, 0);
	EXPECT_EQ(alone->next_link, nullptr);
	EXPECT_EQ(alone->down_link, nullptr);
}

TEST(ApproxPolyTest, ArrayForm)
{
	const std::vector<vez::Point> points = {{0, 0}, {0, 1}, {0, 2}, {1, 2},
	                                        {2, 2}, {2, 1}, {2, 0}, {1, 0}};
	vez::Mat out;
	vez::approxPolyDP(points, out, 0.5, true);
	EXPECT_EQ(out.rows, 4);
	EXPECT_EQ(out.cols, 1);
	EXPECT_EQ(out.type(), VEZ_32SC2);
	EXPECT_EQ(out.at<vez::Point>(1, 0), vez::Point(0, 2));
	std::vector<vez::Point2f> floats;
	for (const vez::Point &p : points)
		floats.emplace_back((float)p.x, (float)p.y);
	std::vector<vez::Point2f> approx;
	vez::approxPolyDP(floats, approx, 0.5, true);
	// Checked fatally because approx[1] below needs at least two elements.
	ASSERT_EQ(approx.size(), 4u);
	EXPECT_EQ(approx[1], vez::Point2f(0, 2));
	// No points leave the destination as it was.
	vez::Mat untouched(2, 1, VEZ_32SC2);
	vez::approxPolyDP(std::vector<vez::Point>{}, untouched, 1, false);
	EXPECT_EQ(untouched.rows, 2);
}

TEST(ApproxPolyDeathTest, RefusedArguments)
{
	// Runs the call in a child process that must exit with code 255. The death test matches
	// stderr, so stdout, where the message is printed, is redirected there first. The message is
	// part of a regular expression running up to the newline: parentheses need escaping, and the
	// trailing space in the storage message matters.
	const auto refused = [](const std::function<void(VezMemStorage *, VezSeq *)> &call,
	                        const char *message) {
		EXPECT_EXIT(
		        {
			        dup2(STDERR_FILENO, STDOUT_FILENO);
			        Storage storage;
			        VezSeq *curve = curveOf<VezPoint>(storage.s, VEZ_32SC2, true,
			                                          {{0, 0}, {1, 1}, {2, 0}});
			        call(storage.s, curve);
		        },
		        testing::ExitedWithCode(255),
		        std::string("^common_vez/imgproc/approx_poly\\.cpp:[0-9]+\n, ") + message +
		                "\n");
	};
	refused(
	        [](VezMemStorage *s, VezSeq *) {
		        // Two 32-bit integers make 8 bytes, so the elements are fine; only the curve kind
		        // is absent from the flags.
		        VezSeq *notCurve = vezCreateSeq(VEZ_32SC2, (int)sizeof(VezContour), 8, s);
		        vezApproxPoly(notCurve, 0, s, 0, 1, 0);
	        },
	        "Unsupported sequence type");
	refused(
	        [](VezMemStorage *s, VezSeq *) {
		        VezSeq *bytes = vezCreateSeq(VEZ_SEQ_KIND_CURVE | VEZ_8UC1,
		                                     (int)sizeof(VezContour), 1, s);
		        vezApproxPoly(bytes, 0, s, 0, 1, 0);
	        },
	        "Unsupported sequence type");
	refused(
	        [](VezMemStorage *, VezSeq *curve) {
		        // Clearing the field removes the fallback to the curve's own storage, so a null
		        // argument leaves nowhere to put the result.
		        curve->storage = nullptr;
		        vezApproxPoly(curve, 0, nullptr, 0, 1, 0);
	        },
	        "NULL storage pointer ");
	refused(
	        [](VezMemStorage *, VezSeq *) {
		        VezPoint p[2] = {{0, 0}, {1, 1}};
		        VezMat row = vezMat(1, 2, VEZ_32SC2, p);
		        vezApproxPoly(&row, 0, nullptr, 0, 1, 0);
	        },
	        "NULL storage pointer ");
	refused([](VezMemStorage *s, VezSeq *curve) { vezApproxPoly(curve, -1, s, 0, 1, 0); },
	        "Pass 0 to make the destination header_size == input header_size");
	refused(
	        [](VezMemStorage *s, VezSeq *) {
		        // Header size 0 takes over the input's size, here a bare VezSeq, which is smaller
		        // than a contour and so refused.
		        VezSeq *plain = curveOf<VezPoint>(s, VEZ_32SC2, true, {{0, 0}},
		                                          (int)sizeof(VezSeq));
		        vezApproxPoly(plain, 0, s, 0, 1, 0);
	        },
	        "New header size must be non-less than sizeof\\(VezContour\\)");
	refused(
	        [](VezMemStorage *s, VezSeq *curve) {
		        vezApproxPoly(curve, (int)sizeof(VezContour) - 1, s, 0, 1, 0);
	        },
	        "New header size must be non-less than sizeof\\(VezContour\\)");
	refused([](VezMemStorage *s, VezSeq *curve) { vezApproxPoly(curve, 0, s, 1, 1, 0); },
	        "Unknown approximation method");
	refused([](VezMemStorage *s, VezSeq *curve) { vezApproxPoly(curve, 0, s, 0, -0.1, 0); },
	        "Accuracy must be non-negative");
	// NaN < 0 is false, so a plain test for negative values would let it through; the check must
	// accept only what compares as >= 0.
	refused([](VezMemStorage *s, VezSeq *curve) { vezApproxPoly(curve, 0, s, 0, NAN, 0); },
	        "Accuracy must be non-negative");
	// A child that does not hold points is refused rather than read as points.
	refused(
	        [](VezMemStorage *s, VezSeq *curve) {
		        VezSeq *bytes = vezCreateSeq(VEZ_SEQ_KIND_CURVE | VEZ_8UC1,
		                                     (int)sizeof(VezContour), 1, s);
		        curve->down_link = bytes;
		        bytes->up_link = curve;
		        // The root itself is valid and the last argument is 1, so the refusal comes from
		        // visiting the child.
		        vezApproxPoly(curve, 0, s, 0, 1, 1);
	        },
	        "Unsupported sequence type");
}

TEST(ApproxPolyDeathTest, ArrayFormAssertsItsInputType)
{
	// The 32-bit integer depth is an accepted one, so it is the point count that fails: three
	// channels do not form 2D points.
	vez::Mat threeChannels(4, 1, VEZ_MAKETYPE(VEZ_32S, 3));
	threeChannels = vez::Scalar(1);
	std::vector<vez::Point> out;
	EXPECT_DEATH(vez::approxPolyDP(threeChannels, out, 1, false),
	             "Assertion `npoints >= 0 && \\(depth == 4 \\|\\| depth == 5\\)' failed");
}

} // namespace
