// Convex hull: the worked examples in both orientations and every output form, the exact turn
// sign against 128-bit arithmetic, coordinates at the ends of the int range, the work buffers'
// switch from the call's stack to the heap, and the refused arguments.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common_vez/imgproc/convex_hull.h"
#include "vez/imgproc.hpp"

namespace {

// Owns a storage for one scope. Sequences and hulls created in it live in its blocks, so whatever
// a test needs later must be copied out before the scope ends.
struct ConvexHullStorage {
	explicit ConvexHullStorage(int blockSize = 0) : s(vezCreateMemStorage(blockSize)) {}
	~ConvexHullStorage() { vezReleaseMemStorage(&s); }
	VezMemStorage *s;
};

// The element size comes from Point while the type code is passed separately, and nothing here
// compares them. Callers must pair VEZ_32SC2 with VezPoint and VEZ_32FC2 with VezPoint2D32f.
template <typename Point>
VezSeq *sequenceOf(VezMemStorage *storage, int type, const std::vector<Point> &points)
{
	VezSeq *seq = vezCreateSeq(type, (int)sizeof(VezSeq), (int)sizeof(Point), storage);
	for (const Point &p : points)
		vezSeqPush(seq, &p);
	return seq;
}

// Copies a whole sequence into a vector that no longer depends on the storage. Point must be the
// sequence's real element type, which is a pointer such as VezPoint * for hulls made without
// points. The sequence is read at once, so a null hull must be ruled out first.
template <typename Point>
std::vector<Point> elements(const VezSeq *seq)
{
	std::vector<Point> out((size_t)seq->total);
	if (!out.empty())
		vezSeqToArray(seq, out.data(), VezSlice{0, INT_MAX});
	return out;
}

// Keeps the order of the points, so comparing two strings also compares the starting corner and
// the direction, not just the set of points.
std::string text(const std::vector<VezPoint> &points)
{
	std::string out;
	for (const VezPoint &p : points)
		out += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
	return out;
}

// Input and hull share one local storage. The result is copied into the vector before the storage
// is released on return, so callers may keep it. The last argument, 1, asks for the points
// themselves instead of pointers to them.
std::vector<VezPoint> hullPoints(const std::vector<VezPoint> &points, int orientation)
{
	ConvexHullStorage storage;
	VezSeq *hull =
	        vezConvexHull2(sequenceOf(storage.s, VEZ_32SC2, points), storage.s, orientation, 1);
	return elements<VezPoint>(hull);
}

// Twice the signed area; positive turns counter-clockwise with y up. Doubles keep the sign of
// hulls whose coordinates reach the ends of the int range.
double shoelace(const std::vector<VezPoint> &hull)
{
	// Each edge adds a.x * b.y - b.x * a.y, and the modulo joins the last point to the first. The
	// square (0,0)(0,2)(2,2)(2,0) gives 0 - 4 - 4 + 0 = -8, so orientation 1 is expected to be
	// negative and orientation 2 positive.
	double sum = 0;
	for (size_t i = 0; i < hull.size(); i++) {
		const VezPoint &a = hull[i], &b = hull[(i + 1) % hull.size()];
		sum += (double)a.x * b.y - (double)b.x * a.y;
	}
	return sum;
}

// The expected strings fix the start as well as the turn: in these examples the clockwise hull
// begins at the leftmost point, the lower one on a tie, and the counter-clockwise hull at the
// rightmost, the upper one on a tie.
TEST(ConvexHullTest, WorkedExamples)
{
	// clang-format off
	const struct {
		std::vector<VezPoint> points;
		const char *clockwise;        // orientation 1
		const char *counterClockwise; // orientation 2
	} cases[] = {
	        {{{0, 0}, {0, 2}, {2, 2}, {2, 0}},                                         "(0,0)(0,2)(2,2)(2,0)", "(2,2)(0,2)(0,0)(2,0)"},
	        {{{2, 2}, {0, 0}, {2, 0}, {0, 2}},                                         "(0,0)(0,2)(2,2)(2,0)", "(2,2)(0,2)(0,0)(2,0)"},
	        // An interior point and an edge midpoint leave the hull as it is.
	        {{{0, 0}, {1, 1}, {0, 2}, {2, 2}, {2, 0}},                                 "(0,0)(0,2)(2,2)(2,0)", "(2,2)(0,2)(0,0)(2,0)"},
	        {{{0, 0}, {0, 2}, {1, 0}, {2, 2}, {2, 0}},                                 "(0,0)(0,2)(2,2)(2,0)", "(2,2)(0,2)(0,0)(2,0)"},
	        {{{5, 5}, {5, 5}, {5, 5}, {5, 5}, {5, 5}},                                 "(5,5)",                "(5,5)"},
	        {{{7, -3}},                                                                "(7,-3)",               "(7,-3)"},
	        {{{0, 0}, {1, 1}, {2, 2}},                                                 "(0,0)(2,2)",           "(2,2)(0,0)"},
	        {{{3, 4}, {0, 0}},                                                         "(0,0)(3,4)",           "(3,4)(0,0)"},
	        // Duplicates of a corner and collinear runs on the edges.
	        {{{0, 0}, {0, 0}, {4, 0}, {1, 0}, {2, 0}, {4, 4}, {4, 4}, {0, 4}, {0, 1}}, "(0,0)(0,4)(4,4)(4,0)", "(4,4)(0,4)(0,0)(4,0)"},
	};
	// clang-format on
	for (const auto &c : cases) {
		EXPECT_EQ(text(hullPoints(c.points, 1)), c.clockwise) << text(c.points);
		// Orientation 0 is expected to give the same result as 1, down to the starting corner.
		EXPECT_EQ(text(hullPoints(c.points, 0)), c.clockwise) << text(c.points);
		EXPECT_EQ(text(hullPoints(c.points, VEZ_COUNTER_CLOCKWISE)), c.counterClockwise)
		        << text(c.points);
	}
}

// Float points give the hull of their integer copies.
TEST(ConvexHullTest, FloatPointsFollowTheirIntegerCopies)
{
	std::mt19937 rng(107);
	for (int round = 0; round < 50; round++) {
		// Gives 3 to 62 points on a 41 x 41 grid, a range small enough for repeated and collinear
		// points to turn up. The fixed seed makes each run use the same sets.
		std::vector<VezPoint> points(3 + rng() % 60);
		std::vector<VezPoint2D32f> floats;
		for (VezPoint &p : points) {
			// Integers from -20 to 20 are exact in a float, so converting the hull back to int
			// below loses nothing.
			p = VezPoint{(int)(rng() % 41) - 20, (int)(rng() % 41) - 20};
			floats.push_back(VezPoint2D32f{(float)p.x, (float)p.y});
		}
		for (int orientation : {1, 2}) {
			ConvexHullStorage storage;
			VezSeq *hull = vezConvexHull2(sequenceOf(storage.s, VEZ_32FC2, floats),
			                              storage.s, orientation, 1);
			std::vector<VezPoint> converted;
			for (const VezPoint2D32f &p : elements<VezPoint2D32f>(hull))
				converted.push_back(VezPoint{(int)p.x, (int)p.y});
			EXPECT_EQ(text(converted), text(hullPoints(points, orientation)));
			// The low 16 bits carry the kind, the closed flag and the element type. The type must
			// still be the float one, so the hull is not handed back as integers.
			EXPECT_EQ(hull->flags & 0xFFFF,
			          VEZ_SEQ_KIND_CURVE | VEZ_SEQ_FLAG_CLOSED | VEZ_32FC2);
		}
	}
}

// The turn sign helper against 128-bit products, over the whole range of int32 differences.
TEST(ConvexHullTest, TurnSignIsExact)
{
#ifdef __SIZEOF_INT128__
	// Differences of two int32 values reach 4294967295 either way, and a product of two such
	// values no longer fits in 64 bits. 46341 is the smallest number whose square exceeds INT_MAX,
	// and 3037000499 the largest whose square still fits in int64_t.
	const int64_t extremes[] = {0,
	                            1,
	                            -1,
	                            46341,
	                            -46341,
	                            1 << 30,
	                            -(1 << 30),
	                            INT_MAX,
	                            INT_MIN,
	                            (int64_t)UINT32_MAX,
	                            -(int64_t)UINT32_MAX,
	                            3037000499,
	                            -3037000499};
	std::vector<int64_t> values(std::begin(extremes), std::end(extremes));
	std::mt19937_64 rng(33);
	// The remainder runs from 0 to 2 * UINT32_MAX, so after the subtraction both ends, -4294967295
	// and 4294967295, can occur.
	for (int i = 0; i < 200; i++)
		values.push_back((int64_t)(rng() % (2 * (uint64_t)UINT32_MAX + 1)) -
		                 (int64_t)UINT32_MAX);
	// Each product stays below 2^64 in size and their difference below 2^65, so 128 bits hold it
	// exactly. The last line reduces it to 1, 0 or -1.
	const auto reference = [](int64_t a, int64_t b, int64_t c, int64_t d) {
		const __int128 v = (__int128)a * b - (__int128)c * d;
		return (v > 0) - (v < 0);
	};
	// Taking d from a, b and c brings up exact ties, which random values would hardly hit: with c
	// equal to b and d equal to a, the two products cancel and the sign must be 0.
	for (int64_t a : values)
		for (int64_t b : extremes)
			for (int64_t c : extremes)
				for (int64_t d : {a, b, c, (int64_t)1, (int64_t)INT_MIN})
					ASSERT_EQ(crossSign(a, b, c, d), reference(a, b, c, d))
					        << a << " " << b << " " << c << " " << d;
	// Slides a window of four neighbouring values over the list, so large random numbers meet in
	// all four places. Writing the bound as i + 3 avoids subtracting from an unsigned size.
	for (size_t i = 0; i + 3 < values.size(); i++)
		ASSERT_EQ(crossSign(values[i], values[i + 1], values[i + 2], values[i + 3]),
		          reference(values[i], values[i + 1], values[i + 2], values[i + 3]));
#else
	GTEST_SKIP() << "no 128-bit integers on this target";
#endif
}

// A triangle spanning the whole int range, whose turns overflow 32-bit products, and a thin one
// whose 32-bit turn would change sign.
TEST(ConvexHullTest, CoordinatesAtTheEndsOfTheIntRange)
{
	// The first three points are the corners; (0, 0) and (1, -5) lie inside and must disappear.
	// The base is 4294967295 long, so even a difference of two x values does not fit in an int.
	const std::vector<VezPoint> triangle = {
	        {INT_MAX, INT_MIN}, {0, INT_MAX}, {INT_MIN, INT_MIN}, {0, 0}, {1, -5}};
	for (int orientation : {1, 2}) {
		const std::vector<VezPoint> hull = hullPoints(triangle, orientation);
		ASSERT_EQ(hull.size(), 3u);
		for (const VezPoint &p : hull)
			EXPECT_TRUE(p.y == INT_MIN || (p.x == 0 && p.y == INT_MAX)) << text(hull);
		EXPECT_EQ(shoelace(hull) > 0, orientation == 2) << text(hull);
	}
	// (0, 0), (46341, 46340), (92682, 92681): the middle point lies just below the line of
	// the others, so the hull keeps all three.
	const std::vector<VezPoint> thin = {{0, 0}, {46341, 46340}, {92682, 92681}};
	// The turn at the middle point is 46341 * 92681 - 46340 * 92682 = 46341, a small remainder of
	// two products that are both beyond INT_MAX.
	EXPECT_EQ(hullPoints(thin, 1).size(), 3u);
	// Here the turn is exactly 0 and the middle point is dropped, so the three points kept above
	// are not the result of a tolerance.
	const std::vector<VezPoint> onLine = {{0, 0}, {46341, 46341}, {92682, 92682}};
	EXPECT_EQ(hullPoints(onLine, 1).size(), 2u);
}

// Storage output without points: the pointers name the input's own elements. Matrix output of
// 32SC1: the indices in the input, the matrix's length cut to the hull size.
TEST(ConvexHullTest, PointerAndIndexForms)
{
	// The input order differs from the hull order, so the index form cannot pass by counting
	// upwards: the clockwise corners sit at indices 2, 5, 0 and 3.
	const std::vector<VezPoint> points = {{2, 2}, {1, 1}, {0, 0}, {2, 0}, {1, 0}, {0, 2}};
	ConvexHullStorage storage;
	VezSeq *input = sequenceOf(storage.s, VEZ_32SC2, points);
	// Without an output argument the hull is placed in the input sequence's own storage, as the
	// storage check below confirms.
	VezSeq *byPointer = vezConvexHull2(input, nullptr, 1, 0);
	ASSERT_NE(byPointer, nullptr);
	EXPECT_EQ(byPointer->flags & 0xFFFF, 0x5007);
	EXPECT_EQ(byPointer->elem_size, (int)sizeof(void *));
	EXPECT_EQ(byPointer->storage, storage.s);
	std::vector<VezPoint> pointed;
	// Compares addresses, not values: a hull that pointed to equal copies of the points would
	// still pass the text check but fail here.
	for (VezPoint *p : elements<VezPoint *>(byPointer)) {
		bool inInput = false;
		for (int i = 0; i < input->total; i++)
			inInput |= p == reinterpret_cast<VezPoint *>(vezGetSeqElem(input, i));
		EXPECT_TRUE(inInput);
		pointed.push_back(*p);
	}
	EXPECT_EQ(text(pointed), "(0,0)(0,2)(2,2)(2,0)");
	// The hull's header is a VezContour, which has room for the rectangle. Both border columns
	// count, so x from 0 to 2 gives a width of 3.
	const VezRect rect = reinterpret_cast<VezContour *>(byPointer)->rect;
	EXPECT_EQ(rect.x, 0);
	EXPECT_EQ(rect.width, 3);

	int indices[10] = {};
	VezMat column = vezMat(10, 1, VEZ_32SC1, indices);
	// Matrix output returns null because the result is in the matrix. The last argument asks for
	// points, yet the 32SC1 type decides and indices are written. The header shrinks from 10 rows
	// to 4; the array behind it keeps its size.
	EXPECT_EQ(vezConvexHull2(input, &column, 1, 1), nullptr);
	EXPECT_EQ(column.rows, 4);
	EXPECT_EQ(column.cols, 1);
	std::vector<VezPoint> indexed;
	for (int i = 0; i < column.rows; i++)
		indexed.push_back(points[(size_t)indices[i]]);
	EXPECT_EQ(text(indexed), "(0,0)(0,2)(2,2)(2,0)");

	// A row of float points into a 32SC1 row.
	std::vector<VezPoint2D32f> floats = {{0, 0}, {0, 2}, {2, 2}, {2, 0}, {1, 1}};
	VezMat pointRow = vezMat(1, 5, VEZ_32FC2, floats.data());
	int rowIndices[6] = {};
	// For a single row the column count is the length that gets cut, and the row count stays 1.
	VezMat row = vezMat(1, 6, VEZ_32SC1, rowIndices);
	EXPECT_EQ(vezConvexHull2(&pointRow, &row, 2, 1), nullptr);
	EXPECT_EQ(row.cols, 4);
	EXPECT_EQ(row.rows, 1);
	// Counter-clockwise from (2, 2): the corners are inputs 2, 1, 0 and 3, and the inner point at
	// index 4 is missing.
	EXPECT_EQ(std::vector<int>(rowIndices, rowIndices + 4), (std::vector<int>{2, 1, 0, 3}));
	// The points themselves into a matrix of the input's type.
	VezPoint2D32f out[5];
	VezMat same = vezMat(5, 1, VEZ_32FC2, out);
	EXPECT_EQ(vezConvexHull2(&pointRow, &same, 2, 1), nullptr);
	EXPECT_EQ(same.rows, 4);
	EXPECT_EQ(out[0].x, 2);
	EXPECT_EQ(out[0].y, 2);
}

// Index output over a sequence that spans several blocks, and around the sizes where the work
// arrays leave the call's stack: every form names the same points.
TEST(ConvexHullTest, FormsAgreeAcrossBlocksAndBufferSizes)
{
	std::mt19937 rng(1032);
	for (int n : {3, 100, 1029, 1030, 1031, 1032, 1033, 1034, 3000}) {
		std::vector<VezPoint> points((size_t)n);
		for (VezPoint &p : points)
			p = VezPoint{(int)(rng() % 2001) - 1000, (int)(rng() % 2001) - 1000};
		// Small storage blocks split the input into many sequence blocks.
		ConvexHullStorage storage(1 << 10);
		VezSeq *input = sequenceOf(storage.s, VEZ_32SC2, points);
		// The blocks form a ring, so the one before the first is the last. Its start index is
		// above 0 only when there are several blocks; without this check the larger sizes could
		// pass without testing what they are meant to.
		if (n > 200) {
			ASSERT_GT(input->first->prev->start_index, 0) << "one block only";
		}
		const std::vector<VezPoint> hull =
		        elements<VezPoint>(vezConvexHull2(input, nullptr, 1, 1));
		std::vector<VezPoint> pointed;
		for (VezPoint *p : elements<VezPoint *>(vezConvexHull2(input, nullptr, 1, 0)))
			pointed.push_back(*p);
		// One slot for each input point, since the hull can be as large as the input. The call
		// then cuts column.rows to the hull size, which bounds the loop below.
		std::vector<int> indices((size_t)n);
		VezMat column = vezMat(n, 1, VEZ_32SC1, indices.data());
		vezConvexHull2(input, &column, 1, 1);
		std::vector<VezPoint> indexed;
		for (int i = 0; i < column.rows; i++)
			indexed.push_back(points[(size_t)indices[(size_t)i]]);
		EXPECT_EQ(text(pointed), text(hull)) << n;
		EXPECT_EQ(text(indexed), text(hull)) << n;
		// Agreement alone would also hold if all three forms turned the wrong way, so the
		// direction is checked separately.
		EXPECT_LT(shoelace(hull), 0) << n;
	}
}

// Coordinates that are not numbers or infinite give some of the input points, never more than
// given, and never none.
TEST(ConvexHullTest, NonFinitePoints)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	// The last set is finite, but its differences are not: 3e38 - (-3e38) is beyond the largest
	// float and becomes infinity in single precision.
	const std::vector<VezPoint2D32f> cases[] = {
	        {{nan, nan}},
	        {{nan, 1}, {nan, 1}},
	        {{0, 0}, {nan, 1}, {2, 3}, {1, nan}, {5, 5}},
	        {{0, 0}, {inf, 0}, {0, inf}, {-inf, -inf}, {inf, inf}},
	        {{-3e38f, -3e38f}, {3e38f, -3e38f}, {3e38f, 3e38f}, {-3e38f, 3e38f}, {0, 0}},
	};
	for (const auto &points : cases)
		for (int orientation : {1, 2}) {
			ConvexHullStorage storage;
			const VezSeq *hull =
			        vezConvexHull2(sequenceOf(storage.s, VEZ_32FC2, points), storage.s,
			                       orientation, 1);
			ASSERT_GE(hull->total, 1);
			EXPECT_LE(hull->total, (int)points.size());
			for (const VezPoint2D32f &p : elements<VezPoint2D32f>(hull)) {
				bool found = false;
				for (const VezPoint2D32f &q : points)
					found |= std::memcmp(&p, &q, sizeof p) == 0;
				// The search compares bytes because a NaN is not equal to itself, so == would miss
				// the very points this test is about.
				EXPECT_TRUE(found);
			}
		}
}

// The hull's rectangle is its input's, learnt while the points are collected: it equals the
// bounding rectangle of integer inputs at the ends of the range, with duplicates, and of float
// inputs of every kind (signed zeros, infinities, not-a-number, fractions); a caller's contour
// keeps the rectangle it has cached.
TEST(ConvexHullTest, TheHullCarriesItsInputsRectangle)
{
	// One generator feeds the integer and then the float inputs, so adding or moving a draw
	// changes every random set after it.
	std::mt19937 rng(5);
	// The range is closed and symmetric. With INT_MAX it stops at -INT_MAX, so INT_MIN is covered
	// only by the set written out below. With 20 there are 1681 possible positions for 1000
	// points, which makes duplicates practically certain.
	const auto randomInts = [&](int n, int range) {
		std::uniform_int_distribution<int> coord(-range, range);
		std::vector<VezPoint> points((size_t)n);
		for (VezPoint &p : points)
			p = VezPoint{coord(rng), coord(rng)};
		return points;
	};
	const std::vector<std::vector<VezPoint>> ints = {
	        {{7, -3}},
	        {{INT_MIN, INT_MAX}, {INT_MAX, INT_MIN}, {0, 0}},
	        {{5, 9}, {5, 9}, {5, -9}, {5, -9}},
	        randomInts(1000, 20),
	        randomInts(3000, INT_MAX),
	};
	const auto same = [](const VezRect &a, const VezRect &b) {
		return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
	};
	for (const auto &points : ints) {
		ConvexHullStorage storage;
		VezSeq *input = sequenceOf(storage.s, VEZ_32SC2, points);
		const VezRect want = vezBoundingRect(input, 0);
		// The rectangle must be the same whether the hull holds pointers or points.
		for (int returnPoints : {0, 1}) {
			VezSeq *hull = vezConvexHull2(input, storage.s, 1, returnPoints);
			EXPECT_TRUE(same(reinterpret_cast<VezContour *>(hull)->rect, want))
			        << points.size() << " points, " << text(points).substr(0, 60);
		}
	}
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	std::uniform_real_distribution<float> coord(-1000.f, 1000.f);
	std::vector<VezPoint2D32f> randomFloats(2000);
	for (VezPoint2D32f &p : randomFloats)
		p = VezPoint2D32f{coord(rng), coord(rng)};
	const std::vector<std::vector<VezPoint2D32f>> floats = {
	        {{nan, nan}},
	        {{nan, 1}, {2, -0.0f}, {-inf, 3.5f}},
	        {{-0.0f, 0.0f}, {0.0f, -0.0f}},
	        {{1e30f, -1e30f}, {0.5f, 0.25f}, {-0.75f, inf}},
	        randomFloats,
	};
	for (const auto &points : floats) {
		ConvexHullStorage storage;
		VezSeq *input = sequenceOf(storage.s, VEZ_32FC2, points);
		const VezRect want = vezBoundingRect(input, 0);
		VezSeq *hull = vezConvexHull2(input, storage.s, 1, 1);
		EXPECT_TRUE(same(reinterpret_cast<VezContour *>(hull)->rect, want))
		        << points.size() << " float points";
	}
	ConvexHullStorage storage;
	// The header is created with the size of a VezContour, as sequenceOf reserves only a VezSeq
	// and the rectangle written below would not fit in it.
	VezSeq *contour =
	        vezCreateSeq(VEZ_32SC2, (int)sizeof(VezContour), (int)sizeof(VezPoint), storage.s);
	for (const VezPoint &p : ints[3])
		vezSeqPush(contour, &p);
	// Set after the pushes and unrelated to the points, which spread over -20 to 20. Getting it
	// back shows that the cached rectangle was taken over and not computed again.
	reinterpret_cast<VezContour *>(contour)->rect = VezRect{1, 2, 3, 4};
	VezSeq *hull = vezConvexHull2(contour, storage.s, 1, 1);
	EXPECT_TRUE(same(reinterpret_cast<VezContour *>(hull)->rect, VezRect{1, 2, 3, 4}));
}

// An empty input is no error when the result goes to a storage, whether named or the sequence's
// own, so callers must test for null. With a matrix as output the same input is refused, as the
// death test shows.
TEST(ConvexHullTest, NoPointsIntoStorageGivesNull)
{
	ConvexHullStorage storage;
	VezSeq *empty =
	        vezCreateSeq(VEZ_32SC2, (int)sizeof(VezSeq), (int)sizeof(VezPoint), storage.s);
	EXPECT_EQ(vezConvexHull2(empty, storage.s, 1, 1), nullptr);
	EXPECT_EQ(vezConvexHull2(empty, nullptr, 1, 0), nullptr);
}

// Runs the call in a child process and expects exit code 255. EXPECT_EXIT looks only at stderr, so
// the child first points its stdout there, and the parent's output is not affected. The message is
// a regular expression, and its ^ ties it to the start of the output.
void refusedWith(const std::function<void()> &call, const char *message)
{
	EXPECT_EXIT(
	        {
		        dup2(STDERR_FILENO, STDOUT_FILENO);
		        call();
	        },
	        testing::ExitedWithCode(255), message);
}

TEST(ConvexHullDeathTest, RefusedArguments)
{
	std::vector<VezPoint> points = {{0, 0}, {1, 0}, {0, 1}};
	VezMat pointColumn = vezMat(3, 1, VEZ_32SC2, points.data());
	unsigned char bytes[3];
	VezMat byteColumn = vezMat(3, 1, VEZ_8UC1, bytes);
	int two[2];
	VezMat shortColumn = vezMat(2, 1, VEZ_32SC1, two);
	int square[9];
	VezMat block = vezMat(3, 3, VEZ_32SC1, square);
	int three[3];
	// The shape and type are right and only the continuity flag is cleared, so the refusal can
	// come from nothing but that flag.
	VezMat notContinuous = vezMat(3, 1, VEZ_32SC1, three);
	notContinuous.type &= ~VEZ_MAT_CONT_FLAG;
	// Correct in shape and type but without data; it is refused with the same message as a null
	// output, before any complaint about its size.
	VezMat noData = vezMat(3, 1, VEZ_32SC1, nullptr);
	int whatever = 0;

	refusedWith([&] { vezConvexHull2(&pointColumn, nullptr, 1, 1); },
	            "^Destination must be valid memory storage or matrix\n");
	refusedWith([&] { vezConvexHull2(&pointColumn, &noData, 1, 1); },
	            "^Destination must be valid memory storage or matrix\n");
	refusedWith([&] { vezConvexHull2(&pointColumn, &whatever, 1, 1); },
	            "^Destination must be valid memory storage or matrix\n");
	refusedWith([&] { vezConvexHull2(&pointColumn, &block, 1, 1); },
	            "^The hull matrix should be continuous and have a single row or a single "
	            "column\n");
	refusedWith([&] { vezConvexHull2(&pointColumn, &notContinuous, 1, 1); },
	            "^The hull matrix should be continuous");
	// Two slots cannot take the three corners of this hull.
	refusedWith([&] { vezConvexHull2(&pointColumn, &shortColumn, 1, 1); },
	            "^The hull matrix size might be not enough to fit the hull\n");
	refusedWith([&] { vezConvexHull2(&pointColumn, &byteColumn, 1, 1); },
	            "^The hull matrix must have the same type as input or 32sC1 \\(integers\\)\n");
	// The sequence has single integers as elements, not coordinate pairs, so the input itself is
	// refused.
	refusedWith(
	        [&] {
		        ConvexHullStorage storage;
		        VezSeq *seq = vezCreateSeq(VEZ_32SC1, (int)sizeof(VezSeq), 4, storage.s);
		        vezConvexHull2(seq, nullptr, 1, 1);
	        },
	        "^Unsupported sequence type\n");
	refusedWith(
	        [&] {
		        ConvexHullStorage storage;
		        VezSeq *empty = vezCreateSeq(VEZ_32SC2, (int)sizeof(VezSeq),
		                                     (int)sizeof(VezPoint), storage.s);
		        int out[4];
		        VezMat column = vezMat(4, 1, VEZ_32SC1, out);
		        vezConvexHull2(empty, &column, 1, 1);
	        },
	        "^Point sequence can not be empty if the output is matrix\n");
	// A pointer that is in no block of the input.
	refusedWith(
	        [&] {
		        ConvexHullStorage storage;
		        VezSeq *input = sequenceOf(storage.s, VEZ_32SC2, points);
		        VezSeqWriter writer;
		        // The writer collects indices, hence the int element size.
		        vezStartWriteSeq(0, (int)sizeof(VezSeq), (int)sizeof(int), storage.s,
		                         &writer);
		        VezPoint stray{0, 0};
		        // The one entry points to a local variable outside the sequence, so no index can
		        // be worked out for it. stack[0] selects that entry, and the range from 0 to 1
		        // covers just this one. The expected message leaves the line number open but
		        // includes the source path, so moving that source means changing the pattern.
		        VezPoint *pointers[1] = {&stray};
		        int stack[1] = {0};
		        ivezCalcAndWritePtIndices(pointers, stack, 0, 1, input, &writer);
	        },
	        "^common_vez/imgproc/convex_hull\\.cpp:[0-9]+ Internal error\n");
}

} // namespace
