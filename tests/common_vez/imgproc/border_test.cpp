// Border interpolation and border copy: the modes' table, the worked examples, and random images
// of every depth and channel count against an element-wise reference built from the modes'
// periodic forms.
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common_vez/imgproc/reference.h"
#include "tests/support/capture.h"
#include "vez/imgproc.hpp"

namespace {

using imgproc_test::firstDifference;
using imgproc_test::randomImage;
using imgproc_test::referenceBorder;
using vez::Mat;
using zercam::test::printed_by;

// Each row gives one coordinate on a line of 8 and the index expected from modes 0 to 4: constant
// gives -1 for outside, then replicate, reflect, wrap and mirror. Reflect repeats the edge element
// and has period 16; mirror does not repeat it and has period 14.
TEST(InterpolateBorderTest, TableOfModes)
{
	struct Case {
		int p;
		int expected[5]; // modes 0..4
	};
	// Coordinate 17 tells the periods apart: 17 mod 16 is 1 for reflect, 17 mod 8 is 1 for wrap,
	// and 17 mod 14 is 3 for mirror.
	const Case cases[] = {
	        {-1, {-1, 0, 0, 7, 1}}, {-3, {-1, 0, 2, 5, 3}}, {8, {-1, 7, 7, 0, 6}},
	        {10, {-1, 7, 5, 2, 4}}, {-9, {-1, 0, 7, 7, 5}}, {17, {-1, 7, 1, 1, 3}},
	};
	for (const Case &c : cases)
		for (int mode = 0; mode < 5; mode++)
			EXPECT_EQ(vez::interpolateBorder(c.p, 8, mode), c.expected[mode])
			        << "p " << c.p << " mode " << mode;
	// On a one-element line mirror's period, 2 * (len - 1), is zero, so the answer 0 cannot come
	// from reducing by it.
	for (int mode : {vez::BORDER_REFLECT, vez::BORDER_MIRROR})
		for (int p : {-5, -1, 1, 4})
			EXPECT_EQ(vez::interpolateBorder(p, 1, mode), 0);
	EXPECT_EQ(vez::interpolateBorder(3, 8, 99), 3) << "inside the line any code gives p";
}

// Far coordinates bounce (or wrap) as the periodic forms say, up to the ends of the int range.
TEST(InterpolateBorderTest, AgreesWithThePeriodicForms)
{
	std::mt19937 rng(7);
	for (int len = 1; len <= 40; len++)
		for (int mode = 1; mode < 5; mode++) {
			// The sweep goes several lengths past both ends, so a single bounce or wrap is not
			// enough to bring every p back inside.
			for (int p = -5 * len - 3; p <= 6 * len + 3; p++)
				ASSERT_EQ(vez::interpolateBorder(p, len, mode),
				          referenceBorder(p, len, mode))
				        << "p " << p << " len " << len << " mode " << mode;
		}
	// Replicate and wrap alone are tried at the ends of int. INT32_MIN on a line of INT32_MAX
	// needs the length added twice: once gives -1, twice gives 2147483646.
	for (int mode : {vez::BORDER_WRAP, vez::BORDER_REPLICATE})
		for (int p : {INT32_MIN, INT32_MIN + 1, INT32_MAX})
			for (int len : {1, 3, 1000, INT32_MAX})
				EXPECT_EQ(vez::interpolateBorder(p, len, mode),
				          referenceBorder(p, len, mode))
				        << p << " " << len;
}

TEST(InterpolateBorderTest, UnknownCodePrintsAndGivesTheCoordinate)
{
	int got = 0;
	for (int code : {5, 16, 17, -1}) {
		// The coordinate must lie outside the line, because an inside one is returned whatever the
		// code. The lambda stores the result so that one call yields both the printed text and the
		// value.
		EXPECT_EQ(printed_by([&] { got = vez::interpolateBorder(-2, 8, code); }),
		          "error  VEZ_StsBadArg :Unknown/unsupported border type\n");
		EXPECT_EQ(got, -2);
	}
}

// Copies the values into a matrix that owns its pixels, so the vector may die afterwards. Callers
// reshape the single row when they need a taller image.
Mat row8u(std::vector<uint8_t> values)
{
	Mat m(1, (int)values.size(), VEZ_8UC1);
	std::memcpy(m.data, values.data(), values.size());
	return m;
}

// Gathers the pixels row by row through ptr(y), so any gap between rows, as in a view of a larger
// image, stays out of the result.
std::vector<uint8_t> bytesOf(const Mat &m)
{
	std::vector<uint8_t> v;
	for (int y = 0; y < m.rows; y++)
		v.insert(v.end(), m.ptr(y), m.ptr(y) + m.cols * m.elemSize());
	return v;
}

TEST(CopyMakeBorderTest, RowExamples)
{
	struct Case {
		int mode;
		std::vector<uint8_t> expected;
	};
	const Case cases[] = {
	        {vez::BORDER_REPLICATE, {5, 5, 5, 6, 7}},
	        {vez::BORDER_REFLECT, {6, 5, 5, 6, 7}},
	        {vez::BORDER_MIRROR, {7, 6, 5, 6, 7}},
	        {vez::BORDER_WRAP, {6, 7, 5, 6, 7}},
	};
	for (const Case &c : cases) {
		Mat dst;
		// The margins go top, bottom, left, right, so only columns -2 and -1 are new. Mirror reads
		// indices 2 and 1 for them, giving 7, 6; wrap reads 1 and 2, giving 6, 7.
		vez::copyMakeBorder(row8u({5, 6, 7}), dst, 0, 0, 2, 0, c.mode);
		EXPECT_EQ(bytesOf(dst), c.expected) << "mode " << c.mode;
	}
}

TEST(CopyMakeBorderTest, ZeroFrameAroundAMask)
{
	Mat src = row8u({1, 2, 3, 4, 5, 6, 7, 8, 9}).reshape(1, 3);
	Mat dst;
	// With the isolated flag taken off, mode 0 is left, which is the constant border.
	vez::copyMakeBorder(src, dst, 1, 1, 1, 1, vez::BORDER_ISOLATED, vez::Scalar(0));
	EXPECT_EQ(bytesOf(dst), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 1, 2, 3, 0, 0, 4, 5,
	                                              6, 0, 0, 7, 8, 9, 0, 0, 0, 0, 0, 0}));
}

TEST(CopyMakeBorderTest, SubmatrixTakesTheParentsPixelsUnlessIsolated)
{
	std::vector<uint8_t> values(16);
	for (int i = 0; i < 16; i++)
		values[i] = (uint8_t)(10 + i);
	const Mat parent = row8u(values).reshape(1, 4);
	// A view of the pixels 15, 16, 19, 20 with one parent pixel on every side. A margin of 1 is
	// therefore filled wholly from the parent, and replicate has nothing to extrapolate unless the
	// flag is set.
	const Mat middle(parent, vez::Rect(1, 1, 2, 2));
	Mat fromParent, isolated;
	vez::copyMakeBorder(middle, fromParent, 1, 1, 1, 1, vez::BORDER_REPLICATE);
	vez::copyMakeBorder(middle, isolated, 1, 1, 1, 1,
	                    vez::BORDER_REPLICATE | vez::BORDER_ISOLATED);
	EXPECT_EQ(bytesOf(fromParent), values);
	EXPECT_EQ(bytesOf(isolated), (std::vector<uint8_t>{15, 15, 16, 16, 15, 15, 16, 16, 19, 19,
	                                                   20, 20, 19, 19, 20, 20}));
}

TEST(CopyMakeBorderTest, NoMarginsOnTheSameMatrixCopiesNothing)
{
	Mat m = row8u({1, 2, 3});
	// Kept from before the call, to show that the matrix was not reallocated; the second half
	// shows that a different destination gets its own buffer.
	const uint8_t *data = m.data;
	vez::copyMakeBorder(m, m, 0, 0, 0, 0, vez::BORDER_WRAP);
	EXPECT_EQ(m.data, data);
	EXPECT_EQ(bytesOf(m), (std::vector<uint8_t>{1, 2, 3}));
	Mat other;
	vez::copyMakeBorder(m, other, 0, 0, 0, 0, vez::BORDER_WRAP);
	EXPECT_NE(other.data, m.data);
	EXPECT_EQ(bytesOf(other), bytesOf(m));
}

TEST(CopyMakeBorderTest, ConstantFramePerChannel)
{
	Mat src(1, 1, VEZ_8UC3);
	src.data[0] = 7, src.data[1] = 8, src.data[2] = 9;
	Mat dst;
	vez::copyMakeBorder(src, dst, 0, 0, 1, 1, vez::BORDER_CONSTANT, vez::Scalar(1, 2, 3, 0));
	EXPECT_EQ(bytesOf(dst), (std::vector<uint8_t>{1, 2, 3, 7, 8, 9, 1, 2, 3}));
	// More than four channels take one value for all.
	Mat six(1, 1, VEZ_MAKETYPE(VEZ_16S, 6));
	// Row 0 is the new margin and the only row checked; row 1 comes from the element of six, which
	// was never given a value.
	vez::copyMakeBorder(six, dst, 1, 0, 0, 0, vez::BORDER_CONSTANT,
	                    vez::Scalar(-3, -3, -3, -3));
	for (int c = 0; c < 6; c++)
		EXPECT_EQ(dst.ptr<short>(0)[c], -3);
}

// The element of dst at (y, x) per the reference: src's element through the modes, or the value.
void expectBordered(const Mat &src, const Mat &dst, int top, int left, int mode,
                    const Mat &valueElement, const std::string &what)
{
	const size_t esz = src.elemSize();
	for (int y = 0; y < dst.rows; y++)
		for (int x = 0; x < dst.cols; x++) {
			// Moves from dst's coordinates to src's, so the top and left margins become negative.
			const int sy = referenceBorder(y - top, src.rows, mode);
			const int sx = referenceBorder(x - left, src.cols, mode);
			// Constant mode gives -1 on an outside axis, and one such axis is enough to take the
			// value. The other modes never give -1, so their callers may pass an empty
			// valueElement.
			const uint8_t *want =
			        sy < 0 || sx < 0 ? valueElement.data : src.ptr(sy) + sx * esz;
			// Comparing bytes serves every depth and demands exact copies. A failure here leaves
			// only this helper, not the caller's loop.
			ASSERT_EQ(std::memcmp(dst.ptr(y) + x * esz, want, esz), 0)
			        << what << " at " << y << "," << x;
		}
}

TEST(CopyMakeBorderTest, RandomImagesOfEveryDepthAgainstTheReference)
{
	std::mt19937 rng(29);
	const int depths[] = {VEZ_8U, VEZ_8S, VEZ_16U, VEZ_16S, VEZ_32S, VEZ_32F, VEZ_64F};
	for (int round = 0; round < 300; round++) {
		const int rows = 1 + rng() % 40, cols = 1 + rng() % 40;
		const int cn = 1 + rng() % 4;
		const int type = VEZ_MAKETYPE(depths[rng() % 7], cn);
		const int mode = rng() % 5;
		// Margins reach twice the image's size (0 to 10 for 5 rows), so the periodic modes have to
		// run beyond one whole copy of the image.
		const int top = rng() % (2 * rows + 1), bottom = rng() % (2 * rows + 1);
		const int left = rng() % (2 * cols + 1), right = rng() % (2 * cols + 1);
		// Values below 100 fit every depth, 8S included, so no channel saturates.
		const vez::Scalar value(rng() % 100, rng() % 100, rng() % 100, rng() % 100);
		const Mat src = randomImage(rows, cols, type, rng);
		Mat valueElement(1, 1, type);
		vez::scalarToRawData(value, valueElement.data, type);
		Mat dst;
		vez::copyMakeBorder(src, dst, top, bottom, left, right, mode, value);
		const std::string what = "round " + std::to_string(round);
		// The size is checked first because expectBordered walks dst's own rows and columns and
		// would not notice missing ones.
		ASSERT_EQ(dst.rows, rows + top + bottom) << what;
		ASSERT_EQ(dst.cols, cols + left + right) << what;
		ASSERT_EQ(dst.type(), type) << what;
		expectBordered(src, dst, top, left, mode, valueElement, what);
	}
}

// A region of a parent extends over the parent's pixels first; only what the parent lacks is
// extrapolated, from the extended region's edges.
TEST(CopyMakeBorderTest, RandomRegionsOfAParent)
{
	std::mt19937 rng(31);
	for (int round = 0; round < 200; round++) {
		const Mat parent = randomImage(1 + rng() % 20, 1 + rng() % 20, VEZ_8UC3, rng);
		const int x = rng() % parent.cols, y = rng() % parent.rows;
		// The size is drawn from what remains right of x and below y, so the region always fits in
		// the parent.
		const int w = 1 + rng() % (parent.cols - x), h = 1 + rng() % (parent.rows - y);
		const Mat roi(parent, vez::Rect(x, y, w, h));
		const int m[4] = {(int)(rng() % 8), (int)(rng() % 8), (int)(rng() % 8),
		                  (int)(rng() % 8)};
		// Constant mode is left out, which is why an empty value element can be passed below.
		const int mode = 1 + rng() % 4;
		Mat dst;
		vez::copyMakeBorder(roi, dst, m[0], m[1], m[2], m[3], mode);
		// How far the parent can supply each margin. With y = 2 and a top margin of 5, two rows
		// come from the parent and three are extrapolated.
		const int dtop = std::min(y, m[0]), dleft = std::min(x, m[2]);
		const int dbottom = std::min(parent.rows - y - h, m[1]);
		const int dright = std::min(parent.cols - x - w, m[3]);
		const Mat extended(parent, vez::Rect(x - dleft, y - dtop, w + dleft + dright,
		                                     h + dtop + dbottom));
		// The leftover margin is non-zero only where the extended region already touches the
		// parent's edge, so the reference extrapolates from that edge.
		expectBordered(extended, dst, m[0] - dtop, m[2] - dleft, mode, Mat(),
		               "round " + std::to_string(round));
	}
}

TEST(CopyMakeBorderDeathTest, RefusedArguments)
{
	// The expected text is a regular expression matched against the dying process's standard
	// error, hence the escaped brackets.
	const char *signature = "void vez::copyMakeBorder\\(vez::InputArray, vez::OutputArray, "
	                        "int, int, int, int, int, const Scalar&\\)";
	const Mat src = row8u({1, 2, 3});
	Mat dst;
	EXPECT_DEATH(vez::copyMakeBorder(src, dst, 0, -1, 0, 0, 1),
	             std::string(signature) +
	                     ": Assertion `top >= 0 && bottom >= 0 && left >= 0 && right >= 0'");
	// The flag is cleared before the range check, so 5 is refused with or without it.
	for (int code : {5, 5 | vez::BORDER_ISOLATED, -1, 32})
		EXPECT_DEATH(vez::copyMakeBorder(src, dst, 1, 1, 1, 1, code),
		             std::string(signature) + ": Assertion `\\(borderType & "
		                                      "~BORDER_ISOLATED\\) >= 0");
	EXPECT_DEATH(vez::copyMakeBorder(Mat(), dst, 1, 0, 0, 0, vez::BORDER_REFLECT),
	             "Assertion `src.rows > 0 && src.cols > 0'");
	// The rows are fine at 1 + 0 + 0; it is the width, 3 + INT32_MAX, that goes past int. The
	// pattern matches only the start of the assertion's text.
	EXPECT_DEATH(vez::copyMakeBorder(src, dst, 0, 0, INT32_MAX, 0, vez::BORDER_REFLECT),
	             "Assertion `src.rows \\+ top \\+ bottom <= INT_MAX");
	// Beyond four channels all four scalar values must agree; here only the second differs.
	const Mat six(1, 1, VEZ_MAKETYPE(VEZ_8U, 6));
	EXPECT_DEATH(vez::copyMakeBorder(six, dst, 1, 0, 0, 0, 0, vez::Scalar(1, 2, 1, 1)),
	             "Assertion `value\\[0\\] == value\\[1\\] && value\\[0\\] == value\\[2\\] && "
	             "value\\[0\\] == value\\[3\\]'");
}

} // namespace
