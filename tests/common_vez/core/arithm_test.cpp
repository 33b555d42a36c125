// The 8-bit element-wise operations against a plain per-element reference written from their
// formulas, on random images with region offsets, every row width that reaches a stage boundary and
// masks, with the switch on and off; then their quirks, messages and checks.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common_vez/core/scoped_simd.h"
#include "tests/support/capture.h"
#include "vez/arithm.hpp"
#include "vez/core.hpp"

namespace {

using vez::Mat;
using vez::Rect;
using vez::Scalar;
using zercam::test::printed_by;

// An image inside a larger parent: its own region plus a border of guard bytes that no operation
// may touch. A region of whole rows (guard rows above and below only) is continuous.
struct Framed {
	Framed(int rows, int cols, int type, std::mt19937 &rng, int x_offset,
	       bool whole_rows = false)
	{
		if (whole_rows)
			x_offset = 0;
		parent.create(rows + 2, whole_rows ? cols : cols + x_offset + 5, type);
		std::uniform_int_distribution<int> byte(0, 255);
		for (int y = 0; y < parent.rows; y++)
			for (size_t i = 0; i < parent.step[0]; i++)
				parent.ptr(y)[i] = (uint8_t)byte(rng);
		roi = Mat(parent, Rect(x_offset, 1, cols, rows));
	}
	// Bytes of the parent outside the region.
	std::vector<uint8_t> outside() const
	{
		std::vector<uint8_t> bytes;
		const size_t esz = roi.elemSize();
		vez::Size whole;
		vez::Point ofs;
		roi.locateROI(whole, ofs);
		for (int y = 0; y < parent.rows; y++)
			for (size_t i = 0; i < parent.step[0]; i++) {
				const bool in_rows = y >= ofs.y && y < ofs.y + roi.rows;
				const bool in_cols =
				        i >= ofs.x * esz && i < (ofs.x + roi.cols) * esz;
				if (!(in_rows && in_cols))
					bytes.push_back(parent.ptr(y)[i]);
			}
		return bytes;
	}
	Mat parent;
	Mat roi;
};

enum class Form { TwoSourceMasked, TwoSource, ScalarMasked, ScalarPlain, Unary };

struct Operation {
	const char *name;
	Form form;
	// Runs the operation; b is the second image (unused by the scalar and unary forms), s the
	// scalar, m the mask (possibly empty).
	std::function<void(const Mat &a, const Mat &b, double s, Mat &d, const Mat &m)> run;
	// The reference result of one byte: a and b are the operand bytes, b being the scalar's low
	// 8 bits in the scalar forms.
	std::function<int(int a, int b)> reference;
};

int clamp255(int v)
{
	return v < 0 ? 0 : v > 255 ? 255 : v;
}

const std::vector<Operation> &operations()
{
	using F = Form;
	// clang-format off
	static const std::vector<Operation> ops = {
	        {"add", F::TwoSourceMasked,
	         [](auto &a, auto &b, double, Mat &d, auto &m) { vez::add(a, b, d, m); },
	         [](int a, int b) { return clamp255(a + b); }},
	        {"subtract", F::TwoSourceMasked,
	         [](auto &a, auto &b, double, Mat &d, auto &m) { vez::subtract(a, b, d, m); },
	         [](int a, int b) { return clamp255(a - b); }},
	        {"bitwise_and", F::TwoSourceMasked,
	         [](auto &a, auto &b, double, Mat &d, auto &m) { vez::bitwise_and(a, b, d, m); },
	         [](int a, int b) { return a & b; }},
	        {"bitwise_or", F::TwoSourceMasked,
	         [](auto &a, auto &b, double, Mat &d, auto &m) { vez::bitwise_or(a, b, d, m); },
	         [](int a, int b) { return a | b; }},
	        {"bitwise_xor", F::TwoSourceMasked,
	         [](auto &a, auto &b, double, Mat &d, auto &m) { vez::bitwise_xor(a, b, d, m); },
	         [](int a, int b) { return a ^ b; }},
	        {"max_", F::TwoSource, [](auto &a, auto &b, double, Mat &d, auto &) { vez::max_(a, b, d); }, [](int a, int b) { return std::max(a, b); }},
	        {"min_", F::TwoSource, [](auto &a, auto &b, double, Mat &d, auto &) { vez::min_(a, b, d); }, [](int a, int b) { return std::min(a, b); }},
	        {"absdiff", F::TwoSource,
	         [](auto &a, auto &b, double, Mat &d, auto &) { vez::absdiff(a, b, d); },
	         [](int a, int b) { return std::abs(a - b); }},
	        {"adds", F::ScalarMasked,
	         [](auto &a, auto &, double s, Mat &d, auto &m) {
		         vez::adds(a, Scalar(s, 99), d, m);
	         },
	         [](int a, int s) { return clamp255(a + s); }},
	        {"subs", F::ScalarMasked,
	         [](auto &a, auto &, double s, Mat &d, auto &m) { vez::subs(a, Scalar(s), d, m); },
	         [](int a, int s) { return clamp255(a - s); }},
	        {"subrs", F::ScalarMasked,
	         [](auto &a, auto &, double s, Mat &d, auto &m) { vez::subrs(a, Scalar(s), d, m); },
	         [](int a, int s) { return clamp255(s - a); }},
	        {"bitwise_ands", F::ScalarMasked,
	         [](auto &a, auto &, double s, Mat &d, auto &m) {
		         vez::bitwise_ands(a, Scalar(s), d, m);
	         },
	         [](int a, int s) { return a & s; }},
	        {"bitwise_ors", F::ScalarMasked,
	         [](auto &a, auto &, double s, Mat &d, auto &m) {
		         vez::bitwise_ors(a, Scalar(s), d, m);
	         },
	         [](int a, int s) { return a | s; }},
	        {"bitwise_xors", F::ScalarMasked,
	         [](auto &a, auto &, double s, Mat &d, auto &m) {
		         vez::bitwise_xors(a, Scalar(s), d, m);
	         },
	         [](int a, int s) { return a ^ s; }},
	        {"maxs", F::ScalarPlain, [](auto &a, auto &, double s, Mat &d, auto &) { vez::maxs(a, s, d); }, [](int a, int s) { return std::max(a, s); }},
	        {"mins", F::ScalarPlain, [](auto &a, auto &, double s, Mat &d, auto &) { vez::mins(a, s, d); }, [](int a, int s) { return std::min(a, s); }},
	        {"absdiffs", F::ScalarPlain,
	         [](auto &a, auto &, double s, Mat &d, auto &) { vez::absdiffs(a, Scalar(s), d); },
	         [](int a, int s) { return std::abs(a - s); }},
	        {"bitwise_not", F::Unary, [](auto &a, auto &, double, Mat &d, auto &) { vez::bitwise_not(a, d); }, [](int a, int) { return 255 - a; }},
	};
	// clang-format on
	static std::vector<Operation> all = [] {
		std::vector<Operation> v = ops;
		const char *names[] = {"compare EQ", "compare GT", "compare GE",
		                       "compare LT", "compare LE", "compare NE"};
		const std::function<bool(int, int)> holds[] = {
		        std::equal_to<int>(), std::greater<int>(),    std::greater_equal<int>(),
		        std::less<int>(),     std::less_equal<int>(), std::not_equal_to<int>()};
		for (int code = 0; code < 6; code++) {
			auto h = holds[code];
			v.push_back({names[code], Form::TwoSource,
			             [code](auto &a, auto &b, double, Mat &d, auto &) {
				             vez::compare(a, b, d, code);
			             },
			             [h](int a, int b) { return h(a, b) ? 255 : 0; }});
			v.push_back({names[code], Form::ScalarPlain,
			             [code](auto &a, auto &, double s, Mat &d, auto &) {
				             vez::compares(a, s, d, code);
			             },
			             [h](int a, int s) { return h(a, s) ? 255 : 0; }});
		}
		return v;
	}();
	return all;
}

bool takesMask(Form f)
{
	return f == Form::TwoSourceMasked || f == Form::ScalarMasked;
}

bool takesSecondImage(Form f)
{
	return f == Form::TwoSourceMasked || f == Form::TwoSource;
}

// Widths around every stage boundary of every family, and the long rows.
const int kWidths[] = {1,   2,   15,  16,  17,  31,  32,   33,   63,   64,   65,  79,
                       80,  127, 128, 129, 143, 255, 256,  257,  271,  479,  480, 481,
                       496, 511, 512, 513, 527, 736, 1000, 1023, 1024, 1099, 1100};

// Where the operands sit: each a region with bytes between its rows, each whole rows of its
// parent (continuous, so walked as one row), or whole rows but for one operand.
enum class Layout { Regions, WholeRows, WholeRowsButDestination, WholeRowsButMask };

// Runs op on random operands of the given width and channels and compares every byte with the
// reference; the bytes around the destination's region must stay as they were.
void checkAgainstReference(const Operation &op, int width, int channels, bool masked, uint8_t simd,
                           std::mt19937 &rng, Layout layout = Layout::Regions)
{
	ScopedSimd scoped(simd);
	const int rows = 3;
	const int type = VEZ_MAKETYPE(VEZ_8U, channels);
	const bool single = op.name == std::string("absdiff");
	if (single && channels > 1)
		return;
	const bool whole = layout != Layout::Regions;
	Framed a(rows, width, type, rng, width % 5, whole);
	Framed b(rows, width, type, rng, width % 3 + 1, whole);
	Framed d(rows, width, type, rng, width % 7,
	         whole && layout != Layout::WholeRowsButDestination);
	Framed m(rows, width * channels, VEZ_8UC1, rng, 2,
	         whole && layout != Layout::WholeRowsButMask);
	ASSERT_EQ(a.roi.isContinuous(), whole);
	for (int y = 0; y < rows; y++)
		for (int j = 0; j < width * channels; j++)
			if (m.roi.ptr(y)[j] < 96)
				m.roi.ptr(y)[j] = 0; // a third of the mask clear
	const double scalars[] = {37.0, 300.7, -1.0, 200.0};
	const double s = scalars[width % 4];
	const int s8 = (uint8_t)(int)s;
	const std::vector<uint8_t> guard = d.outside();
	op.run(a.roi, b.roi, s, d.roi, masked ? m.roi : Mat());
	ASSERT_EQ(d.outside(), guard) << op.name << " wrote outside its destination";
	for (int y = 0; y < rows; y++)
		for (int j = 0; j < width * channels; j++) {
			const int av = a.roi.ptr(y)[j];
			const int bv = takesSecondImage(op.form) ? b.roi.ptr(y)[j] : s8;
			int want = op.reference(av, bv);
			if (masked && m.roi.ptr(y)[j] == 0)
				want = 0;
			ASSERT_EQ(d.roi.ptr(y)[j], want)
			        << op.name << " width " << width << " cn " << channels << " masked "
			        << masked << " switch " << +simd << " at (" << y << ", " << j
			        << ")";
		}
}

TEST(ArithmTest, EveryOperationEqualsTheReference)
{
	std::mt19937 rng(2024);
	for (const Operation &op : operations())
		for (uint8_t simd : {1, 0})
			for (int width : kWidths)
				for (bool masked : {false, true}) {
					if (masked && !takesMask(op.form))
						continue;
					checkAgainstReference(op, width, 1, masked, simd, rng);
				}
}

// Continuous operands are walked as one row across the row ends, unless one operand has bytes
// between its rows; widths whose rows add up across the stage boundaries.
TEST(ArithmTest, ContinuousImagesEqualTheReference)
{
	std::mt19937 rng(360);
	for (const Operation &op : operations())
		for (Layout layout :
		     {Layout::WholeRows, Layout::WholeRowsButDestination, Layout::WholeRowsButMask})
			for (int width : {1, 5, 22, 43, 86, 171, 341})
				for (bool masked : {false, true})
					if (!masked || takesMask(op.form))
						checkAgainstReference(op, width, 1, masked, 1, rng,
						                      layout);
}

// Every byte of a multi-channel row is processed, with one mask byte per byte.
TEST(ArithmTest, MultiChannelRowsAreProcessedWhole)
{
	std::mt19937 rng(7);
	for (const Operation &op : operations())
		for (int width : {5, 43, 171, 400})
			for (bool masked : {false, true})
				if (!masked || takesMask(op.form))
					checkAgainstReference(op, width, 3, masked, 1, rng);
}

TEST(ArithmTest, ValuesFromTheirDefinitions)
{
	Mat a(1, 1, VEZ_8UC1), b(1, 1, VEZ_8UC1), d(1, 1, VEZ_8UC1);
	const Mat none;
	auto at = [&]() { return (int)d.at<vez::uchar>(0, 0); };
	a.at<vez::uchar>(0, 0) = 200;
	b.at<vez::uchar>(0, 0) = 100;
	vez::add(a, b, d, none);
	EXPECT_EQ(at(), 255);
	vez::subtract(b, a, d, none);
	EXPECT_EQ(at(), 0);
	a.at<vez::uchar>(0, 0) = 3;
	vez::subrs(a, Scalar(10), d, none);
	EXPECT_EQ(at(), 7);
	a.at<vez::uchar>(0, 0) = 30;
	vez::subrs(a, Scalar(10), d, none);
	EXPECT_EQ(at(), 0);
	vez::compare(a, a, d, VEZ_CMP_GE);
	EXPECT_EQ(at(), 255);

	// The scalar wraps to 8 bits; values no int holds clamp first, NaN counts as 0.
	const struct {
		double scalar;
		int sum_with_1;
	} scalars[] = {{300.7, 45},
	               {-1.0, 255},
	               {256.0, 1},
	               {1e10, 255},
	               {-1e10, 1},
	               {std::nan(""), 1},
	               {std::numeric_limits<double>::infinity(), 255}};
	a.at<vez::uchar>(0, 0) = 1;
	for (const auto &c : scalars) {
		vez::adds(a, Scalar(c.scalar), d, none);
		EXPECT_EQ(at(), c.sum_with_1) << c.scalar;
	}

	Mat w1(1, 2, VEZ_16UC1), w2(1, 2, VEZ_16UC1), d8;
	w1.at<vez::ushort>(0, 0) = 1000;
	w2.at<vez::ushort>(0, 0) = 10;
	w1.at<vez::ushort>(0, 1) = 10;
	w2.at<vez::ushort>(0, 1) = 12;
	vez::absdiff(w1, w2, d8);
	EXPECT_EQ(d8.type(), VEZ_8UC1);
	EXPECT_EQ(d8.at<vez::uchar>(0, 0), 255);
	EXPECT_EQ(d8.at<vez::uchar>(0, 1), 2);
}

// 16-bit sources into the 8-bit destination on every width, switch on and off: into a new
// destination (every operand continuous) at even widths, into a region of a wider one at odd.
TEST(ArithmTest, SixteenBitAbsdiffEqualsTheReference)
{
	std::mt19937 rng(16);
	std::uniform_int_distribution<int> word(0, 65535), small(0, 300);
	for (uint8_t simd : {1, 0}) {
		ScopedSimd scoped(simd);
		for (int width : kWidths) {
			Mat a(2, width, VEZ_16UC1), b(2, width, VEZ_16UC1),
			        wider(2, width + 3, VEZ_8UC1);
			Mat d = width % 2 ? Mat(wider, Rect(1, 0, width, 2)) : Mat();
			for (int y = 0; y < 2; y++)
				for (int j = 0; j < width; j++) {
					a.at<vez::ushort>(y, j) =
					        (ushort)(j % 2 ? word(rng) : small(rng));
					b.at<vez::ushort>(y, j) =
					        (ushort)(j % 3 ? word(rng) : small(rng));
				}
			vez::absdiff(a, b, d);
			for (int y = 0; y < 2; y++)
				for (int j = 0; j < width; j++)
					ASSERT_EQ(d.at<vez::uchar>(y, j),
					          std::min(std::abs(a.at<vez::ushort>(y, j) -
					                            b.at<vez::ushort>(y, j)),
					                   255))
					        << width << " " << j;
		}
	}
}

TEST(ArithmTest, FloatPathsOfAddsAndSubs)
{
	Mat f(2, 3, VEZ_32FC2), g(2, 3, VEZ_64FC1), df, dg, ds;
	for (int y = 0; y < 2; y++)
		for (int j = 0; j < 6; j++)
			f.ptr<float>(y)[j] = 0.1f * (float)(y * 6 + j) - 0.4f;
	for (int y = 0; y < 2; y++)
		for (int j = 0; j < 3; j++)
			g.at<double>(y, j) = 1e-3 * (y * 3 + j);
	const Mat none;
	vez::adds(f, Scalar(0.3), df, none);
	vez::subs(f, Scalar(0.3), ds, none);
	vez::adds(g, Scalar(0.3), dg, none);
	for (int y = 0; y < 2; y++) {
		for (int j = 0; j < 6; j++) {
			EXPECT_EQ(df.ptr<float>(y)[j], f.ptr<float>(y)[j] + 0.3f);
			EXPECT_EQ(ds.ptr<float>(y)[j], f.ptr<float>(y)[j] - 0.3f);
		}
		for (int j = 0; j < 3; j++)
			EXPECT_EQ(dg.at<double>(y, j), g.at<double>(y, j) + 0.3);
	}
}

// An empty first source writes and prints nothing; an empty destination is created with the first
// source's size and type (8-bit single-channel for absdiff).
TEST(ArithmTest, EmptySourceAndEmptyDestination)
{
	const Mat none, empty;
	Mat d(2, 2, VEZ_8UC1);
	d.at<vez::uchar>(1, 1) = 9;
	for (const Operation &op : operations())
		EXPECT_EQ(printed_by([&] { op.run(empty, empty, 5, d, none); }), "") << op.name;
	EXPECT_EQ(d.at<vez::uchar>(1, 1), 9);

	const Mat rgb(3, 5, VEZ_8UC3), words(3, 5, VEZ_16UC1);
	for (const Operation &op : operations()) {
		if (op.name == std::string("absdiff") || op.name == std::string("bitwise_ors"))
			continue;
		Mat out;
		op.run(rgb, rgb, 5, out, none);
		EXPECT_EQ(out.size(), rgb.size()) << op.name;
		EXPECT_EQ(out.type(), VEZ_8UC3) << op.name;
	}
	Mat diff;
	vez::absdiff(words, words, diff);
	EXPECT_EQ(diff.size(), words.size());
	EXPECT_EQ(diff.type(), VEZ_8UC1);
}

// Unsupported depths print their exact message and leave an allocated destination as it was.
TEST(ArithmTest, UnsupportedDepthMessages)
{
	const Mat none, mask(2, 3, VEZ_8UC1);
	const Mat words(2, 3, VEZ_16UC1), shorts(2, 3, VEZ_16SC1), floats(2, 3, VEZ_32FC1),
	        doubles(2, 3, VEZ_64FC1);
	// clang-format off
	const struct {
		const char *what;
		const Mat *src;
		std::function<void(const Mat &, Mat &)> run;
		const char *message;
	} cases[] = {
	        {"add masked", &words, [&](auto &s, Mat &d) { vez::add(s, s, d, mask); }, "!NULL==mask.dataerror:type != VEZ_8U\n"},
	        {"add", &words, [&](auto &s, Mat &d) { vez::add(s, s, d, none); }, "NULL==mask.data\nerror:type != VEZ_8U\n"},
	        {"adds masked", &floats, [&](auto &s, Mat &d) { vez::adds(s, Scalar(1), d, mask); }, "error:type != VEZ_8U\n"},
	        {"adds", &shorts, [&](auto &s, Mat &d) { vez::adds(s, Scalar(1), d, none); }, "NULL==mask.dataerror:type != VEZ_8U/64F\n"},
	        {"subs masked", &floats, [&](auto &s, Mat &d) { vez::subs(s, Scalar(1), d, mask); }, "error:type != VEZ_8U\n"},
	        {"subs", &doubles, [&](auto &s, Mat &d) { vez::subs(s, Scalar(1), d, none); }, "error:type != VEZ_8U\n"},
	        {"absdiff", &floats, [&](auto &s, Mat &d) { vez::absdiff(s, s, d); }, "error:type != VEZ_8U VEZ16U\n"},
	        {"maxs", &floats, [&](auto &s, Mat &d) { vez::maxs(s, 1, d); }, "error:type != VEZ_8U\n"},
	        {"compare", &words, [&](auto &s, Mat &d) { vez::compare(s, s, d, 0); }, "error:type != VEZ_8U\n"},
	        {"bitwise_not", &doubles, [&](auto &s, Mat &d) { vez::bitwise_not(s, d); }, "error:type != VEZ_8U\n"},
	        {"bitwise_ors", &words, [&](auto &s, Mat &d) { vez::bitwise_ors(s, Scalar(1), d, none); }, "error:type != VEZ_8U\n"},
	};
	// clang-format on
	for (const auto &c : cases) {
		Mat d(2, 3, c.what == std::string("absdiff") ? VEZ_8UC1 : c.src->type());
		std::vector<uint8_t> before(d.data, d.data + d.step[0] * 2);
		for (size_t i = 0; i < before.size(); i++)
			before[i] = d.data[i] = (uint8_t)(i * 13 + 1);
		EXPECT_EQ(printed_by([&] { c.run(*c.src, d); }), c.message) << c.what;
		EXPECT_EQ(std::vector<uint8_t>(d.data, d.data + before.size()), before) << c.what;
	}
}

TEST(ArithmDeathTest, OperandsOfAnotherSizeOrTypeAreRefused)
{
	const Mat none, a(4, 6, VEZ_8UC1), narrow(4, 5, VEZ_8UC1), rgb(4, 6, VEZ_8UC3);
	const Mat short_mask(3, 6, VEZ_8UC1), word_mask(4, 6, VEZ_16UC1), rgb_mask(4, 18, VEZ_8UC1);
	Mat d(4, 6, VEZ_8UC1), d_narrow(4, 5, VEZ_8UC1), d_rgb(4, 6, VEZ_8UC3);
	EXPECT_DEATH(vez::add(a, narrow, d, none),
	             "Assertion `src2.size\\(\\) == src1.size\\(\\)' failed");
	EXPECT_DEATH(vez::bitwise_xor(a, a, d_narrow, none),
	             "void vez::bitwise_xor\\(vez::InputArray, vez::InputArray, vez::OutputArray, "
	             "vez::InputArray\\): Assertion `dst.size\\(\\) == src1.size\\(\\)' failed");
	EXPECT_DEATH(vez::adds(a, Scalar(1), d, short_mask),
	             "Assertion `mask.depth\\(\\) == VEZ_8U");
	EXPECT_DEATH(vez::subrs(a, Scalar(1), d, word_mask),
	             "Assertion `mask.depth\\(\\) == VEZ_8U");
	EXPECT_DEATH(vez::bitwise_and(rgb, rgb, d_rgb, short_mask),
	             "mask.cols\\*mask.channels\\(\\)");
	vez::bitwise_and(rgb, rgb, d_rgb, rgb_mask); // one mask byte per byte of the row
	EXPECT_DEATH(vez::absdiff(rgb, rgb, d), "Assertion `src1.channels\\(\\) == 1' failed");
	Mat unallocated;
	EXPECT_DEATH(vez::bitwise_ors(a, Scalar(1), unallocated, none),
	             "Assertion `!dst.empty\\(\\) && dst.size\\(\\) == src1.size\\(\\)' failed");
	EXPECT_DEATH(vez::subtract(a, rgb, d, none), "Assertion "
	                                             "`\\(src1.type\\(\\)==src2.type\\(\\)\\)&&\\("
	                                             "src1.type\\(\\)==dst.type\\(\\)\\)' failed");
	EXPECT_DEATH(vez::add(a, a, d_rgb, none),
	             "Assertion `dst.size\\(\\) == "
	             "src1.size\\(\\)|\\(src1.type\\(\\)==dst.type\\(\\)\\)");
	for (int code : {-1, 6})
		EXPECT_DEATH(vez::compare(a, a, d, code),
		             "Assertion `\\(cmp_op>=0\\)&&\\(cmp_op<=5\\)' failed");
	EXPECT_DEATH(vez::compares(a, 1, d, 6),
	             "vez::compares\\(vez::InputArray, double, vez::OutputArray, int\\)");
}

} // namespace
