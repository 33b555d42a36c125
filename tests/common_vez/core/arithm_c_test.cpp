// The plain-function entries of the element-wise operations: each gives its operation's result in
// the caller's array, a NULL mask means none, and a missing destination is refused (vezAddS
// excepted, whose result is then discarded).
#include <cstdint>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "vez/arithm.hpp"
#include "vez/arithm_c.h"
#include "vez/core.hpp"

namespace {

using vez::Mat;

// Runs each plain-function entry and the vez operation it stands for on the same input and
// requires equal bytes. Arrays holds the inputs, two separate output buffers and the headers of
// both kinds that point into them. A table pairs each entry with its operation, and each pair gets
// a new Arrays. Further tests check two results against values worked out independently, and what
// happens when the destination is null.
constexpr int kRows = 3, kCols = 37;

struct Arrays {
	Arrays()
	{
		for (int i = 0; i < kRows * kCols; i++) {
			// The cast wraps modulo 256, which spreads the values over the byte range: at i = 7,
			// 259 + 11 = 270 is stored as 14.
			a[i] = (uint8_t)(i * 37 + 11);
			b[i] = (uint8_t)(i * 91 + 200);
			// Every third element, starting with the first, is masked out. The others hold 1
			// rather than 255, so a nonzero mask value has to be enough.
			mask[i] = i % 3 ? 1 : 0;
		}
	}
	uint8_t a[kRows * kCols], b[kRows * kCols], mask[kRows * kCols];
	// Both outputs start as zeros, so elements the mask leaves untouched still compare equal.
	uint8_t out[kRows * kCols] = {}, expected[kRows * kCols] = {};
	// The headers hold addresses of this object's own arrays, so a copied Arrays would still refer
	// to the original's buffers; the tests pass it by reference only. They are set up before the
	// constructor body fills the arrays, which works because they refer to the data in place.
	VezMat ha = vezMat(kRows, kCols, VEZ_8UC1, a), hb = vezMat(kRows, kCols, VEZ_8UC1, b);
	VezMat hm = vezMat(kRows, kCols, VEZ_8UC1, mask);
	VezMat hout = vezMat(kRows, kCols, VEZ_8UC1, out);
	Mat ma{kRows, kCols, VEZ_8UC1, a}, mb{kRows, kCols, VEZ_8UC1, b},
	        mm{kRows, kCols, VEZ_8UC1, mask};
	// The operation has to write into this existing buffer. If it allocated a new block instead,
	// expected would stay zero and the comparison would fail.
	Mat mexpected{kRows, kCols, VEZ_8UC1, expected};
};

TEST(ArithmCTest, EveryEntryGivesItsOperationsResult)
{
	// The same four values are given in both scalar types. The fraction in 77.9 makes a difference
	// in how the two paths convert to bytes visible.
	const VezScalar s = {{77.9, 1, 2, 3}};
	const vez::Scalar vs(77.9, 1, 2, 3);
	// An empty matrix is how the operations are told that there is no mask, matching the NULL
	// given to the entries.
	const Mat none;
	// clang-format off
	const struct {
		const char *name;
		std::function<void(Arrays &)> entry;
		std::function<void(Arrays &)> operation;
	} cases[] = {
	        {"vezAdd", [](Arrays &x) { vezAdd(&x.ha, &x.hb, &x.hout, &x.hm); }, [](Arrays &x) { vez::add(x.ma, x.mb, x.mexpected, x.mm); }},
	        {"vezAdd NULL mask", [](Arrays &x) { vezAdd(&x.ha, &x.hb, &x.hout, nullptr); }, [&](Arrays &x) { vez::add(x.ma, x.mb, x.mexpected, none); }},
	        {"vezAddS", [&](Arrays &x) { vezAddS(&x.ha, s, &x.hout, &x.hm); }, [&](Arrays &x) { vez::adds(x.ma, vs, x.mexpected, x.mm); }},
	        {"vezSub", [](Arrays &x) { vezSub(&x.ha, &x.hb, &x.hout, &x.hm); }, [](Arrays &x) { vez::subtract(x.ma, x.mb, x.mexpected, x.mm); }},
	        {"vezSubS", [&](Arrays &x) { vezSubS(&x.ha, s, &x.hout, nullptr); }, [&](Arrays &x) { vez::subs(x.ma, vs, x.mexpected, none); }},
	        {"vezSubRS", [&](Arrays &x) { vezSubRS(&x.ha, s, &x.hout, &x.hm); }, [&](Arrays &x) { vez::subrs(x.ma, vs, x.mexpected, x.mm); }},
	        {"vezMax", [](Arrays &x) { vezMax(&x.ha, &x.hb, &x.hout); }, [](Arrays &x) { vez::max_(x.ma, x.mb, x.mexpected); }},
	        {"vezMaxS", [](Arrays &x) { vezMaxS(&x.ha, 99.5, &x.hout); }, [](Arrays &x) { vez::maxs(x.ma, 99.5, x.mexpected); }},
	        {"vezMin", [](Arrays &x) { vezMin(&x.ha, &x.hb, &x.hout); }, [](Arrays &x) { vez::min_(x.ma, x.mb, x.mexpected); }},
	        {"vezMinS", [](Arrays &x) { vezMinS(&x.ha, 99.5, &x.hout); }, [](Arrays &x) { vez::mins(x.ma, 99.5, x.mexpected); }},
	        {"vezAbsDiff", [](Arrays &x) { vezAbsDiff(&x.ha, &x.hb, &x.hout); }, [](Arrays &x) { vez::absdiff(x.ma, x.mb, x.mexpected); }},
	        {"vezAbsDiffS", [&](Arrays &x) { vezAbsDiffS(&x.ha, s, &x.hout); }, [&](Arrays &x) { vez::absdiffs(x.ma, vs, x.mexpected); }},
	        {"vezAnd", [](Arrays &x) { vezAnd(&x.ha, &x.hb, &x.hout, &x.hm); }, [](Arrays &x) { vez::bitwise_and(x.ma, x.mb, x.mexpected, x.mm); }},
	        {"vezAndS", [&](Arrays &x) { vezAndS(&x.ha, s, &x.hout, &x.hm); }, [&](Arrays &x) { vez::bitwise_ands(x.ma, vs, x.mexpected, x.mm); }},
	        {"vezOr", [](Arrays &x) { vezOr(&x.ha, &x.hb, &x.hout, &x.hm); }, [](Arrays &x) { vez::bitwise_or(x.ma, x.mb, x.mexpected, x.mm); }},
	        {"vezOrS", [&](Arrays &x) { vezOrS(&x.ha, s, &x.hout, &x.hm); }, [&](Arrays &x) { vez::bitwise_ors(x.ma, vs, x.mexpected, x.mm); }},
	        {"vezXor", [](Arrays &x) { vezXor(&x.ha, &x.hb, &x.hout, &x.hm); }, [](Arrays &x) { vez::bitwise_xor(x.ma, x.mb, x.mexpected, x.mm); }},
	        {"vezXorS", [&](Arrays &x) { vezXorS(&x.ha, s, &x.hout, &x.hm); }, [&](Arrays &x) { vez::bitwise_xors(x.ma, vs, x.mexpected, x.mm); }},
	        {"vezNot", [](Arrays &x) { vezNot(&x.ha, &x.hout); }, [](Arrays &x) { vez::bitwise_not(x.ma, x.mexpected); }},
	        {"vezCmp", [](Arrays &x) { vezCmp(&x.ha, &x.hb, &x.hout, VEZ_CMP_NE); }, [](Arrays &x) { vez::compare(x.ma, x.mb, x.mexpected, VEZ_CMP_NE); }},
	        {"vezCmpS", [](Arrays &x) { vezCmpS(&x.ha, 120, &x.hout, VEZ_CMP_LT); }, [](Arrays &x) { vez::compares(x.ma, 120, x.mexpected, VEZ_CMP_LT); }},
	};
	// clang-format on
	for (const auto &c : cases) {
		// A new object for each case keeps an earlier result from showing through in masked-out
		// elements.
		Arrays x;
		c.entry(x);
		c.operation(x);
		EXPECT_EQ(std::vector<uint8_t>(x.out, x.out + kRows * kCols),
		          std::vector<uint8_t>(x.expected, x.expected + kRows * kCols))
		        << c.name;
		// Two calls that both did nothing would leave equal zeros and pass the check above, so the
		// output must also differ from all zeros.
		EXPECT_NE(std::vector<uint8_t>(x.out, x.out + kRows * kCols),
		          std::vector<uint8_t>(kRows * kCols, 0))
		        << c.name << " wrote nothing";
	}
}

TEST(ArithmCTest, CompareNotEqualAndOrWithAScalar)
{
	Arrays x;
	vezCmp(&x.ha, &x.hb, &x.hout, VEZ_CMP_NE);
	for (int i = 0; i < kRows * kCols; i++)
		ASSERT_EQ(x.out[i], x.a[i] != x.b[i] ? 255 : 0);
	// 0x5A is 90, the scalar given to vezOrS below, so OR with this constant array must give the
	// same bytes as OR with the scalar.
	std::vector<uint8_t> constant(kRows * kCols, 0x5A), via_or(kRows * kCols);
	VezMat hconst = vezMat(kRows, kCols, VEZ_8UC1, constant.data());
	VezMat hor = vezMat(kRows, kCols, VEZ_8UC1, via_or.data());
	// Reuses the output of the comparison above. Without a mask every element is overwritten, so
	// nothing of it remains.
	vezOrS(&x.ha, VezScalar{{90, 0, 0, 0}}, &x.hout, nullptr);
	vezOr(&x.ha, &hconst, &hor, nullptr);
	EXPECT_EQ(std::vector<uint8_t>(x.out, x.out + kRows * kCols), via_or);
}

TEST(ArithmCDeathTest, MissingDestination)
{
	Arrays x;
	// Runs in the test process itself, so it has to return normally. The calls inside EXPECT_DEATH
	// run in a child process and leave x here unchanged.
	vezAddS(&x.ha, VezScalar{{1, 0, 0, 0}}, nullptr, nullptr); // computed, then discarded
	// The pattern includes the full signature, with its parentheses and stars escaped for the
	// regular expression, so the failure must be reported from vezAdd itself and not from a
	// function it calls.
	EXPECT_DEATH(
	        vezAdd(&x.ha, &x.hb, nullptr, nullptr),
	        "void vezAdd\\(const VezArr\\*, const VezArr\\*, VezArr\\*, const VezArr\\*\\): "
	        "Assertion `!dst.empty\\(\\)' failed");
	EXPECT_DEATH(vezNot(&x.ha, nullptr), "Assertion `!dst.empty\\(\\)' failed");
	// The inputs are valid and only the destination is null, so the expected assertion is the one
	// about dst.
	EXPECT_DEATH(vezCmpS(&x.ha, 1, nullptr, 0), "Assertion `!dst.empty\\(\\)' failed");
}

} // namespace
