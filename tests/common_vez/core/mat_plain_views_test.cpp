// Views over plain matrix headers, reshape and the termination-criteria check: the described
// memory, the continuity bit, and the empty view (or the unchanged copy) after a refused range.
#include <climits>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/capture.h"
#include "vez/mat_c.h"

namespace {

using zercam::test::printed_by;

// A matrix over its own zeroed pixels, packed because the step is given as 0. The header points
// into the object, so a copied Source would still describe the original's array. The shape must
// fit in 256 bytes.
struct Source {
	explicit Source(int rows = 3, int cols = 4, int type = VEZ_8UC1)
	{
		vezInitMatHeader(&m, rows, cols, type, pixels, 0);
	}
	unsigned char pixels[256] = {};
	VezMat m;
};

bool continuous(const VezMat &v)
{
	return (v.type & VEZ_MAT_CONT_FLAG) != 0;
}

// What a refused range must leave behind: no size, no step and no pointers. The type is not
// checked.
void expectEmpty(const VezMat &v)
{
	EXPECT_EQ(v.rows, 0);
	EXPECT_EQ(v.cols, 0);
	EXPECT_EQ(v.step, 0);
	EXPECT_EQ(v.data, nullptr);
	EXPECT_EQ(v.refcount, nullptr);
}

TEST(MatPlainViewsTest, Diagonals)
{
	Source s; // 3 x 4, step 4
	// Moving down a diagonal adds one element to the step, 4 + 1 = 5. A positive diagonal starts
	// that many columns in, a negative one that many rows down, so -2 starts at 2 x 4 = 8.
	// Diagonal 1 has min(3, 4 - 1) = 3 elements. A single element keeps the source's step and
	// counts as continuous.
	const struct {
		int diag;
		int rows;
		int step;
		int offset;
		bool continuous;
	} cases[] = {{0, 3, 5, 0, false},
	             {3, 1, 4, 3, true},
	             {-1, 2, 5, 4, false},
	             {1, 3, 5, 1, false},
	             {-2, 1, 4, 8, true}};
	for (const auto &c : cases) {
		VezMat v;
		EXPECT_EQ(vezGetDiag(&s.m, &v, c.diag), &v);
		EXPECT_EQ(v.rows, c.rows) << c.diag;
		EXPECT_EQ(v.cols, 1);
		EXPECT_EQ(v.step, c.step) << c.diag;
		EXPECT_EQ(v.data, s.pixels + c.offset) << c.diag;
		EXPECT_EQ(continuous(v), c.continuous) << c.diag;
	}
}

TEST(MatPlainViewsTest, RowsColumnsAndRectangles)
{
	Source six(6, 5);
	VezMat v;
	// Every second row of 0..5 means rows 0, 2 and 4, with twice the source's step of 5.
	vezGetRows(&six.m, &v, 0, 5, 2);
	EXPECT_EQ(v.rows, 3);
	EXPECT_EQ(v.step, 10);
	EXPECT_FALSE(continuous(v));
	// A single row gets step 0 and counts as continuous. It starts at 2 x 5 = 10.
	vezGetRows(&six.m, &v, 2, 3, 1);
	EXPECT_EQ(v.rows, 1);
	EXPECT_EQ(v.step, 0);
	EXPECT_TRUE(continuous(v));
	EXPECT_EQ(v.data, six.pixels + 10);
	// Five neighbouring full rows have no gaps, so the continuity bit stays.
	vezGetRows(&six.m, &v, 1, 6, 1);
	EXPECT_EQ(v.rows, 5);
	EXPECT_TRUE(continuous(v));

	// The end column is not included. The rows keep the source's step of 5 but are only 2 wide,
	// hence not continuous.
	vezGetCols(&six.m, &v, 1, 3);
	EXPECT_EQ(v.cols, 2);
	EXPECT_EQ(v.rows, 6);
	EXPECT_EQ(v.data, six.pixels + 1);
	EXPECT_FALSE(continuous(v));

	vezGetSubRect(&six.m, &v, VezRect{0, 2, 5, 1});
	EXPECT_TRUE(continuous(v));
	vezGetSubRect(&six.m, &v, VezRect{1, 2, 3, 3});
	EXPECT_FALSE(continuous(v));
	// Row 2, column 1: 2 x 5 + 1 = 11.
	EXPECT_EQ(v.data, six.pixels + 11);
}

TEST(MatPlainViewsTest, RefusedRangesGiveEmptyViews)
{
	Source s;
	VezMat no_rows = vezMat(0, 4, VEZ_8UC1, s.pixels);
	// clang-format off
	const struct {
		const char *name;
		// Takes the destination, so one loop can run each kind of view and also check that the
		// pointer returned is that same destination.
		std::function<VezMat *(VezMat *)> call;
		std::string printed;
	} cases[] = {
	        {"diagonal past the columns", [&](VezMat *v) { return vezGetDiag(&s.m, v, 4); }, "VEZ_StsOutOfRange\n"},
	        {"diagonal past the rows", [&](VezMat *v) { return vezGetDiag(&s.m, v, -3); }, " VEZ_StsOutOfRange\n"},
	        {"diagonal of INT_MIN", [&](VezMat *v) { return vezGetDiag(&s.m, v, INT_MIN); }, " VEZ_StsOutOfRange\n"},
	        {"columns from past the end", [&](VezMat *v) { return vezGetCols(&s.m, v, 4, 4); }, "VEZ_StsOutOfRange\n"},
	        {"columns ending before their start", [&](VezMat *v) { return vezGetCols(&s.m, v, 3, 1); }, "VEZ_StsOutOfRange\n"},
	        {"rows with delta 0", [&](VezMat *v) { return vezGetRows(&s.m, v, 0, 2, 0); }, "VEZ_StsOutOfRange\n"},
	        {"rows ending before their start", [&](VezMat *v) { return vezGetRows(&s.m, v, 2, 1, 1); }, "VEZ_StsOutOfRange\n"},
	        {"rows past the end", [&](VezMat *v) { return vezGetRows(&s.m, v, 0, 4, 1); }, "VEZ_StsOutOfRange\n"},
	        {"rectangle wider than what is left", [&](VezMat *v) { return vezGetSubRect(&s.m, v, VezRect{2, 0, 3, 1}); }, "VEZ_StsBadSize\n"},
	        {"rectangle whose end wraps", [&](VezMat *v) { return vezGetSubRect(&s.m, v, VezRect{1, 0, INT_MAX, 1}); }, "VEZ_StsBadSize\n"},
	        {"rectangle of negative height", [&](VezMat *v) { return vezGetSubRect(&s.m, v, VezRect{0, 0, 1, -1}); }, "VEZ_StsBadSize\n"},
	        {"source without rows", [&](VezMat *v) { return vezGetCols(&no_rows, v, 0, 1); },
	         " VEZ_StsBadFlag :Unrecognized or unsupported array type,please add code\n"},
	        {"no source", [&](VezMat *v) { return vezGetSubRect(nullptr, v, VezRect{}); },
	         "VEZ_StsNullPtr :NULL array pointer is passed\n VEZ_StsBadFlag :Unrecognized "
	         "or unsupported array type,please add code\n"},
	};
	// clang-format on
	for (const auto &c : cases) {
		// Starts as a filled-in header, so the check for emptiness shows that the refusal cleared
		// it. Among the cases, INT_MIN has no positive counterpart, and 1 + INT_MAX does not fit
		// in an int; both must still end as plain refusals.
		VezMat v = s.m;
		EXPECT_EQ(printed_by([&] { EXPECT_EQ(c.call(&v), &v) << c.name; }), c.printed)
		        << c.name;
		expectEmpty(v);
	}
	// clang-format off
	const struct {
		const char *name;
		// Without a destination there is nowhere to put even an empty view, so the result is null.
		std::function<VezMat *()> call;
		std::string printed;
	} null_results[] = {
	        {"diagonal",  [&] { return vezGetDiag(&s.m, nullptr, 0); },            "VEZ_StsNullPtr\n"},
	        {"columns",   [&] { return vezGetCols(&s.m, nullptr, 0, 1); },         " VEZ_StsNullPtr\n"},
	        {"rows",      [&] { return vezGetRows(&s.m, nullptr, 0, 1, 1); },      "VEZ_StsNullPtr\n"},
	        {"rectangle", [&] { return vezGetSubRect(&s.m, nullptr, VezRect{}); }, "VEZ_StsNullPtr\n"},
	        {"reshape",   [&] { return vezReshape(&s.m, nullptr, 1, 0); },         "VEZ_StsNullPtr\n"},
	};
	// clang-format on
	for (const auto &c : null_results)
		EXPECT_EQ(printed_by([&] { EXPECT_EQ(c.call(), nullptr) << c.name; }), c.printed)
		        << c.name;
}

TEST(MatPlainViewsTest, SourceWithoutDataGivesAViewWithoutData)
{
	VezMat header = vezMat(3, 4, VEZ_8UC1, nullptr);
	VezMat v;
	EXPECT_EQ(printed_by([&] {
		          vezGetSubRect(&header, &v, VezRect{1, 1, 2, 2});
	          }),
	          "VEZ_StsNullPtr :The matrix has NULL data pointer\n");
	EXPECT_EQ(v.rows, 2);
	// The offset of the rectangle, 1 x 4 + 1 = 5, must not be added to a null pointer, or the view
	// would seem to have data.
	EXPECT_EQ(v.data, nullptr);
}

TEST(MatPlainViewsTest, Reshape)
{
	Source s(4, 6);
	VezMat r;
	// New rows of 0 keep the row count. Three channels group the 6 columns into 2, and the bytes
	// per row stay 6.
	vezReshape(&s.m, &r, 3, 0);
	EXPECT_EQ(r.rows, 4);
	EXPECT_EQ(r.cols, 2);
	EXPECT_EQ(r.step, 6);
	EXPECT_EQ(VEZ_MAT_TYPE(r.type), VEZ_8UC3);
	EXPECT_TRUE(continuous(r));
	// Channels of 0 keep the channel count. The 24 elements spread over 2 rows give 12 columns.
	vezReshape(&s.m, &r, 0, 2);
	EXPECT_EQ(r.rows, 2);
	EXPECT_EQ(r.cols, 12);
	EXPECT_EQ(r.step, 12);

	VezMat view;
	// Takes 3 of 6 columns, so the rows have gaps and cannot be joined into a different number of
	// rows.
	vezGetCols(&s.m, &view, 0, 3);
	// clang-format off
	const struct {
		const char *name;
		const VezMat *src;
		// For the 4 x 6 source, 25 rows exceed its 24 elements, 5 rows do not divide 24, and 5
		// channels do not divide the width of 6. The channel limit is 512.
		int new_cn, new_rows;
		std::string printed;
	} refusals[] = {
	        {"rows of a view", &view, 0, 2, "The matrix is not continuous, thus its number of rows can not be changed\n"},
	        {"more rows than elements", &s.m, 0, 25, "Bad new number of rows"},
	        {"negative rows", &s.m, 0, -2, "Bad new number of rows"},
	        {"rows that do not divide", &s.m, 0, 5, "The total number of matrix elements is not divisible by the new number of " "rows\n"},
	        {"channels that do not divide", &s.m, 5, 0, "The total width is not divisible by the new number of channels\n"},
	        {"channels past 512", &s.m, 513, 0, "Bad number of channels\n"},
	        {"negative channels", &s.m, -1, 0, "Bad number of channels\n"},
	};
	// clang-format on
	for (const auto &c : refusals) {
		// Starts zeroed, so matching fields show that a refused reshape still copied the source
		// header over.
		VezMat out{};
		EXPECT_EQ(printed_by([&] {
			          EXPECT_EQ(vezReshape(c.src, &out, c.new_cn, c.new_rows), &out);
		          }),
		          c.printed)
		        << c.name;
		EXPECT_EQ(out.type, c.src->type) << c.name;
		EXPECT_EQ(out.rows, c.src->rows) << c.name;
		EXPECT_EQ(out.cols, c.src->cols) << c.name;
		EXPECT_EQ(out.step, c.src->step) << c.name;
		EXPECT_EQ(out.data, c.src->data) << c.name;
	}
	// Source and destination are the same object here, so a header altered before the checks would
	// lose its original shape.
	VezMat in_place = s.m;
	vezReshape(&in_place, &in_place, 5, 0);
	EXPECT_EQ(in_place.cols, s.m.cols) << "a refused reshape in place changes nothing";
}

TEST(MatPlainViewsTest, TermCriteria)
{
	// clang-format off
	const struct {
		// Bit 1 of the type enables the iteration limit and bit 2 the epsilon. A value whose bit
		// is missing gives way to the default, 10 or 0.5, so {2, 7, 0.1} drops the 7. Enabled
		// values are raised to at least 1 and 0. Type 5 is 4 + 1: the unknown bit is reported, the
		// limit of 4 is kept.
		VezTermCriteria in;
		VezTermCriteria out;
		std::string printed;
	} cases[] = {
	        {{1, 0, 0},   {3, 1, 0.5},           "Iterations flag is set and maximum number of " "iterations is <= 0"},
	        {{2, 7, 0.1}, {3, 10, (double)0.1f}, ""},
	        {{3, 20, -1}, {3, 20, 0},            "Accuracy flag is set and epsilon is < 0"},
	        {{0, 5, 0.2}, {3, 10, 0.5},          "Neither accuracy nor maximum iterations number flags are set in criteria type"},
	        {{5, 4, 0.2}, {3, 4, 0.5},           "Unknown type of term criteria"},
	};
	// clang-format on
	for (const auto &c : cases) {
		VezTermCriteria out{};
		EXPECT_EQ(printed_by([&] { out = vezCheckTermCriteria(c.in, 0.5, 10); }),
		          c.printed);
		EXPECT_EQ(out.type, c.out.type);
		EXPECT_EQ(out.max_iter, c.out.max_iter) << c.in.type;
		// Compared exactly, so an epsilon that kept its double precision would fail the 0.1f case.
		EXPECT_EQ(out.epsilon, c.out.epsilon) << c.in.type;
	}
}

} // namespace
