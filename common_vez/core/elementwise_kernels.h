// Row kernels of the 8-bit element-wise operations: each operation is one small type with its
// vector form (vec) and its per-element form (one), and the row drivers below run either form over
// a row. The block path runs the stages its operation family is given, largest first, each while a
// whole block remains, then the per-element tail; the per-element path runs the formula alone. Both
// give the same bytes, so the switch changes only the speed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "common_vez/core/vez2.h"

namespace vez::elementwise {

using v2::V16u8;

struct Add {
	static V16u8 vec(V16u8 a, V16u8 b) { return v2::adds(a, b); }
	static uint8_t one(int a, int b) { return (uint8_t)std::min(a + b, 255); }
};
struct Sub {
	static V16u8 vec(V16u8 a, V16u8 b) { return v2::subs(a, b); }
	static uint8_t one(int a, int b) { return (uint8_t)std::max(a - b, 0); }
};
// b - a: the scalar-minus-image form, with the scalar as the second operand.
struct SubReversed {
	static V16u8 vec(V16u8 a, V16u8 b) { return v2::subs(b, a); }
	static uint8_t one(int a, int b) { return (uint8_t)std::max(b - a, 0); }
};
struct Max {
	static V16u8 vec(V16u8 a, V16u8 b) { return v2::max(a, b); }
	static uint8_t one(int a, int b) { return (uint8_t)std::max(a, b); }
};
struct Min {
	static V16u8 vec(V16u8 a, V16u8 b) { return v2::min(a, b); }
	static uint8_t one(int a, int b) { return (uint8_t)std::min(a, b); }
};
struct AbsDiff {
	static V16u8 vec(V16u8 a, V16u8 b) { return v2::absdiff(a, b); }
	static uint8_t one(int a, int b) { return (uint8_t)std::abs(a - b); }
};
struct And {
	static V16u8 vec(V16u8 a, V16u8 b) { return v2::bit_and(a, b); }
	static uint8_t one(int a, int b) { return (uint8_t)(a & b); }
};
struct Or {
	static V16u8 vec(V16u8 a, V16u8 b) { return v2::bit_or(a, b); }
	static uint8_t one(int a, int b) { return (uint8_t)(a | b); }
};
struct Xor {
	static V16u8 vec(V16u8 a, V16u8 b) { return v2::bit_xor(a, b); }
	static uint8_t one(int a, int b) { return (uint8_t)(a ^ b); }
};
struct Not {
	static V16u8 vec(V16u8 a, V16u8) { return v2::bit_not(a); }
	static uint8_t one(int a, int) { return (uint8_t)~a; }
};
struct CmpEq {
	static V16u8 vec(V16u8 a, V16u8 b) { return v2::cmpeq(a, b); }
	static uint8_t one(int a, int b) { return a == b ? 255 : 0; }
};
struct CmpGt {
	static V16u8 vec(V16u8 a, V16u8 b) { return v2::cmpgt(a, b); }
	static uint8_t one(int a, int b) { return a > b ? 255 : 0; }
};
struct CmpGe {
	static V16u8 vec(V16u8 a, V16u8 b) { return v2::cmpge(a, b); }
	static uint8_t one(int a, int b) { return a >= b ? 255 : 0; }
};
struct CmpLt {
	static V16u8 vec(V16u8 a, V16u8 b) { return v2::cmplt(a, b); }
	static uint8_t one(int a, int b) { return a < b ? 255 : 0; }
};
struct CmpLe {
	static V16u8 vec(V16u8 a, V16u8 b) { return v2::cmple(a, b); }
	static uint8_t one(int a, int b) { return a <= b ? 255 : 0; }
};
struct CmpNe {
	static V16u8 vec(V16u8 a, V16u8 b) { return v2::cmpne(a, b); }
	static uint8_t one(int a, int b) { return a != b ? 255 : 0; }
};

// Block sizes in bytes of each operation family, largest first, down to one vector; each is a whole
// number of vectors.
template <size_t... Bytes>
struct Stages {
	static_assert(((Bytes % v2::kBytes == 0) && ...), "a stage is a whole number of vectors");
};
using MaskedStages = Stages<128, 64, 32, v2::kBytes>;
using TwoSourceStages = Stages<256, 128, 64, v2::kBytes>;
using ScalarStages = Stages<480, 256, 128, 64, v2::kBytes>;
using NotStages = Stages<512, 256, 128, 64, v2::kBytes>;

// Runs block(j) for each vector of every stage's blocks and one(j) for each element of the tail.
template <size_t... Bytes, typename Block, typename One>
inline void forRow(Stages<Bytes...>, ptrdiff_t n, Block block, One one)
{
	ptrdiff_t j = 0;
	// Inlined always: called apart, the stage would hold j and the block's pointers in memory
	// that every byte store may alias, and reload them for each vector.
	auto stage = [&](ptrdiff_t bytes) __attribute__((always_inline))
	{
		for (; n - j >= bytes; j += bytes)
			for (ptrdiff_t k = 0; k < bytes; k += (ptrdiff_t)v2::kBytes)
				block(j + k);
	};
	(stage((ptrdiff_t)Bytes), ...);
	for (; j < n; j++)
		one(j);
}

// The second operand of a row: another image's row, or one scalar value for every element.
struct RowOperand {
	const uint8_t *b;
	V16u8 vec(ptrdiff_t j) const { return v2::load_u8(b + j); }
	int one(ptrdiff_t j) const { return b[j]; }
};
struct ScalarOperand {
	explicit ScalarOperand(uint8_t value) : s(value), vs(v2::splat_u8(value)) {}
	uint8_t s;
	V16u8 vs;
	V16u8 vec(ptrdiff_t) const { return vs; }
	int one(ptrdiff_t) const { return s; }
};

// d = Op(a, second) over n bytes; with a mask m (else null), elements whose mask byte is 0 become
// 0.
template <typename Op, typename Staging, typename Second>
inline void runRow(const uint8_t *a, Second second, const uint8_t *m, uint8_t *d, ptrdiff_t n,
                   bool simd)
{
	// The row lambdas hold copies of the pointers: held by reference, the pointers would sit in
	// memory that the byte stores may alias.
	auto one = [=](ptrdiff_t j) {
		const uint8_t v = Op::one(a[j], second.one(j));
		d[j] = !m || m[j] ? v : 0;
	};
	if (!simd) {
		for (ptrdiff_t j = 0; j < n; j++)
			one(j);
	} else if (m) {
		forRow(
		        Staging(), n,
		        [=](ptrdiff_t j) {
			        const V16u8 v = Op::vec(v2::load_u8(a + j), second.vec(j));
			        v2::store(v2::keep_where(v2::load_u8(m + j), v), d + j);
		        },
		        one);
	} else {
		forRow(
		        Staging(), n,
		        [=](ptrdiff_t j) {
			        v2::store(Op::vec(v2::load_u8(a + j), second.vec(j)), d + j);
		        },
		        one);
	}
}

// |a - b| of 16-bit rows saturated into an 8-bit row.
inline void absDiff16Row(const uint16_t *a, const uint16_t *b, uint8_t *d, ptrdiff_t n, bool simd)
{
	auto one = [=](ptrdiff_t j) { d[j] = (uint8_t)std::min(std::abs(a[j] - b[j]), 255); };
	if (!simd) {
		for (ptrdiff_t j = 0; j < n; j++)
			one(j);
		return;
	}
	constexpr ptrdiff_t kWords = (ptrdiff_t)(v2::kBytes / sizeof(uint16_t));
	forRow(
	        MaskedStages(), n,
	        [=](ptrdiff_t j) {
		        const v2::V8u16 lo = v2::absdiff(v2::load_u16(a + j), v2::load_u16(b + j));
		        const v2::V8u16 hi = v2::absdiff(v2::load_u16(a + j + kWords),
		                                         v2::load_u16(b + j + kWords));
		        v2::store(v2::narrow_sat(lo, hi), d + j);
	        },
	        one);
}

} // namespace vez::elementwise
