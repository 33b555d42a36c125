// Depth conversion: every source and destination depth, plain and with scale and shift, against a
// reference written from the rounding and precision rules (nearest integer with halves to even,
// saturation, each cell's single or double precision) on the IEEE edge values; then the channel
// kernels, the notices and the entries' checks.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common_vez/core/convert_kernels.h"
#include "tests/common_vez/core/depth_dispatch.h"
#include "tests/common_vez/core/scoped_simd.h"
#include "tests/support/capture.h"
#include "vez/convert.hpp"
#include "vez/core.hpp"

namespace {

using vez::Mat;
using vez::Rect;
using zercam::test::printed_by;

// Nearest integer, halves to even (the FPU's own rounding), except the double just below one half,
// which the library's rule sends to 1 (and its negative to -1); NaN gives 0 and values beyond the
// int range clamp.
int refRound(double v)
{
	// NaN has to be caught first: it fails both range comparisons below and would reach the cast
	// to int, which is undefined for it.
	if (std::isnan(v))
		return 0;
	// The two clamps keep the final cast in range. 2147483646.5 still passes and rounds to the
	// even 2147483646, while 2147483647.5 stops here.
	if (v >= 2147483647.0)
		return INT_MAX;
	if (v <= -2147483648.0)
		return INT_MIN;
	// nearbyint would give 0 for this value, so the exception has to come before it.
	if (std::fabs(v) == 0.49999999999999994)
		return v > 0 ? 1 : -1;
	// nearbyint follows the current rounding mode, so the reference relies on the default one: 2.5
	// gives 2 and 3.5 gives 4.
	return (int)std::nearbyint(v);
}

template <typename D>
D refStore(double v)
{
	// A floating destination is rounded once, by the cast. An integer one is rounded to int first
	// and saturated after that: for 8 bits unsigned, 255.5 becomes 256 and then 255, and 1e10
	// becomes INT_MAX and then 255.
	if constexpr (std::is_floating_point_v<D>)
		return (D)v;
	else
		return (D)std::clamp<int64_t>(refRound(v), std::numeric_limits<D>::min(),
		                              std::numeric_limits<D>::max());
}

template <typename S, typename D>
D refPlain(S s)
{
	// Going through double costs no precision, since it holds every float and every integer of up
	// to 32 bits exactly. Between two integer depths nothing needs rounding, so the value is only
	// clamped, in 64 bits to hold the limits of each type.
	if constexpr (std::is_floating_point_v<D> || std::is_floating_point_v<S>)
		return refStore<D>((double)s);
	else
		return (D)std::clamp<int64_t>(s, std::numeric_limits<D>::min(),
		                              std::numeric_limits<D>::max());
}

// Precision class of value x scale + shift by [destination][source]: F single, D double, d scale
// and shift reduced to single and the rest double.
const char *const kClasses[7] = {"FFFFFFd", "FFFFFFd", "FFFFFFd", "FFFFFFd",
                                 "FFFFDFD", "FFFFDFD", "DDDDDDD"};

// The single-precision class computed in double and rounded once per operation: double holds the
// exact product of two floats, and a double sum of two floats rounded to float is the float sum.
template <typename S>
double refScaled(S s, char cls, double a, double b)
{
	if (cls == 'F') {
		// The source is reduced to single precision as well, so an integer such as 16777217 would
		// already become 16777216 here. That is why the class matters for 32-bit sources: in class
		// D, 16777217 + 0.5 stays exact until the store.
		const float fs = (float)s, fa = (float)a, fb = (float)b;
		const float product = (float)((double)fs * (double)fa);
		return (float)((double)product + (double)fb);
	}
	// Only scale and shift lose precision here: 0.1 is first rounded to float, and 1 + DBL_EPSILON
	// becomes exactly 1, while the source value stays a full double.
	if (cls == 'd')
		return (double)s * (double)(float)a + (double)(float)b;
	return (double)s * a + b;
}

// Integers at the edges of every range, IEEE edge values (ties, -0, NaN, infinities, denormals,
// 2^24 + 1, values no int holds, the double below one half), then random values.
template <typename S>
std::vector<S> sourceValues()
{
	const double inf = std::numeric_limits<double>::infinity();
	// The list is written in double and narrowed to S below, so some entries change on the way: as
	// float, 16777217 becomes 16777216, 1e-310 becomes 0 and 0.49999999999999994 becomes 0.5.
	const double edges[] = {0,
	                        1,
	                        -1,
	                        2,
	                        3,
	                        5,
	                        7,
	                        127,
	                        128,
	                        -128,
	                        -129,
	                        255,
	                        256,
	                        -300,
	                        300,
	                        1000,
	                        32767,
	                        32768,
	                        -32768,
	                        -32769,
	                        65535,
	                        65536,
	                        16777217,
	                        -16777217,
	                        2147483647,
	                        -2147483648.0,
	                        123456789,
	                        0.5,
	                        1.5,
	                        2.5,
	                        3.5,
	                        -0.5,
	                        -1.5,
	                        -2.5,
	                        -3.5,
	                        255.5,
	                        256.5,
	                        -128.5,
	                        127.5,
	                        -0.0,
	                        3.7,
	                        -3.7,
	                        32767.5,
	                        -32768.5,
	                        65535.5,
	                        std::nan(""),
	                        inf,
	                        -inf,
	                        1.4e-45,
	                        -1.4e-45,
	                        1e-310,
	                        1e10,
	                        -1e10,
	                        2147483646.5,
	                        2147483647.5,
	                        -2147483648.5,
	                        1e30,
	                        0.49999999999999994,
	                        -0.49999999999999994,
	                        16777217.5,
	                        8388609.5};
	std::vector<S> values;
	for (double v : edges) {
		if constexpr (std::is_integral_v<S>) {
			// Values that S cannot hold are left out, because casting them would be undefined. NaN
			// goes by the first test, as it differs from its own floor; the infinities equal their
			// floor and go by the range tests.
			if (v != std::floor(v) || v < std::numeric_limits<S>::min() ||
			    v > std::numeric_limits<S>::max())
				continue;
		}
		values.push_back((S)v);
	}
	// A fixed seed per type gives the same values on each run, so a failure can be repeated.
	std::mt19937 rng(sizeof(S) * 31 + std::is_signed_v<S>);
	std::uniform_real_distribution<double> real(-70000, 70000);
	for (int i = 0; i < 40; i++) {
		double v = real(rng);
		// Every third value becomes an exact half, to exercise the rule for ties. Below 70001 a
		// half is exact in float too, so the tie survives the narrowing.
		if (i % 3 == 0)
			v = std::floor(v) + 0.5;
		// For integer types the halves are floored away again and the range is enforced before the
		// cast. With 8-bit types many of the random values therefore end up at a limit.
		if constexpr (std::is_integral_v<S>)
			v = std::clamp<double>(std::floor(v), std::numeric_limits<S>::min(),
			                       std::numeric_limits<S>::max());
		values.push_back((S)v);
	}
	return values;
}

// One shape of source and destination for checkPair. The number of rows is not given here, as it
// follows from the width and the number of source values.
struct ConvertLayout {
	int width;
	int x_offset; // 0: a continuous source; else a region of a wider parent
	bool roi_dst; // a region of a parent matrix (rows converted one by one), else a new matrix
};
// The six layouts cover all four combinations of continuous or region source with new or region
// destination.
const ConvertLayout kLayouts[] = {{1, 0, false}, {4, 3, true},  {5, 0, true},
                                  {7, 1, false}, {13, 2, true}, {33, 0, false}};

// {1, 0} is the plain conversion. {1 + DBL_EPSILON, 0} differs from it by one ulp and must count
// as a scaling, even where the scale is then reduced to a single-precision 1.
const double kScaleShift[][2] = {
        {1, 0}, {0.5, 0}, {1, 0.5}, {-1.5, 3.25}, {0.1, -0.3}, {1e-3, 0.7}, {1 + DBL_EPSILON, 0}};

// Converts the source values of one depth to another in the given layout, compares each element
// with the reference and, for a region destination, checks that the parent around it is untouched.
void checkPair(int sdepth, int ddepth, double a, double b, const ConvertLayout &l)
{
	withDepth(sdepth, [&](auto s_tag) {
		using S = decltype(s_tag);
		withDepth(ddepth, [&](auto d_tag) {
			using D = decltype(d_tag);
			const std::vector<S> values = sourceValues<S>();
			// Rounded up so that each value gets a cell; the cells left over repeat values from
			// the start. For double, 101 values at width 33 give (101 + 32) / 33 = 4 rows, and the
			// last 31 of the 132 cells are repeats.
			const int rows = (int)((values.size() + l.width - 1) / l.width);
			const int stype = VEZ_MAKETYPE(sdepth, 1), dtype = VEZ_MAKETYPE(ddepth, 1);
			// The parent is larger than the region by one row above and by columns on both sides,
			// so the region's rows lie apart in memory and reading across a row end would pick up
			// foreign data.
			Mat sparent(rows + 1, l.width + l.x_offset + 2, stype);
			Mat src = l.x_offset ? Mat(sparent, Rect(l.x_offset, 1, l.width, rows))
			                     : Mat(rows, l.width, stype);
			for (int i = 0; i < rows * l.width; i++)
				src.at<S>(i / l.width, i % l.width) = values[i % values.size()];
			Mat dparent, dst;
			if (l.roi_dst) {
				dparent.create(rows + 2, l.width + 3, dtype);
				// The marker has to be written before the conversion. The region starts at (1, 1),
				// which leaves a marked row above and below, one marked column on the left and two
				// on the right.
				std::memset(dparent.data, 0xA5, dparent.step[0] * dparent.rows);
				dst = Mat(dparent, Rect(1, 1, l.width, rows));
			}
			src.convertTo(dst, ddepth, a, b);
			ASSERT_EQ(dst.type(), dtype);
			ASSERT_EQ(dst.size(), src.size());
			// Exact comparison is intended: only a scale of exactly 1 with no shift takes the
			// plain rules, in which integers are clamped without passing through floating point.
			const bool identity = a == 1 && b == 0;
			for (int i = 0; i < rows * l.width; i++) {
				const S s = src.at<S>(i / l.width, i % l.width);
				// The class table is indexed by destination first, the reverse of the order in
				// which the depths are passed to this function.
				const D want =
				        identity ? refPlain<S, D>(s)
				                 : refStore<D>(refScaled(
				                           s, kClasses[ddepth][sdepth], a, b));
				const D got = dst.at<D>(i / l.width, i % l.width);
				// A NaN source stays NaN in a floating destination, where == would fail even on a
				// correct result, so the elements are compared by sameElement. The unary plus
				// makes 8-bit values print as numbers and not as characters.
				ASSERT_TRUE(sameElement(got, want))
				        << "depth " << sdepth << " -> " << ddepth << " scale " << a
				        << " shift " << b << " source " << +s << ": got " << +got
				        << ", want " << +want;
			}
			if (l.roi_dst) {
				Mat whole = dparent;
				const size_t esz = dparent.elemSize();
				for (int y = 0; y < whole.rows; y++)
					for (size_t k = 0; k < whole.step[0]; k++) {
						// The test is made on bytes, so k is held against element sizes. For
						// doubles at width 4 the region covers bytes 8 to 39 of each 56-byte row,
						// in rows 1 to rows.
						const bool inside = y >= 1 && y <= rows &&
						                    k >= esz &&
						                    k < esz * (l.width + 1);
						if (!inside) {
							ASSERT_EQ(whole.ptr(y)[k], 0xA5)
							        << "written outside the "
							           "destination";
						}
					}
			}
		});
	});
}

TEST(ConvertTest, EveryDepthPairEqualsTheReference)
{
	ScopedSimd quiet(0); // no notice lines; the results do not depend on them
	// 7 source depths, 7 destination depths, 7 scale and shift pairs and 6 layouts make 2058 calls
	// of checkPair.
	for (int sdepth = VEZ_8U; sdepth <= VEZ_64F; sdepth++)
		for (int ddepth = VEZ_8U; ddepth <= VEZ_64F; ddepth++)
			for (const auto &ab : kScaleShift)
				for (const ConvertLayout &l : kLayouts)
					checkPair(sdepth, ddepth, ab[0], ab[1], l);
}

TEST(ConvertTest, ScaleAbsEqualsTheReference)
{
	for (int sdepth = VEZ_8U; sdepth <= VEZ_64F; sdepth++)
		for (const auto &ab : kScaleShift)
			withDepth(sdepth, [&](auto s_tag) {
				using S = decltype(s_tag);
				const std::vector<S> values = sourceValues<S>();
				// The matrix is a header over the vector's own buffer, so values must outlive src.
				// The cast drops const for the constructor; the matrix serves only as a source.
				Mat src(1, (int)values.size(), VEZ_MAKETYPE(sdepth, 1),
				        (void *)values.data());
				Mat dst;
				vez::convertScaleAbs(src, dst, ab[0], ab[1]);
				ASSERT_EQ(dst.type(), VEZ_8UC1);
				// These are the classes of the 8-bit destination row in kClasses: single precision
				// for each source except double.
				const char cls = sdepth == VEZ_64F ? 'd' : 'F';
				// The absolute value is taken after scaling but before rounding and saturation.
				// With scale 1, -300 becomes 300 and then 255; saturating first would turn it into
				// 0.
				for (size_t i = 0; i < values.size(); i++)
					ASSERT_EQ(dst.at<vez::uchar>(0, (int)i),
					          refStore<vez::uchar>(std::fabs(
					                  refScaled(values[i], cls, ab[0], ab[1]))))
					        << "depth " << sdepth << " value " << +values[i];
			});
}

// The values the conversion rules name, one row each.
TEST(ConvertTest, NamedValues)
{
	ScopedSimd quiet(0);
	// Halving 1, 3, 5 and 7 gives 0.5, 1.5, 2.5 and 3.5, which go to the even neighbours 0, 2, 2
	// and 4. The two 16777217 rows need double precision: 16777217.5 goes to 16777218 both as a
	// float and as an integer tie.
	const struct {
		int sdepth, ddepth;
		double scale, shift, in, out;
	} cases[] = {
	        {VEZ_8U, VEZ_8U, 0.5, 0, 1, 0},
	        {VEZ_8U, VEZ_8U, 0.5, 0, 3, 2},
	        {VEZ_8U, VEZ_8U, 0.5, 0, 5, 2},
	        {VEZ_8U, VEZ_8U, 0.5, 0, 7, 4},
	        {VEZ_32F, VEZ_8U, 1, 0, 2.5, 2},
	        {VEZ_32F, VEZ_8U, 1, 0, 3.5, 4},
	        {VEZ_32F, VEZ_8U, 1, 0, -0.5, 0},
	        {VEZ_32F, VEZ_8U, 1, 0, 255.5, 255},
	        {VEZ_32F, VEZ_8U, 1, 0, -3.7, 0},
	        {VEZ_64F, VEZ_32S, 1, 0, 0.49999999999999994, 1},
	        {VEZ_64F, VEZ_32S, 1, 0, -0.49999999999999994, -1},
	        {VEZ_64F, VEZ_32S, 1, 0, -2.5, -2},
	        {VEZ_16S, VEZ_8S, 1, 0, -300, -128},
	        {VEZ_16S, VEZ_8S, 1, 0, 300, 127},
	        {VEZ_8S, VEZ_8U, 1, 0, -1, 0},
	        {VEZ_32S, VEZ_32F, 1, 0.5, 16777217, 16777218},
	        {VEZ_32S, VEZ_32S, 1, 0.5, 16777217, 16777218},
	        // Beyond the int range and NaN: clamped, NaN to 0, then saturated.
	        {VEZ_32F, VEZ_8U, 1, 0, 1e10, 255},
	        {VEZ_32F, VEZ_8U, 1, 0, NAN, 0},
	        {VEZ_64F, VEZ_32S, 1, 0, 1e300, INT_MAX},
	        {VEZ_64F, VEZ_32S, 1, 0, -INFINITY, INT_MIN},
	        {VEZ_64F, VEZ_16S, 2, 0, NAN, 0},
	        {VEZ_32F, VEZ_32S, 1, 0, 3e9, INT_MAX},
	};
	for (const auto &c : cases) {
		// Each value enters as a double and leaves as one, so a single table serves every depth.
		// The first and the last conversion are themselves plain calls of convertTo, so a failure
		// here may come from any of the three.
		Mat in(1, 1, VEZ_64FC1), src, out;
		in.at<double>(0, 0) = c.in;
		in.convertTo(src, c.sdepth, 1, 0);
		src.convertTo(out, c.ddepth, c.scale, c.shift);
		Mat back;
		out.convertTo(back, VEZ_64F, 1, 0);
		EXPECT_EQ(back.at<double>(0, 0), c.out)
		        << c.sdepth << " -> " << c.ddepth << " of " << c.in;
	}

	Mat words(1, 2, VEZ_16SC1), abs8;
	words.at<short>(0, 0) = -300;
	words.at<short>(0, 1) = 5;
	// The scale of -1 turns -300 into 300, which saturates to 255, and 5 into -5, whose absolute
	// value is 5.
	vez::convertScaleAbs(words, abs8, -1, 0);
	EXPECT_EQ(abs8.at<vez::uchar>(0, 0), 255);
	EXPECT_EQ(abs8.at<vez::uchar>(0, 1), 5);
	words.at<short>(0, 0) = -5;
	words.at<short>(0, 1) = 1000;
	vez::convertScaleAbs(words, abs8, 1, 0);
	EXPECT_EQ(abs8.at<vez::uchar>(0, 0), 5);
	EXPECT_EQ(abs8.at<vez::uchar>(0, 1), 255);
}

TEST(ConvertTest, ShapesChannelsAndTheIdentity)
{
	Mat f(3, 4, VEZ_32FC1), d;
	f = vez::Scalar(2.5);
	f.at<float>(2, 3) = 300;
	f.convertTo(d, VEZ_8UC3, 1, 0); // the type's channel count is not used
	EXPECT_EQ(d.type(), VEZ_8UC1);
	EXPECT_EQ(d.size(), vez::Size(4, 3));
	EXPECT_EQ(d.at<vez::uchar>(0, 0), 2);
	EXPECT_EQ(d.at<vez::uchar>(2, 3), 255);

	Mat rgb(2, 3, VEZ_MAKETYPE(VEZ_16U, 3)), rgbf;
	rgb = vez::Scalar(1, 2, 3);
	rgb.convertTo(rgbf, VEZ_32F, 1, 0);
	EXPECT_EQ(rgbf.type(), VEZ_MAKETYPE(VEZ_32F, 3));
	// Index 5 in the row is 1 * 3 + 2, the third channel of the second column.
	EXPECT_EQ(rgbf.ptr<float>(1)[5], 3.0f);

	// type -1 with a plain destination keeps the type: a copy that shares nothing.
	Mat copy;
	f.convertTo(copy, -1, 1, 0);
	EXPECT_EQ(copy.type(), VEZ_32FC1);
	EXPECT_NE(copy.data, f.data);
	EXPECT_EQ(copy.at<float>(2, 3), 300.0f);
	// One ulp above 1 is a scaling, not the identity: 8-bit values pass the scale kernel.
	Mat bytes(1, 3, VEZ_8UC1), scaled;
	bytes = vez::Scalar(7);
	bytes.convertTo(scaled, -1, 1 + DBL_EPSILON, 0);
	EXPECT_EQ(scaled.at<vez::uchar>(0, 2), 7);

	// Three dimensions, plane by plane, on a region that is not continuous.
	const int sizes[] = {2, 3, 4};
	Mat cube, cubef;
	cube.create(3, sizes, VEZ_16SC1);
	// The flat index works because a newly created matrix is continuous. The 24 values run from
	// -1000 to 1300 in steps of 100.
	for (size_t i = 0; i < cube.total(); i++)
		reinterpret_cast<short *>(cube.data)[i] = (short)(i * 100 - 1000);
	// Ranges exclude their end, so the region has 2 planes, 2 rows and 3 columns. Its first
	// element is cube element 4 + 1 = 5, which holds -500 and converts to -500 * 0.5 + 1 = -249.
	const vez::Range ranges[] = {vez::Range::all(), vez::Range(1, 3), vez::Range(1, 4)};
	const Mat part(cube, ranges);
	part.convertTo(cubef, VEZ_64F, 0.5, 1);
	ASSERT_EQ(cubef.dims, 3);
	EXPECT_EQ(cubef.size[0], 2);
	EXPECT_EQ(cubef.size[1], 2);
	EXPECT_EQ(cubef.size[2], 3);
	for (int i = 0; i < 2; i++)
		for (int j = 0; j < 2; j++)
			for (int k = 0; k < 3; k++) {
				// Addresses are built from the steps, since the region keeps those of the cube
				// while the output has its own.
				const short s = *reinterpret_cast<const short *>(
				        part.data + part.step[0] * i + part.step[1] * j +
				        part.step[2] * k);
				const double got = *reinterpret_cast<const double *>(
				        cubef.data + cubef.step[0] * i + cubef.step[1] * j +
				        cubef.step[2] * k);
				EXPECT_EQ(got, s * 0.5 + 1);
			}

	// Into itself with another depth: the old values are read through the kept reference.
	Mat self(2, 5, VEZ_8UC1);
	for (int i = 0; i < 10; i++)
		self.data[i] = (uint8_t)(i * 25);
	// Float elements need four times the space of the 8-bit ones, so the output cannot stay in the
	// old buffer. The last source value, 9 * 25 = 225, must come out as 225.25.
	self.convertTo(self, VEZ_32F, 1, 0.25);
	ASSERT_EQ(self.type(), VEZ_32FC1);
	EXPECT_EQ(self.at<float>(1, 4), 225.25f);
}

// The notice members print once per row while the switch is set, nothing when it is clear, and
// convert alike either way.
TEST(ConvertTest, NoticeLinesPerRow)
{
	Mat parent(4, 6, VEZ_32FC1);
	for (int i = 0; i < 24; i++)
		reinterpret_cast<float *>(parent.data)[i] = (float)i * 1.5f - 7;
	// Four of the six columns make the region non-continuous, so its three rows are converted one
	// by one and three lines are expected.
	const Mat rows3(parent, Rect(1, 0, 4, 3));
	Mat on, off;
	const std::string line = "add vez instruction in vezt_\n";
	// No ScopedSimd is set up here, so the check relies on the switch being set when the test
	// starts.
	EXPECT_EQ(printed_by([&] { rows3.convertTo(on, VEZ_16S, 1, 0); }), line + line + line);
	{
		// The braces end the guard's life before the later checks, which expect notice lines
		// again.
		ScopedSimd clear(0);
		EXPECT_EQ(printed_by([&] { rows3.convertTo(off, VEZ_16S, 1, 0); }), "");
	}
	for (int y = 0; y < 3; y++)
		for (int x = 0; x < 4; x++)
			EXPECT_EQ(on.at<short>(y, x), off.at<short>(y, x));
	Mat one;
	// The full matrix is continuous and is converted as one long row, so a single line appears for
	// its four rows.
	EXPECT_EQ(printed_by([&] { parent.convertTo(one, VEZ_16S, 1, 0); }), line);

	// The elements are left unset, as only the printed text is checked. Scaling to 16 and to 32
	// bits prints a line, while the plain widening to 32 bits prints none.
	const Mat words(3, 4, VEZ_16SC1);
	Mat w16, w32;
	const std::string scale_line = "add vez instruction in veztScale_\n";
	EXPECT_EQ(printed_by([&] { words.convertTo(w16, VEZ_16S, 2, 0); }), scale_line);
	EXPECT_EQ(printed_by([&] { words.convertTo(w32, VEZ_32S, 2, 0); }), scale_line);
	EXPECT_EQ(printed_by([&] { words.convertTo(w32, VEZ_32S, 1, 0); }), "");
}

TEST(ConvertTest, SplitAndMergeEveryChannelSize)
{
	for (int depth : {VEZ_8U, VEZ_16S, VEZ_32F, VEZ_64F})
		for (int cn = 1; cn <= 9; cn++) {
			const size_t esz1 = VEZ_ELEM_SIZE1(depth);
			const int len = 11;
			std::vector<uint8_t> interleaved(len * cn * esz1), back(interleaved.size());
			// The bytes follow i * 7 + 3 modulo 256. As 7 is odd, they repeat only after 256
			// bytes, so neighbouring channels differ and a mix-up shows.
			for (size_t i = 0; i < interleaved.size(); i++)
				interleaved[i] = (uint8_t)(i * 7 + 3);
			std::vector<std::vector<uint8_t>> planes(cn,
			                                         std::vector<uint8_t>(len * esz1));
			// The pointers are collected once all planes exist; resizing a plane after this would
			// leave them dangling.
			std::vector<vez::uchar *> dst;
			for (auto &p : planes)
				dst.push_back(p.data());
			vez::veztSplitTable[depth](interleaved.data(), dst.data(), len, cn);
			for (int c = 0; c < cn; c++)
				for (int i = 0; i < len; i++)
					ASSERT_EQ(std::memcmp(&planes[c][i * esz1],
					                      &interleaved[(i * cn + c) * esz1],
					                      esz1),
					          0)
					        << "depth " << depth << " cn " << cn;
			// The merge reads the planes that the split has just filled, so it must rebuild the
			// interleaved bytes exactly.
			std::vector<const vez::uchar *> src(dst.begin(), dst.end());
			vez::veztMergeTable[depth](src.data(), back.data(), len, cn);
			ASSERT_EQ(back, interleaved) << "depth " << depth << " cn " << cn;
		}
}

// 8-byte values move as raw bits: signalling NaN payloads and -0.0 arrive unchanged.
TEST(ConvertTest, DoubleChannelsMoveAsRawBits)
{
	// The values are kept and compared as integers, because a NaN never equals itself as a double
	// and -0.0 equals 0.0. Some floating-point moves would also set the quiet bit of a signalling
	// NaN.
	const uint64_t patterns[] = {0x7FF0000000000001ull, 0xFFF4000000ABCDEFull,
	                             0x8000000000000000ull, 0x7FF8DEADBEEF0001ull};
	uint64_t interleaved[4], plane0[2], plane1[2], merged[4] = {};
	std::memcpy(interleaved, patterns, sizeof(patterns));
	vez::uchar *planes[] = {reinterpret_cast<vez::uchar *>(plane0),
	                        reinterpret_cast<vez::uchar *>(plane1)};
	vez::veztSplitTable[VEZ_64F](reinterpret_cast<vez::uchar *>(interleaved), planes, 2, 2);
	EXPECT_EQ(plane0[0], patterns[0]);
	EXPECT_EQ(plane1[0], patterns[1]);
	EXPECT_EQ(plane0[1], patterns[2]);
	EXPECT_EQ(plane1[1], patterns[3]);
	const vez::uchar *from[] = {planes[0], planes[1]};
	vez::veztMergeTable[VEZ_64F](from, reinterpret_cast<vez::uchar *>(merged), 2, 2);
	EXPECT_EQ(std::memcmp(merged, patterns, sizeof(patterns)), 0);

	uint64_t mixed[6];
	std::memset(mixed, 0x11, sizeof(mixed));
	const vez::uchar *mix_src[] = {reinterpret_cast<vez::uchar *>(interleaved + 1), nullptr};
	vez::uchar *mix_dst[] = {reinterpret_cast<vez::uchar *>(mixed),
	                         reinterpret_cast<vez::uchar *>(mixed + 1)};
	// Steps count channel values, not bytes. Reading starts at interleaved[1] and advances by 2,
	// so it takes patterns 1 and 3; writing advances by 3 and fills slots 0 and 3, with the zeros
	// in 1 and 4. Slots 2 and 5 must keep the 0x11 fill.
	const int sdelta[] = {2, 2}, ddelta[] = {3, 3};
	vez::veztMixChannelsTable[VEZ_64F](mix_src, sdelta, mix_dst, ddelta, 2, 2);
	EXPECT_EQ(mixed[0], patterns[1]);
	EXPECT_EQ(mixed[3], patterns[3]);
	EXPECT_EQ(mixed[1], 0u); // a null source fills with zeros
	EXPECT_EQ(mixed[4], 0u);
	EXPECT_EQ(mixed[2], 0x1111111111111111ull);
	EXPECT_EQ(mixed[5], 0x1111111111111111ull);
}

TEST(ConvertTest, MixWithStridesAndNullSources)
{
	const uint16_t a[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
	uint16_t out[12];
	std::fill(std::begin(out), std::end(out), 0xEEEE);
	const vez::uchar *src[] = {reinterpret_cast<const vez::uchar *>(a + 2), nullptr};
	vez::uchar *dst[] = {reinterpret_cast<vez::uchar *>(out),
	                     reinterpret_cast<vez::uchar *>(out + 1)};
	// From a + 2 a step of 3 reads 3, 6 and 9, and a step of 4 writes them to slots 0, 4 and 8.
	// The null source puts zeros one slot further on, and the 0xEEEE slots show that the gaps are
	// not written.
	const int sdelta[] = {3, 1}, ddelta[] = {4, 4};
	vez::veztMixChannelsTable[VEZ_16S](src, sdelta, dst, ddelta, 3, 2);
	const uint16_t want[] = {3, 0, 0xEEEE, 0xEEEE, 6, 0, 0xEEEE, 0xEEEE, 9, 0, 0xEEEE, 0xEEEE};
	EXPECT_EQ(std::memcmp(out, want, sizeof(want)), 0);
}

TEST(ConvertTest, TablesHoldNoKernelForTheUserDepth)
{
	// The loop includes 7 itself, so the user depth is also looked up against itself; each of the
	// other depths must have a kernel for its own pair.
	for (int d = 0; d < 8; d++) {
		EXPECT_EQ(vez::lookupVezt(7, d), nullptr);
		EXPECT_EQ(vez::lookupVezt(d, 7), nullptr);
		EXPECT_EQ(vez::lookupVeztScale(d, 7), nullptr);
		EXPECT_EQ(vez::lookupVezt(d, d) == nullptr, d == 7);
	}
	EXPECT_EQ(vez::veztScaleAbsTable[7], nullptr);
	EXPECT_EQ(vez::veztSplitTable[7], nullptr);
	// Same channel size, same row copy.
	EXPECT_EQ(vez::lookupVezt(VEZ_8U, VEZ_8U), vez::lookupVezt(VEZ_8S, VEZ_8S));
	// Conversion to the same depth and splitting only move bytes, so 4-byte integers and floats
	// share one kernel.
	EXPECT_EQ(vez::lookupVezt(VEZ_32S, VEZ_32S), vez::lookupVezt(VEZ_32F, VEZ_32F));
	EXPECT_EQ(vez::veztSplitTable[VEZ_32S], vez::veztSplitTable[VEZ_32F]);
}

TEST(ConvertDeathTest, UserDepthAndChannelMismatch)
{
	const Mat user(2, 2, VEZ_USRTYPE1), bytes(2, 2, VEZ_8UC1);
	Mat out;
	// The pattern holds the full signature from the assertion message, so changing the parameter
	// types of convertTo means changing this text as well.
	EXPECT_DEATH(user.convertTo(out, VEZ_8U, 1, 0),
	             "vez::Mat::convertTo\\(vez::OutputArray, int, double, double\\) const: "
	             "Assertion `func != 0' failed");
	EXPECT_DEATH(bytes.convertTo(out, VEZ_USRTYPE1, 2, 0), "Assertion `func != 0' failed");
	EXPECT_DEATH(
	        vez::convertScaleAbs(user, out, 1, 0),
	        "void vez::convertScaleAbs\\(vez::InputArray, vez::OutputArray, double, double\\): "
	        "Assertion `func != 0' failed");
	// A fixed destination of two channels would receive one channel's values over two.
	const Mat fixed2(2, 2, VEZ_MAKETYPE(VEZ_16U, 2));
	// Type -1 takes the type from the fixed destination, whose two channels do not match the
	// single one of the source. The pattern is the expanded text of the channel-count macro, so it
	// has to follow any change to that macro.
	EXPECT_DEATH(bytes.convertTo(fixed2, -1, 1, 0),
	             "Assertion `channels\\(\\) == \\(\\(\\(\\(dtype\\) & \\(\\(512 - 1\\) << "
	             "3\\)\\) >> 3\\) \\+ 1\\)' failed");
}

} // namespace
