// The vector layer against the plain formula of each operation. The host compiles this file once
// per backend (vez_core_test with the configured one, vez2_scalar_test with the per-lane one), so
// both are held to the same formulas; each build's suite is named after its backend.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common_vez/core/saturate.h"
#include "common_vez/core/vez2.h"
#include "tests/common_vez/core/vez2_formulas.h"

#if defined(ZERCAM_SIMD_HIGHWAY)
// TEST passes its arguments on through another macro, so this name is expanded before it becomes
// part of a test name, and the suites of the two builds can be told apart in a report.
#define Vez2Test Vez2HighwayTest
#else
#define Vez2Test Vez2ScalarTest
#endif

namespace v2 = vez::v2;

namespace {

using Bytes = std::array<uint8_t, 16>;

// A Bytes array is only sure to be aligned to one byte, so it goes through load_u8.
v2::V16u8 load(const Bytes &b)
{
	return v2::load_u8(b.data());
}

Bytes bytes_of(v2::V16u8 v)
{
	Bytes b;
	v2::store(v, b.data());
	return b;
}

// The formula works on int, so a + b or a - b can leave 0..255 and the table itself says whether
// the result clamps or wraps. std::function lets a row hold either a plain function or a lambda.
struct U8Binary {
	const char *name;
	std::function<v2::V16u8(v2::V16u8, v2::V16u8)> op;
	std::function<int(int, int)> formula;
};

// The table is built once, on the first call. Comparisons must give full-byte masks, 255 or 0.
// keep_where is held to every mask byte and not just those two: mask 1 with v 200 has to give 200,
// where a plain bitwise and would give 0.
const std::vector<U8Binary> &u8_binary_cases()
{
	// clang-format off
	static const std::vector<U8Binary> cases = {
	        {"adds",       v2::adds<v2::V16u8>,                                   [](int a, int b) { return std::min(a + b, 255); }},
	        {"subs",       v2::subs<v2::V16u8>,                                   [](int a, int b) { return std::max(a - b, 0); }},
	        {"min",        v2::min<v2::V16u8>,                                    [](int a, int b) { return std::min(a, b); }},
	        {"max",        v2::max<v2::V16u8>,                                    [](int a, int b) { return std::max(a, b); }},
	        {"absdiff",    v2::absdiff<v2::V16u8>,                                [](int a, int b) { return std::abs(a - b); }},
	        {"add",        [](v2::V16u8 a, v2::V16u8 b) { return v2::add(a, b); },  [](int a, int b) { return (a + b) & 255; }},
	        {"sub",        [](v2::V16u8 a, v2::V16u8 b) { return v2::sub(a, b); },  [](int a, int b) { return (a - b) & 255; }},
	        {"bit_and",    v2::bit_and,                                           [](int a, int b) { return a & b; }},
	        {"bit_or",     v2::bit_or,                                            [](int a, int b) { return a | b; }},
	        {"bit_xor",    v2::bit_xor,                                           [](int a, int b) { return a ^ b; }},
	        {"bit_not",    [](v2::V16u8 a, v2::V16u8) { return v2::bit_not(a); }, [](int a, int) { return ~a & 255; }},
	        {"cmpeq",      v2::cmpeq,                                             [](int a, int b) { return a == b ? 255 : 0; }},
	        {"cmpne",      v2::cmpne,                                             [](int a, int b) { return a != b ? 255 : 0; }},
	        {"cmpgt",      v2::cmpgt,                                             [](int a, int b) { return a > b ? 255 : 0; }},
	        {"cmpge",      v2::cmpge,                                             [](int a, int b) { return a >= b ? 255 : 0; }},
	        {"cmplt",      v2::cmplt,                                             [](int a, int b) { return a < b ? 255 : 0; }},
	        {"cmple",      v2::cmple,                                             [](int a, int b) { return a <= b ? 255 : 0; }},
	        {"keep_where", v2::keep_where,                                        [](int mask, int v) { return mask ? v : 0; }},
	};
	// clang-format on
	return cases;
}

// All 256 x 256 operand pairs, each lane seeing different pairs: lane i of a holds x + 17 i, lane i
// of b holds y0 + i, for every x and every y0 that is a multiple of 16.
template <typename F>
void for_all_u8_pairs(F check)
{
	// Each operand pair turns up exactly once: 256 values of x times 16 of y0 times 16 lanes is
	// 65536. To find the pair (5, 35), take lane 35 & 15 = 3, y0 = 32 and x = 5 - 51 modulo 256 =
	// 210; lane 3 then holds 210 + 51 = 261, which wraps to 5, and 32 + 3 = 35.
	for (int x = 0; x < 256; x++) {
		for (int y0 = 0; y0 < 256; y0 += 16) {
			Bytes a, b;
			for (int i = 0; i < 16; i++) {
				// The sum reaches 255 + 17 * 15 = 510. The cast wraps it, so each lane still takes
				// all 256 values as x runs.
				a[i] = (uint8_t)(x + 17 * i);
				b[i] = (uint8_t)(y0 + i);
			}
			// An ASSERT inside check leaves only that one call, so the loops go on and a broken
			// operation can report once per vector.
			check(a, b);
		}
	}
}

TEST(Vez2Test, BackendIsTheConfiguredOne)
{
#if defined(ZERCAM_SIMD_HIGHWAY)
	// Static dispatch must land on a real vector target, never Highway's one-lane fallback.
	EXPECT_STRNE(v2::backend_name(), "SCALAR");
	// EMU128 has all the lanes of a vector but works them in portable scalar code, so ruling out
	// the one-lane target alone is not enough.
	EXPECT_STRNE(v2::backend_name(), "EMU128");
#else
	EXPECT_STREQ(v2::backend_name(), "scalar");
#endif
}

TEST(Vez2Test, EveryU8OperationEqualsItsFormulaOnAllPairs)
{
	for (const U8Binary &c : u8_binary_cases()) {
		// Counts every wrong lane of one operation but prints just the first three, since the
		// increment sits in the same condition as the limit. The total is checked after the pairs
		// are done. Operands are streamed with a unary plus, which turns a byte into an int;
		// otherwise it would print as a character.
		int failures = 0;
		for_all_u8_pairs([&](const Bytes &a, const Bytes &b) {
			const Bytes r = bytes_of(c.op(load(a), load(b)));
			for (int i = 0; i < 16; i++)
				if (r[i] != c.formula(a[i], b[i]) && failures++ < 3)
					ADD_FAILURE() << c.name << "(" << +a[i] << ", " << +b[i]
					              << ") = " << +r[i];
		});
		EXPECT_EQ(failures, 0) << c.name;
	}
}

TEST(Vez2Test, CountNonzeroAndSplatOnAllPairs)
{
	for_all_u8_pairs([](const Bytes &a, const Bytes &b) {
		// The and of the two operands mixes zero bytes with non-zero bytes of any value, such as 1
		// or 64, so count_nonzero is tested on more than 0 and 255 masks. The expected count comes
		// from the plain bytes and not from the vector result.
		const Bytes masked = bytes_of(v2::bit_and(load(a), load(b)));
		int expected = 0;
		for (int i = 0; i < 16; i++)
			expected += (a[i] & b[i]) != 0;
		ASSERT_EQ(v2::count_nonzero(load(masked)), expected);
	});
	for (int x = 0; x < 256; x++) {
		Bytes expected;
		expected.fill((uint8_t)x);
		ASSERT_EQ(bytes_of(v2::splat_u8((uint8_t)x)), expected);
	}
}

using Vez2Sums = std::array<uint32_t, 4>;

// Copies the lanes into an array, which ASSERT_EQ can compare and print as a whole.
Vez2Sums sums_of(v2::V4u32 v)
{
	Vez2Sums s;
	v2::store(v, s.data());
	return s;
}

// Bit counts of every byte value; byte sums and square sums of all pairs land in their lanes on
// top of the accumulator, and the accumulator wraps in 32 bits.
TEST(Vez2Test, BitCountsByteSumsAndSquaresOnAllPairs)
{
	// Lane 1 starts at the largest value, so any non-zero square sum added to it wraps. With bytes
	// 0 to 15 it receives 4 + 9 + 100 + 121 = 234 and ends at 233. Byte sums have to leave lanes 1
	// and 3 exactly as they are here.
	const Vez2Sums start = {1, 0xFFFFFFFFu, 7, 0x80000000u};
	for_all_u8_pairs([&](const Bytes &a, const Bytes &b) {
		const Bytes counts = bytes_of(v2::bit_count(load(a)));
		Vez2Sums sums = start, squares = start;
		for (int i = 0; i < 16; i++) {
			ASSERT_EQ(counts[i], __builtin_popcount(a[i])) << +a[i];
			// Bytes 0 to 7 go to lane 0 and bytes 8 to 15 to lane 2, because i / 8 * 2 is only
			// ever 0 or 2.
			sums[i / 8 * 2] += b[i];
			// Each lane gathers four squares, two from each half of the vector: i % 8 / 2 sends
			// bytes 0, 1, 8 and 9 to lane 0, and 6, 7, 14 and 15 to lane 3.
			squares[i % 8 / 2] += (uint32_t)b[i] * b[i];
		}
		const v2::V4u32 acc = v2::load_u32(start.data());
		ASSERT_EQ(sums_of(v2::add_byte_sums(acc, load(b))), sums);
		ASSERT_EQ(sums_of(v2::add_squares(acc, load(b))), squares);
	});
	// The largest input shows sums kept in lanes that are too narrow: one square is 65025, past a
	// signed 16-bit value, and two are 130050, past an unsigned one.
	Bytes full;
	full.fill(255);
	EXPECT_EQ(sums_of(v2::add_byte_sums(v2::splat_u32(0), load(full))),
	          (Vez2Sums{8 * 255, 0, 8 * 255, 0}));
	EXPECT_EQ(sums_of(v2::add_squares(v2::splat_u32(0), load(full))),
	          (Vez2Sums{4 * 65025, 4 * 65025, 4 * 65025, 4 * 65025}));
}

// Indices 0..15 pick from a, 16..31 from b, and every larger index gives 0 in both backends.
TEST(Vez2Test, ShuffleOfEveryIndexValue)
{
	// The two sources share no value and hold no zero, so a result byte tells which source byte it
	// came from, or that it was cleared.
	Bytes a, b;
	for (int i = 0; i < 16; i++) {
		a[i] = (uint8_t)(100 + i);
		b[i] = (uint8_t)(200 + i);
	}
	for (int base = 0; base < 256; base++) {
		Bytes pattern, expected;
		for (int i = 0; i < 16; i++) {
			// For a fixed lane, base runs over all 256 index values, so every lane meets every
			// index. The step 37 is odd, which keeps the 16 indices of one pattern different. With
			// base 0, lane 7 gets 259 & 255 = 3 and expects a[3] = 103.
			const int index = (base + i * 37) & 255;
			pattern[i] = (uint8_t)index;
			expected[i] = index < 16 ? a[index] : index < 32 ? b[index - 16] : 0;
		}
		ASSERT_EQ(bytes_of(v2::shuffle2(load(a), load(b), load(pattern))), expected)
		        << "base " << base;
	}
}

template <int kCount>
void expect_pair_shift(const Bytes &a, const Bytes &b)
{
	Bytes expected;
	// The result is a 16-byte window that starts kCount bytes into a followed by b. With a count
	// of 5, byte 10 is a[15] and byte 11 is b[0].
	for (int i = 0; i < 16; i++)
		expected[i] = i + kCount < 16 ? a[i + kCount] : b[i + kCount - 16];
	EXPECT_EQ(bytes_of(v2::shift_pair<kCount>(load(a), load(b))), expected)
	        << "count " << kCount;
}

// The count is a template argument, so a run-time loop cannot supply it. The fold over the comma
// operator calls expect_pair_shift once per count, in order.
template <int... kCount>
void expect_every_pair_shift(const Bytes &a, const Bytes &b, std::integer_sequence<int, kCount...>)
{
	(expect_pair_shift<kCount>(a, b), ...);
}

// Every count from 0 (all of a) to 16 (all of b) against the pair's bytes taken in order.
TEST(Vez2Test, PairShiftOfEveryCount)
{
	Bytes a, b;
	for (int i = 0; i < 16; i++) {
		a[i] = (uint8_t)(100 + i);
		b[i] = (uint8_t)(200 + i);
	}
	// The sequence of 17 values ends at 16, so the count that takes nothing from a is included.
	expect_every_pair_shift(a, b, std::make_integer_sequence<int, 17>());
}

using Words = std::array<uint16_t, 8>;

// Gives 14 * 14 = 196 edge pairs and 20000 random ones, then pads to a multiple of 8. Callers step
// by eight and read pairs[p + 7] with no bounds check, so they depend on that padding.
std::vector<std::pair<uint16_t, uint16_t>> u16_pairs()
{
	// The values sit around the limits of signed and unsigned bytes and words. Cast to int16_t,
	// 32767 and 32768 become the two extremes 32767 and -32768.
	const uint16_t edges[] = {0,   1,     126,   127,   128,   254,   255,
	                          256, 32766, 32767, 32768, 32769, 65534, 65535};
	std::vector<std::pair<uint16_t, uint16_t>> pairs;
	for (uint16_t x : edges)
		for (uint16_t y : edges)
			pairs.emplace_back(x, y);
	// A fixed seed brings the same pairs back on each run of a build, so a failure can be
	// repeated.
	std::mt19937 rng(11);
	std::uniform_int_distribution<int> any(0, 65535);
	for (int i = 0; i < 20000; i++)
		pairs.emplace_back((uint16_t)any(rng), (uint16_t)any(rng));
	// 20196 pairs leave a remainder of 4, so four copies of (65535, 1) are added, a pair whose
	// unsigned sum overflows.
	while (pairs.size() % 8)
		pairs.emplace_back(65535, 1);
	return pairs;
}

// Every edge against every edge and random pairs, eight pairs per vector; vez2_exhaustive_test.cpp
// takes all pairs where the build runs natively.
template <typename T>
void check_16bit_samples()
{
	using namespace vez2_formulas;
	using L = Lanes16<T>;
	const auto pairs = u16_pairs();
	// The generic lambda is instantiated once per operation. A failed ASSERT in it ends the
	// samples of that operation only, and the following operations are still checked.
	for_each_16bit_operation<T>([&](const char *name, auto op, auto formula) {
		for (size_t p = 0; p < pairs.size(); p += 8) {
			T a[8], b[8], r[8];
			for (int i = 0; i < 8; i++) {
				// The same 16 bits serve both lane types: for int16_t, 65535 becomes -1 and 32768
				// becomes -32768.
				a[i] = (T)pairs[p + i].first;
				b[i] = (T)pairs[p + i].second;
			}
			v2::store(op(L::load(a), L::load(b)), r);
			for (int i = 0; i < 8; i++)
				ASSERT_EQ(r[i], (T)formula(a[i], b[i]))
				        << name << "(" << a[i] << ", " << b[i] << ")";
		}
	});
}

TEST(Vez2Test, U16OperationsOnEdgesAndSamples)
{
	// The unsigned run also takes absdiff and mul_hi, which for_each_16bit_operation leaves out
	// for signed lanes.
	check_16bit_samples<uint16_t>();
}

TEST(Vez2Test, I16OperationsOnEdgesAndSamples)
{
	check_16bit_samples<int16_t>();
}

TEST(Vez2Test, NarrowingSaturatesEachHalfAndZippingKeepsLowBytes)
{
	const auto pairs = u16_pairs();
	for (size_t p = 0; p < pairs.size(); p += 8) {
		Words a, b;
		for (int i = 0; i < 8; i++)
			std::tie(a[i], b[i]) = pairs[p + i];
		// The first operand fills bytes 0 to 7 and the second bytes 8 to 15.
		const Bytes r =
		        bytes_of(v2::narrow_sat(v2::load_u16(a.data()), v2::load_u16(b.data())));
		const Bytes zipped =
		        bytes_of(v2::zip_low_bytes(v2::load_u16(a.data()), v2::load_u16(b.data())));
		for (int i = 0; i < 8; i++) {
			// The words count as unsigned: 65535 must narrow to 255, where a narrowing that read
			// its input as signed would see -1 and give 0.
			ASSERT_EQ(r[i], std::min<int>(a[i], 255)) << a[i];
			ASSERT_EQ(r[i + 8], std::min<int>(b[i], 255)) << b[i];
			// Zipping drops the high byte without saturating, so 256 gives 0 here while it narrows
			// to 255 above. Bytes of a land at even positions and bytes of b at odd ones.
			ASSERT_EQ(zipped[2 * i], a[i] & 0xFF) << a[i];
			ASSERT_EQ(zipped[2 * i + 1], b[i] & 0xFF) << b[i];
		}
	}
}

// Distinct neighbours, then equal pairs, which reach 255 + 255.
TEST(Vez2Test, WideningTakesEachHalfOfTheBytesAndAddsNeighbourPairs)
{
	// With one byte per step, all 16 bytes of a vector differ, so a byte taken from the wrong
	// place shows. With two, neighbours are equal, and x = 240 gives bytes 2 and 3 the value 240 +
	// 15 = 255.
	for (int bytesPerStep : {1, 2})
		for (int x = 0; x < 256; x += 16) {
			Bytes v;
			for (int i = 0; i < 16; i++)
				v[i] = (uint8_t)(x + 15 * (i / bytesPerStep));
			Words lo, hi, pairs, even, odd;
			v2::store(v2::widen_lo(load(v)), lo.data());
			v2::store(v2::widen_hi(load(v)), hi.data());
			v2::store(v2::add_pairs(load(v)), pairs.data());
			v2::store(v2::widen_even(load(v)), even.data());
			v2::store(v2::widen_odd(load(v)), odd.data());
			for (int i = 0; i < 8; i++) {
				ASSERT_EQ(lo[i], v[i]);
				ASSERT_EQ(hi[i], v[i + 8]);
				// The sum has to be formed in 16 bits: 255 + 255 is 510, which a byte would wrap
				// to 254.
				ASSERT_EQ(pairs[i], v[2 * i] + v[2 * i + 1]);
				ASSERT_EQ(even[i], v[2 * i]);
				ASSERT_EQ(odd[i], v[2 * i + 1]);
			}
		}
}

// Every byte against weights across the signed range; the even pairs repeat one product, so 255 x
// 127 twice saturates high and 255 x -128 twice low, the odd pairs mix signs.
TEST(Vez2Test, MulAddPairsSumsSignedProductsAndSaturates)
{
	for (int x = 0; x < 256; x++) {
		// w goes up in steps of 8 and each of the eight pairs adds its own i from 0 to 7, so the
		// first weight of the pairs covers the whole range from -128 to 127.
		for (int w = -128; w < 128; w += 8) {
			Bytes v;
			int8_t weights[16];
			for (int i = 0; i < 8; i++) {
				v[2 * i] = (uint8_t)x;
				v[2 * i + 1] = (uint8_t)(i % 2 ? 255 - x : x);
				weights[2 * i] = (int8_t)(w + i);
				// In odd pairs the second weight is -w - 1 and not -w, because -w would be 128 for
				// w = -128 and not fit int8_t. Even pairs use the same byte and weight twice: 255
				// * 126 twice is 64260 and clamps to 32767, 255 * -128 twice is -65280 and clamps
				// to -32768.
				weights[2 * i + 1] = (int8_t)(i % 2 ? -w - 1 : w + i);
			}
			Words r;
			v2::store(v2::mul_add_pairs(load(v), v2::load_i8(weights)), r.data());
			for (int i = 0; i < 8; i++) {
				// The bytes count as unsigned and the weights as signed. The sum is formed in int,
				// so only the final clamp saturates, not the single products.
				const int sum = v[2 * i] * weights[2 * i] +
				                v[2 * i + 1] * weights[2 * i + 1];
				// Words holds the signed result as its unsigned bit pattern, so the expected value
				// is cast the same way: -32768 is compared as 32768.
				ASSERT_EQ(r[i], (uint16_t)std::clamp(sum, -32768, 32767))
				        << x << " " << w;
			}
		}
	}
}

using Ints = std::array<int32_t, 4>;

// The 16 edge values and 2000 random ones already make a multiple of 4. The padding loop keeps
// that true if the list changes, since the caller reads four values per step.
std::vector<int32_t> i32_samples()
{
	std::vector<int32_t> v = {
	        0,      1,      -1,    2,     -2,        255,       32767,         32768,
	        -32768, -32769, 65535, 65536, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1};
	std::mt19937 rng(5);
	for (int i = 0; i < 2000; i++)
		v.push_back((int32_t)rng());
	while (v.size() % 4)
		v.push_back(7);
	return v;
}

// The 32-bit lanes wrap modulo 2^32 as the unsigned formulas do; narrowing saturates each half.
TEST(Vez2Test, I32ArithmeticWrapsAndNarrowingSaturates)
{
	const auto x = i32_samples();
	for (size_t p = 0; p < x.size(); p += 4) {
		Ints a, b;
		for (int i = 0; i < 4; i++) {
			a[i] = x[p + i];
			// b comes from 148 + 12 * i places further on than a, wrapping at the end of the list,
			// so no value is paired with its own position and the four lanes use different
			// distances.
			b[i] = x[(p + 4 * 37 + 13 * i) % x.size()];
		}
		const v2::V4i32 va = v2::load_i32(a.data()), vb = v2::load_i32(b.data());
		Ints sum, diff, product;
		std::array<int16_t, 8> narrow;
		v2::store(v2::add(va, vb), sum.data());
		v2::store(v2::sub(va, vb), diff.data());
		v2::store(v2::mul_lo(va, vb), product.data());
		v2::store(v2::narrow_sat(va, vb), narrow.data());
		for (int i = 0; i < 4; i++) {
			// Signed overflow is undefined in C++, so the expected values are formed in uint32_t,
			// where it wraps. The low 32 bits of a product are the same for signed and unsigned
			// operands.
			const uint32_t ua = (uint32_t)a[i], ub = (uint32_t)b[i];
			ASSERT_EQ(sum[i], (int32_t)(ua + ub)) << a[i] << " + " << b[i];
			ASSERT_EQ(diff[i], (int32_t)(ua - ub)) << a[i] << " - " << b[i];
			ASSERT_EQ(product[i], (int32_t)(ua * ub)) << a[i] << " * " << b[i];
			// a narrows into lanes 0 to 3 and b into lanes 4 to 7; 32768 becomes 32767 and -32769
			// becomes -32768.
			ASSERT_EQ(narrow[i], std::clamp<int32_t>(a[i], -32768, 32767)) << a[i];
			ASSERT_EQ(narrow[i + 4], std::clamp<int32_t>(b[i], -32768, 32767)) << b[i];
		}
	}
	Ints splat;
	v2::store(v2::splat_i32(INT32_MIN), splat.data());
	EXPECT_EQ(splat, (Ints{INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}));
}

TEST(Vez2Test, WideningTakesEachHalfOfTheWords)
{
	const auto pairs = u16_pairs();
	for (size_t p = 0; p < pairs.size(); p += 8) {
		Words v;
		for (int i = 0; i < 8; i++)
			v[i] = pairs[p + i].first;
		Ints lo, hi;
		v2::store(v2::widen_lo(v2::load_u16(v.data())), lo.data());
		v2::store(v2::widen_hi(v2::load_u16(v.data())), hi.data());
		for (int i = 0; i < 4; i++) {
			// Widening must extend with zeros: the word 65535 has to stay 65535 in the signed
			// 32-bit lane and not turn into -1.
			ASSERT_EQ(lo[i], v[i]);
			ASSERT_EQ(hi[i], v[i + 4]);
		}
	}
}

TEST(Vez2Test, U16MultiplyKeepsTheLowBitsAndShiftsAreLogical)
{
	const auto pairs = u16_pairs();
	for (size_t p = 0; p < pairs.size(); p += 8) {
		Words a, b;
		for (int i = 0; i < 8; i++)
			std::tie(a[i], b[i]) = pairs[p + i];
		Words product, by4, by8, by15;
		v2::store(v2::mul_lo(v2::load_u16(a.data()), v2::load_u16(b.data())),
		          product.data());
		v2::store(v2::shift_right<4>(v2::load_u16(a.data())), by4.data());
		v2::store(v2::shift_right<8>(v2::load_u16(a.data())), by8.data());
		v2::store(v2::shift_right<15>(v2::load_u16(a.data())), by15.data());
		for (int i = 0; i < 8; i++) {
			// The cast is needed because uint16_t operands are promoted to int, and 65535 * 65535
			// would overflow it. As an example of the kept bits, 300 * 300 = 90000 leaves 24464.
			ASSERT_EQ(product[i], (uint16_t)((uint32_t)a[i] * b[i]))
			        << a[i] << " * " << b[i];
			ASSERT_EQ(by4[i], a[i] >> 4) << a[i];
			ASSERT_EQ(by8[i], a[i] >> 8) << a[i];
			// The top bit moves down to bit 0 and zeros follow it: 65535 gives 1, where an
			// arithmetic shift would give 65535.
			ASSERT_EQ(by15[i], a[i] >> 15) << a[i];
		}
	}
}

// Comparing bit patterns tells -0.0 from 0.0, which == calls equal, and lets a NaN match an
// identical NaN, which == never does.
uint32_t bits(float f)
{
	uint32_t u;
	std::memcpy(&u, &f, sizeof(u));
	return u;
}

// The 21 edge values come first, and F32OperationsBitForBit relies on both that place and that
// number. An edge value added or removed here needs the literal 21 changed there.
std::vector<float> f32_values()
{
	const float lim_denorm = std::numeric_limits<float>::denorm_min();
	std::vector<float> v = {0.0f,
	                        -0.0f,
	                        lim_denorm,
	                        -lim_denorm,
	                        FLT_MIN - lim_denorm, // largest denormal
	                        FLT_MIN,
	                        FLT_MAX,
	                        -FLT_MAX,
	                        std::numeric_limits<float>::infinity(),
	                        -std::numeric_limits<float>::infinity(),
	                        std::numeric_limits<float>::quiet_NaN(),
	                        1.0f,
	                        -1.0f,
	                        0.5f,
	                        1.5f,
	                        2.5f,
	                        16777216.0f, // 2^24: adding 1 is a tie
	                        std::ldexp(1.0f, -24),
	                        1.0f + std::ldexp(1.0f, -23),
	                        3.0f,
	                        0.1f};
	std::mt19937 rng(7);
	std::uniform_int_distribution<uint32_t> any_bits;
	for (int i = 0; i < 2000; i++) {
		// Random bit patterns spread over all exponents and include denormals and NaNs, which a
		// uniform distribution of float values would hardly reach.
		const uint32_t u = any_bits(rng);
		float f;
		std::memcpy(&f, &u, sizeof(f));
		v.push_back(f);
	}
	while (v.size() % 4)
		v.push_back(1.0f);
	return v;
}

TEST(Vez2Test, F32OperationsBitForBit)
{
	struct F32Binary {
		const char *name;
		std::function<v2::V4f32(v2::V4f32, v2::V4f32)> op;
		std::function<float(float, float)> formula;
	};
	// add and sub also name the 32-bit integer operations: the float overloads are picked.
	using F32Op = v2::V4f32 (*)(v2::V4f32, v2::V4f32);
	const std::vector<F32Binary> cases = {
	        {"add", (F32Op)v2::add, [](float a, float b) { return a + b; }},
	        {"sub", (F32Op)v2::sub, [](float a, float b) { return a - b; }},
	        {"mul", v2::mul, [](float a, float b) { return a * b; }},
	};
	const std::vector<float> values = f32_values();
	for (const F32Binary &c : cases) {
		// Every value against every edge value, in rotating lanes.
		for (size_t p = 0; p < values.size(); p += 4) {
			// The 21 is the number of edge values at the front of f32_values. As q runs, each lane
			// of b takes every edge value once; at q = 20 the lanes hold entries 20, 0, 1 and 2.
			for (size_t q = 0; q < 21; q++) {
				float a[4], b[4], r[4];
				for (int i = 0; i < 4; i++) {
					a[i] = values[p + i];
					b[i] = values[(q + i) % 21];
				}
				v2::store(c.op(v2::load_f32(a), v2::load_f32(b)), r);
				for (int i = 0; i < 4; i++) {
					// Which payload two NaN operands pass on is left open by
					// IEEE 754 (and by the compiler, which may swap the
					// operands): only NaN-ness counts.
					if (std::isnan(a[i]) && std::isnan(b[i]))
						ASSERT_TRUE(std::isnan(r[i])) << c.name;
					else
						ASSERT_EQ(bits(r[i]), bits(c.formula(a[i], b[i])))
						        << c.name << "(" << a[i] << ", " << b[i]
						        << ")";
				}
			}
		}
	}
}

// x * x rounds to 1 + 2^-11 (the exact 2^-24 tail is a tie to even); adding -(1 + 2^-11) then gives
// exactly 0, where a fused multiply-add would keep 2^-24.
TEST(Vez2Test, MultiplyThenAddIsRoundedTwice)
{
	const float x = 1.0f + std::ldexp(1.0f, -12);
	const float c = -(1.0f + std::ldexp(1.0f, -11));
	float r[4];
	v2::store(v2::add(v2::mul(v2::splat_f32(x), v2::splat_f32(x)), v2::splat_f32(c)), r);
	// Comparing bits also asks for a positive zero, which is what adding exact opposites gives in
	// round-to-nearest.
	for (float lane : r)
		EXPECT_EQ(bits(lane), bits(0.0f));
}

TEST(Vez2Test, I8OperationsOnAllPairs)
{
	using V = v2::V16i8;
	const struct {
		const char *name;
		V (*op)(V, V);
		int (*formula)(int, int);
	} cases[] = {
	        {"adds", v2::adds<V>, [](int a, int b) { return std::clamp(a + b, -128, 127); }},
	        {"subs", v2::subs<V>, [](int a, int b) { return std::clamp(a - b, -128, 127); }},
	        {"min", v2::min<V>, [](int a, int b) { return std::min(a, b); }},
	        {"max", v2::max<V>, [](int a, int b) { return std::max(a, b); }},
	};
	for (const auto &c : cases) {
		// The unsigned pairs cover the signed ones too, since copying the bytes only changes how
		// they are read: 200 becomes -56. All 256 signed values therefore meet each other.
		for_all_u8_pairs([&](const Bytes &ua, const Bytes &ub) {
			int8_t a[16], b[16], r[16];
			std::memcpy(a, ua.data(), 16);
			std::memcpy(b, ub.data(), 16);
			v2::store(c.op(v2::load_i8(a), v2::load_i8(b)), r);
			for (int i = 0; i < 16; i++)
				ASSERT_EQ(r[i], c.formula(a[i], b[i]))
				        << c.name << "(" << +a[i] << ", " << +b[i] << ")";
		});
	}
}

// Loads, stores, splats, lane extraction and the all-lanes tests of one lane type, on a pattern
// with distinct lanes and on vectors with a single zero or non-zero lane at every position.
template <typename T, typename V>
void check_lane_access(V (*load)(const T *), V (*splat)(T))
{
	constexpr int n = (int)(v2::kBytes / sizeof(T));
	alignas(v2::kBytes) T pattern[n];
	T out[n];
	// The start just above the minimum and the step of 7 keep the lanes different in every lane
	// type: int8_t runs from -125 to -20, uint8_t from 3 to 108.
	for (int i = 0; i < n; i++)
		pattern[i] = (T)(std::numeric_limits<T>::min() + 3 + 7 * i);
	const V v = load(pattern);
	v2::store(v, out);
	EXPECT_EQ(std::memcmp(out, pattern, sizeof(out)), 0);
	for (int i = 0; i < n; i++)
		EXPECT_EQ(v2::lane(v, i), pattern[i]) << "lane " << i;
	for (T x : {std::numeric_limits<T>::min(), (T)0, (T)1, std::numeric_limits<T>::max()})
		for (int i = 0; i < n; i++)
			ASSERT_EQ(v2::lane(splat(x), i), x);
	// The extreme with only the top bit set (signed) or all bits set (unsigned).
	const T extreme =
	        std::is_signed_v<T> ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
	EXPECT_TRUE(v2::all_zero(splat(0)));
	EXPECT_FALSE(v2::all_nonzero(splat(0)));
	EXPECT_TRUE(v2::all_nonzero(splat(extreme)));
	// One odd lane is tried at every position, so a test that overlooks some lane fails. Both
	// vectors mix zero and non-zero lanes, so all four questions must be answered with false. The
	// signed extreme has zeros below its top bit, which catches a test that looks at the low bits
	// only.
	for (int i = 0; i < n; i++) {
		T one_set[n] = {}, one_clear[n];
		std::fill(one_clear, one_clear + n, (T)-1);
		one_set[i] = extreme;
		one_clear[i] = 0;
		EXPECT_FALSE(v2::all_zero(load(one_set))) << "lane " << i;
		EXPECT_FALSE(v2::all_nonzero(load(one_set))) << "lane " << i;
		EXPECT_FALSE(v2::all_nonzero(load(one_clear))) << "lane " << i;
		EXPECT_FALSE(v2::all_zero(load(one_clear))) << "lane " << i;
	}
}

TEST(Vez2Test, EveryLaneTypeLoadsStoresSplatsAndTestsItsLanes)
{
	check_lane_access<uint8_t>(v2::load_u8, v2::splat_u8);
	check_lane_access<uint8_t>(v2::load_aligned_u8, v2::splat_u8);
	check_lane_access<int8_t>(v2::load_i8, v2::splat_i8);
	check_lane_access<uint16_t>(v2::load_u16, v2::splat_u16);
	check_lane_access<int16_t>(v2::load_i16, v2::splat_i16);
	check_lane_access<int32_t>(v2::load_i32, v2::splat_i32);
	check_lane_access<uint32_t>(v2::load_u32, v2::splat_u32);
	// Floats are checked apart from check_lane_access and by their bits, so the sign of -0.0 has
	// to survive the load, the store, the splat and the lane read.
	const float f[4] = {-0.0f, 1.5f, std::numeric_limits<float>::infinity(), -3.25f};
	float out[4];
	v2::store(v2::load_f32(f), out);
	for (int i = 0; i < 4; i++) {
		EXPECT_EQ(bits(v2::lane(v2::load_f32(f), i)), bits(f[i]));
		EXPECT_EQ(bits(out[i]), bits(f[i]));
		EXPECT_EQ(bits(v2::lane(v2::splat_f32(f[i]), 3 - i)), bits(f[i]));
	}
	// check_lane_access derives its lane count from kBytes, so this must be the real size of a
	// vector.
	EXPECT_EQ(v2::kBytes, sizeof(v2::V16u8));
}

// Floats around every rounding and range edge, then random bit patterns.
std::vector<float> conversion_values()
{
	const float inf = std::numeric_limits<float>::infinity();
	std::vector<float> v = {0.0f,
	                        -0.0f,
	                        1.0f,
	                        -1.0f,
	                        FLT_MAX,
	                        -FLT_MAX,
	                        inf,
	                        -inf,
	                        std::numeric_limits<float>::quiet_NaN(),
	                        -std::numeric_limits<float>::quiet_NaN(),
	                        std::numeric_limits<float>::denorm_min(),
	                        FLT_MIN,
	                        2147483648.0f,  // 2^31: one past INT_MAX
	                        -2147483648.0f, // INT_MIN exactly
	                        2147483520.0f,  // the largest float below 2^31
	                        -2147483904.0f, // the next float below INT_MIN
	                        8388607.5f,
	                        -8388607.5f,
	                        8388608.0f,
	                        16777217.0f};
	// For k = 2 this gives 2.5, the float just below it and the float just above it, which must
	// round to 2, 2 and 3.
	for (int k = -8; k <= 8; k++) {
		v.push_back(k + 0.5f);
		v.push_back(std::nextafter(k + 0.5f, 0.0f));
		v.push_back(std::nextafter(k + 0.5f, 100.0f));
	}
	std::mt19937 rng(5);
	std::uniform_int_distribution<uint32_t> any_bits;
	std::uniform_real_distribution<float> moderate(-70000.0f, 70000.0f);
	for (int i = 0; i < 20000; i++) {
		const uint32_t u = any_bits(rng);
		float f;
		std::memcpy(&f, &u, sizeof(f));
		v.push_back(f);
		// Rounding the doubled value and halving it leaves a multiple of 0.5, so many samples are
		// exact ties: 3.3 becomes 6.6, then 7, then 3.5. Random bit patterns would rarely hit one.
		v.push_back(std::round(moderate(rng) * 2) / 2);
	}
	while (v.size() % 4)
		v.push_back(0.5f);
	return v;
}

TEST(Vez2Test, FloatToIntFollowsThePerElementHelper)
{
	const std::vector<float> values = conversion_values();
	for (size_t p = 0; p < values.size(); p += 4) {
		int32_t r[4];
		v2::store(v2::round_to_i32(v2::load_f32(&values[p])), r);
		for (int i = 0; i < 4; i++)
			ASSERT_EQ(r[i], vez::saturate_cast<int>(vez::roundHalfEven(values[p + i])))
			        << values[p + i];
	}
	// These results are written out and not taken from the scalar helper, so an error shared by
	// helper and vector code would still show. 0.5 goes to 0 and 1.5 to 2, each to the even
	// neighbour.
	int32_t r[4];
	const float halves[4] = {0.5f, 1.5f, -2.5f, -0.5f};
	v2::store(v2::round_to_i32(v2::load_f32(halves)), r);
	EXPECT_EQ(std::vector<int>(r, r + 4), (std::vector<int>{0, 2, -2, 0}));
}

TEST(Vez2Test, IntToFloatRoundsToNearestEven)
{
	// Above 2^24 a float cannot hold every int. 16777217 is a tie that goes down to 16777216, and
	// 16777219 one that goes up to 16777220. Near the top floats are 128 apart: 2147483583 goes
	// down to 2147483520, and 2147483584, the exact middle, goes up to 2^31.
	std::vector<int32_t> values = {0,        1,           -1,         INT_MAX,
	                               INT_MIN,  INT_MIN + 1, 16777216,   16777217,
	                               16777219, -16777217,   2147483583, 2147483584};
	std::mt19937 rng(3);
	std::uniform_int_distribution<int32_t> any(INT_MIN, INT_MAX);
	for (int i = 0; i < 20000; i++)
		values.push_back(any(rng));
	while (values.size() % 4)
		values.push_back(7);
	for (size_t p = 0; p < values.size(); p += 4) {
		float r[4];
		v2::store(v2::to_f32(v2::load_i32(&values[p])), r);
		for (int i = 0; i < 4; i++)
			ASSERT_EQ(bits(r[i]), bits((float)values[p + i])) << values[p + i];
	}
}

} // namespace
