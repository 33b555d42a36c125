// Contour extraction: the worked examples as a table of masks and expected contours under both
// modes; the marks vezContours leaves and the image findContours leaves alone; offsets that reach
// the int range; images the scan refuses; the preconditions.
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/capture.h"
#include "vez/imgproc.hpp"

namespace {

using vez::Mat;
using zercam::test::printed_by;
using Contour = std::vector<VezPoint>;
using Contours = std::vector<Contour>;

// Each contour becomes one brace group with its points in stored order, so a single string
// comparison checks the number of contours, their order, the start point and the tracing
// direction. No contours give "", while a contour without points would show as "{}".
std::string text(const Contours &contours)
{
	std::string out;
	for (const Contour &c : contours) {
		out += "{";
		for (const VezPoint &p : c)
			out += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
		out += "}";
	}
	return out;
}

// A mask drawn as text: '#' is 1, '*' is 255, anything else 0.
Mat maskOf(const std::vector<std::string> &picture)
{
	// The width is taken from the first row, so the picture needs at least one row and every later
	// row must be at least as long as the first; characters past that width are ignored.
	Mat m((int)picture.size(), (int)picture[0].size(), VEZ_8UC1);
	for (int y = 0; y < m.rows; y++)
		for (int x = 0; x < m.cols; x++)
			m.ptr(y)[x] = picture[y][x] == '#' ? 1 : picture[y][x] == '*' ? 255 : 0;
	return m;
}

// One table row: the picture is turned into a mask by maskOf, and both expectations are written in
// the form that text() produces.
struct ContoursCase {
	const char *name;
	std::vector<std::string> picture;
	// Added to every expected point: with (10, 20) the pixel at (1, 1) is reported as (11, 21).
	VezPoint offset;
	const char *external; // the contours as text
	// Differs from the external result only for the ring, where the pixel inside the hole is a
	// contour of its own and just the list mode reports it.
	const char *list;
};

// clang-format off
const ContoursCase kContoursCases[] = {
        {"all zero", {"....", "....", "...."}, {0, 0}, "", ""},
        {"single pixel at (4, 7)", {".....", ".....", ".....", ".....", ".....", ".....", ".....", "....#", "....."}, {0, 0}, "{(4,7)}", "{(4,7)}"},
        {"2 x 2 block at the corner", {"##.", "##.", "..."}, {0, 0}, "{(0,0)(0,1)(1,1)(1,0)}", "{(0,0)(0,1)(1,1)(1,0)}"},
        {"run of three", {".....", ".###.", "....."}, {0, 0}, "{(1,1)(3,1)}", "{(1,1)(3,1)}"},
        {"values other than 1 start nothing", {"**..", "*..*"}, {0, 0}, "", ""},
        {"ring with a pixel in its hole", {"#####", "#...#", "#.#.#", "#...#", "#####"}, {0, 0}, "{(0,0)(0,4)(4,4)(4,0)}", "{(0,0)(0,4)(4,4)(4,0)}{(2,2)}"},
        {"two blobs on the same rows",
         {"##..##", "##..##"},
         {0, 0},
         "{(0,0)(0,1)(1,1)(1,0)}{(4,0)(4,1)(5,1)(5,0)}",
         "{(0,0)(0,1)(1,1)(1,0)}{(4,0)(4,1)(5,1)(5,0)}"},
        {"offset (10, 20)", {"..", ".#"}, {10, 20}, "{(11,21)}", "{(11,21)}"},
        {"diagonal corners only", {"#..", ".#.", "..#"}, {0, 0}, "{(0,0)(2,2)}", "{(0,0)(2,2)}"},
        {"one row", {"#.##"}, {0, 0}, "{(0,0)}{(2,0)(3,0)}", "{(0,0)}{(2,0)(3,0)}"},
        {"one column", {"#", "#", ".", "#"}, {0, 0}, "{(0,0)(0,1)}{(0,3)}", "{(0,0)(0,1)}{(0,3)}"},
        {"one pixel", {"#"}, {0, 0}, "{(0,0)}", "{(0,0)}"},
};
// clang-format on

TEST(ContoursTest, WorkedExamplesInBothModes)
{
	for (const ContoursCase &c : kContoursCases) {
		// Both modes scan this one mask, so the second result is right only if the first call left
		// the pixels unmarked.
		const Mat mask = maskOf(c.picture);
		for (int mode : {VEZ_RETR_EXTERNAL, VEZ_RETR_LIST}) {
			// The list keeps what it held; only the new contours are counted.
			Contours contours{{VezPoint{-7, -7}}};
			const int n =
			        vez::findContours(mask, contours, mode, VEZ_CHAIN_APPROX_SIMPLE,
			                          vez::Point(c.offset.x, c.offset.y));
			// This check has to stop the test, because reading contours[0] and erasing begin() are
			// undefined on an empty vector.
			ASSERT_FALSE(contours.empty());
			EXPECT_EQ(text({contours[0]}), "{(-7,-7)}") << c.name;
			// With the seeded contour removed, what remains must match the returned count, which
			// shows that n counts additions and not the vector's total size.
			contours.erase(contours.begin());
			EXPECT_EQ((int)contours.size(), n) << c.name;
			EXPECT_EQ(text(contours), mode == VEZ_RETR_EXTERNAL ? c.external : c.list)
			        << c.name << " mode " << mode;
		}
		EXPECT_EQ(mask.ptr(0)[0], maskOf(c.picture).ptr(0)[0]);
	}
}

// findContours leaves its input as it was; vezContours leaves the scanned image with a zero frame
// and its traced borders marked 2, or 130 at the right end of a run.
TEST(ContoursTest, MarksLeftInTheImage)
{
	const std::vector<std::string> picture = {"#####.", "#####.", "#####.", "......"};
	const Mat mask = maskOf(picture);
	Contours contours;
	vez::findContours(mask, contours, VEZ_RETR_LIST, VEZ_CHAIN_APPROX_SIMPLE);
	for (int y = 0; y < 4; y++)
		for (int x = 0; x < 6; x++)
			ASSERT_EQ(mask.ptr(y)[x], picture[y][x] == '#' ? 1 : 0);

	// The block runs on into the bottom row and (5, 4) is set too. That row is cleared as part of
	// the frame before tracing, so the contour ends at row 3 and not at row 4.
	std::vector<uint8_t> pixels = {0, 0, 0, 0, 0, 0, //
	                               0, 1, 1, 1, 1, 0, //
	                               0, 1, 1, 1, 1, 0, //
	                               0, 1, 1, 1, 1, 0, //
	                               0, 1, 1, 1, 1, 1};
	// The header refers to the vector's own bytes, which is why the marks can be read back from
	// pixels after the call.
	VezMat header = vezMat(5, 6, VEZ_8UC1, pixels.data());
	contours.clear();
	EXPECT_EQ(vezContours(&header, contours, VEZ_RETR_EXTERNAL, VEZ_CHAIN_APPROX_SIMPLE,
	                      VezPoint{0, 0}),
	          1);
	EXPECT_EQ(text(contours), "{(1,1)(1,3)(4,3)(4,1)}");
	// The two inner pixels, (2, 2) and (3, 2), keep their 1 because no border passes through them.
	// Column 4 ends each run and holds 130, which is 2 plus 128.
	EXPECT_EQ(pixels, (std::vector<uint8_t>{0, 0, 0, 0, 0,   0, //
	                                        0, 2, 2, 2, 130, 0, //
	                                        0, 2, 1, 1, 130, 0, //
	                                        0, 2, 2, 2, 130, 0, //
	                                        0, 0, 0, 0, 0,   0}));
}

// Points and the frame's offset less one pixel are summed in 64 bits and saturated.
TEST(ContoursTest, OffsetsSaturate)
{
	const Mat mask = maskOf({"##", ".."});
	Contours contours;
	// The run is (0, 0) to (1, 0). The second x would be 2147483648 and is held at INT_MAX, so the
	// two points become equal, yet both stay in the contour.
	vez::findContours(mask, contours, VEZ_RETR_EXTERNAL, VEZ_CHAIN_APPROX_SIMPLE,
	                  vez::Point(INT_MAX, INT_MIN));
	EXPECT_EQ(text(contours), "{(2147483647,-2147483648)(2147483647,-2147483648)}");
	contours.clear();
	// The offset less one pixel lies below INT_MIN here. Saturating it before adding the point
	// would give -2147483647 for the first x; the 64-bit sum 1 + (INT_MIN - 1) gives exactly
	// INT_MIN.
	vez::findContours(mask, contours, VEZ_RETR_EXTERNAL, VEZ_CHAIN_APPROX_SIMPLE,
	                  vez::Point(INT_MIN, INT_MAX));
	EXPECT_EQ(text(contours), "{(-2147483648,2147483647)(-2147483647,2147483647)}");
}

// Images the scan refuses give no contours after the header check's line.
TEST(ContoursTest, RefusedImagesGiveNoContours)
{
	const std::string unsupported =
	        " VEZ_StsBadFlag :Unrecognized or unsupported array type,please add code\n";
	Contours contours;
	// Starts at a value the call must not return, so the first check for 0 cannot pass on an
	// untouched variable.
	int n = -1;
	EXPECT_EQ(printed_by([&] {
		          n = vezContours(nullptr, contours, 0, VEZ_CHAIN_APPROX_SIMPLE,
		                          VezPoint{});
	          }),
	          "VEZ_StsNullPtr :NULL array pointer is passed\n" + unsupported);
	EXPECT_EQ(n, 0);
	// The data is present and only the element type is wrong, so the unsupported line appears
	// without a null-pointer line before it.
	int words[6] = {1, 1, 1, 1, 1, 1};
	VezMat wide = vezMat(2, 3, VEZ_32SC1, words);
	EXPECT_EQ(printed_by([&] {
		          n = vezContours(&wide, contours, 0, VEZ_CHAIN_APPROX_SIMPLE, VezPoint{});
	          }),
	          unsupported);
	EXPECT_EQ(n, 0);
	// The opposite case: the type is accepted and the data is absent, so only the data line is
	// printed.
	VezMat empty = vezMat(2, 3, VEZ_8UC1, nullptr);
	EXPECT_EQ(printed_by([&] {
		          n = vezContours(&empty, contours, 0, VEZ_CHAIN_APPROX_SIMPLE, VezPoint{});
	          }),
	          "VEZ_StsNullPtr :The matrix has NULL data pointer\n");
	EXPECT_EQ(n, 0);
	EXPECT_TRUE(contours.empty());
	// Starting a scan directly goes through the same check and yields no scanner, so there is
	// nothing to end afterwards.
	EXPECT_EQ(printed_by(
	                  [&] { EXPECT_EQ(startcontourscan(&empty, VezPoint{}, false), nullptr); }),
	          "VEZ_StsNullPtr :The matrix has NULL data pointer\n");
}

// A scan started by hand, with binarizing: every non-zero byte counts as 1.
TEST(ContoursTest, ScannerStepByStep)
{
	std::vector<uint8_t> pixels = {0, 0,  0, 0, 0, 0, //
	                               0, 77, 0, 0, 9, 0, //
	                               0, 0,  0, 0, 0, 0};
	VezMat header = vezMat(3, 6, VEZ_8UC1, pixels.data());
	// The offset is applied to plain image coordinates here: (1, 1) becomes (6, 6) and (4, 1)
	// becomes (9, 6).
	ContourScanner *scanner = startcontourscan(&header, VezPoint{5, 5}, true);
	ASSERT_NE(scanner, nullptr);
	Contours contours;
	// Each call appends one contour and returns 1 until the scan runs out. The fourth call shows
	// that asking again after the end still returns 0.
	EXPECT_EQ(nextcontour(scanner, contours, VEZ_RETR_LIST), 1);
	EXPECT_EQ(nextcontour(scanner, contours, VEZ_RETR_LIST), 1);
	EXPECT_EQ(nextcontour(scanner, contours, VEZ_RETR_LIST), 0);
	EXPECT_EQ(nextcontour(scanner, contours, VEZ_RETR_LIST), 0);
	// The contours live in the caller's vector, so they can still be read once the scanner is
	// gone.
	endcontourscan(scanner);
	EXPECT_EQ(text(contours), "{(6,6)}{(9,6)}");
}

TEST(ContoursDeathTest, ModeAndMethod)
{
	const Mat mask = maskOf({"#."});
	Contours contours;
	// The pattern is a regular expression, hence the escaped brackets, bars and stars. It holds
	// the whole signature and condition of vezContours, so changing either one means changing this
	// text. The two calls below each break one half of the condition.
	const std::string assertion =
	        "int vezContours\\(void\\*, std::vector<std::vector<VezPoint> >&, int, int, "
	        "VezPoint\\): Assertion `\\(mode == VEZ_RETR_EXTERNAL\\|\\|mode == "
	        "VEZ_RETR_LIST\\) "
	        "&& method == VEZ_CHAIN_APPROX_SIMPLE' failed";
	EXPECT_DEATH(vez::findContours(mask, contours, 2, VEZ_CHAIN_APPROX_SIMPLE), assertion);
	EXPECT_DEATH(vez::findContours(mask, contours, VEZ_RETR_LIST, 1), assertion);
	std::vector<VezPoint> points;
	// __null is how GCC and Clang define NULL, so this text depends on the compiler as well as on
	// the parameter's name.
	EXPECT_DEATH(fetchcontour(nullptr, 4, VezPoint{}, points), "i3!=__null");
}

} // namespace
