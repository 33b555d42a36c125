// Per-lane backend of the vector layer (vez2.h): the build for targets without a vector unit that
// Highway can serve with 16-byte vectors (the 32-bit MIPS camera build among them). Each operation
// is the plain formula applied lane by lane.
#pragma once

#include <algorithm>
#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#include "common_vez/core/saturate.h"

namespace vez::v2 {
// Each backend lives in its own inline namespace, so objects built against the two backends (the
// library and the layer's second test build) never merge each other's inline functions.
inline namespace scalar_backend {

// Models a 16-byte vector as a plain array of lanes. Loads and splats build such a value,
// map_lanes runs a small function over matching lanes of two of them, and store copies the result
// back to memory. Comparisons return byte masks that keep_where and the bit operations can
// consume. Operations that need the concepts accept just the listed lane types, so a wrong vector
// type fails to compile. Vectors travel by value and nothing is shared between calls, so a result
// may be stored over its own source.
inline constexpr size_t kBytes = 16;

template <typename T>
struct Lanes {
	using Lane = T;
	// Held as int so the lane loops count in signed arithmetic: 16 / 1 gives 16 lanes for bytes,
	// 16 / 4 gives 4 for floats.
	static constexpr int kCount = kBytes / sizeof(T);
	// A default-made value holds indeterminate lanes, so a function that builds one must fill
	// every lane before returning it.
	T lane[kCount];
};

using V16u8 = Lanes<uint8_t>;
using V16i8 = Lanes<int8_t>;
using V8u16 = Lanes<uint16_t>;
using V8i16 = Lanes<int16_t>;
using V4i32 = Lanes<int32_t>;
using V4u32 = Lanes<uint32_t>;
using V4f32 = Lanes<float>;

// Limited to 8- and 16-bit lanes because their sums and differences fit in an int before being
// narrowed; 32-bit lanes could overflow there.
template <class V>
concept SaturatingVector = std::same_as<V, V16u8> || std::same_as<V, V8u16> ||
        std::same_as<V, V16i8> || std::same_as<V, V8i16>;
template <class V>
concept UnsignedVector = std::same_as<V, V16u8> || std::same_as<V, V8u16>;
template <class V>
concept IntVector = SaturatingVector<V> || std::same_as<V, V4i32> || std::same_as<V, V4u32>;
template <class V>
concept AnyVector = IntVector<V> || std::same_as<V, V4f32>;

inline const char *backend_name()
{
	return "scalar";
}

// The lane type of the result is whatever f returns, and the loop counts the lanes of the input,
// so f must return a type as wide as T. A bare x + y on bytes would return int, giving a 4-lane
// result written 16 times. One-operand operations pass the same vector twice and ignore y.
template <typename T, typename F>
inline auto map_lanes(Lanes<T> a, Lanes<T> b, F f)
{
	Lanes<decltype(f(a.lane[0], b.lane[0]))> r;
	for (int i = 0; i < Lanes<T>::kCount; i++)
		r.lane[i] = f(a.lane[i], b.lane[i]);
	return r;
}

// memcpy lets p have any alignment; exactly 16 bytes must be readable there.
template <typename T>
inline Lanes<T> load_lanes(const T *p)
{
	Lanes<T> v;
	std::memcpy(v.lane, p, sizeof(v.lane));
	return v;
}

inline V16u8 load_u8(const uint8_t *p)
{
	return load_lanes(p);
}
// Uses the same copy as load_u8, so this build does not notice a misaligned pointer.
inline V16u8 load_aligned_u8(const uint8_t *p)
{
	return load_lanes(p);
}
inline V16i8 load_i8(const int8_t *p)
{
	return load_lanes(p);
}
inline V8u16 load_u16(const uint16_t *p)
{
	return load_lanes(p);
}
inline V8i16 load_i16(const int16_t *p)
{
	return load_lanes(p);
}
inline V4i32 load_i32(const int32_t *p)
{
	return load_lanes(p);
}
inline V4u32 load_u32(const uint32_t *p)
{
	return load_lanes(p);
}
inline V4f32 load_f32(const float *p)
{
	return load_lanes(p);
}

// Writes all 16 bytes, with no partial form for a short tail, and p needs no alignment.
template <typename T>
inline void store(Lanes<T> v, T *p)
{
	std::memcpy(p, v.lane, sizeof(v.lane));
}

template <typename T>
inline Lanes<T> splat_lanes(T x)
{
	Lanes<T> v;
	std::fill(std::begin(v.lane), std::end(v.lane), x);
	return v;
}

inline V16u8 splat_u8(uint8_t x)
{
	return splat_lanes(x);
}
inline V16i8 splat_i8(int8_t x)
{
	return splat_lanes(x);
}
inline V8u16 splat_u16(uint16_t x)
{
	return splat_lanes(x);
}
inline V8i16 splat_i16(int16_t x)
{
	return splat_lanes(x);
}
inline V4i32 splat_i32(int32_t x)
{
	return splat_lanes(x);
}
inline V4u32 splat_u32(uint32_t x)
{
	return splat_lanes(x);
}
inline V4f32 splat_f32(float x)
{
	return splat_lanes(x);
}

// The index is not checked; it must be below V::kCount.
template <AnyVector V>
inline typename V::Lane lane(V v, size_t i)
{
	return v.lane[i];
}

template <IntVector V>
inline bool all_zero(V v)
{
	return std::all_of(std::begin(v.lane), std::end(v.lane), [](auto x) { return x == 0; });
}

// Not the opposite of all_zero: for a vector mixing zero and nonzero lanes both return false.
template <IntVector V>
inline bool all_nonzero(V v)
{
	return std::none_of(std::begin(v.lane), std::end(v.lane), [](auto x) { return x == 0; });
}

// The operands promote to int, so the exact sum reaches the cast: bytes 200 and 100 give 300,
// which is held at 255 instead of wrapping to 44.
template <SaturatingVector V>
inline V adds(V a, V b)
{
	return map_lanes(a, b, [](auto x, auto y) { return saturate_cast<decltype(x)>(x + y); });
}

template <SaturatingVector V>
inline V subs(V a, V b)
{
	return map_lanes(a, b, [](auto x, auto y) { return saturate_cast<decltype(x)>(x - y); });
}

template <SaturatingVector V>
inline V min(V a, V b)
{
	return map_lanes(a, b, [](auto x, auto y) { return std::min(x, y); });
}

template <SaturatingVector V>
inline V max(V a, V b)
{
	return map_lanes(a, b, [](auto x, auto y) { return std::max(x, y); });
}

// Subtracts the smaller from the larger, so 3 and 10 give 7 without going below zero. The stated
// return type brings the int difference back to the lane's width, as map_lanes needs.
template <UnsignedVector V>
inline V absdiff(V a, V b)
{
	return map_lanes(a, b, [](auto x, auto y) -> decltype(x) { return x > y ? x - y : y - x; });
}

// Wraps modulo 256, unlike adds: 200 + 100 gives 44.
inline V16u8 add(V16u8 a, V16u8 b)
{
	return map_lanes(a, b, [](uint8_t x, uint8_t y) -> uint8_t { return (uint8_t)(x + y); });
}

inline V16u8 sub(V16u8 a, V16u8 b)
{
	return map_lanes(a, b, [](uint8_t x, uint8_t y) -> uint8_t { return (uint8_t)(x - y); });
}

inline V16u8 bit_and(V16u8 a, V16u8 b)
{
	return map_lanes(a, b, [](uint8_t x, uint8_t y) -> uint8_t { return x & y; });
}

inline V16u8 bit_or(V16u8 a, V16u8 b)
{
	return map_lanes(a, b, [](uint8_t x, uint8_t y) -> uint8_t { return x | y; });
}

inline V16u8 bit_xor(V16u8 a, V16u8 b)
{
	return map_lanes(a, b, [](uint8_t x, uint8_t y) -> uint8_t { return x ^ y; });
}

// ~x is computed as a negative int, and the uint8_t return type keeps its low byte: 0x0F becomes
// 0xF0.
inline V16u8 bit_not(V16u8 a)
{
	return map_lanes(a, a, [](uint8_t x, uint8_t) -> uint8_t { return ~x; });
}

// A lane that holds becomes 0xFF, all bits set, so the result works as a mask in bit_and as well
// as in keep_where.
template <typename F>
inline V16u8 compare_lanes(V16u8 a, V16u8 b, F holds)
{
	return map_lanes(
	        a, b, [holds](uint8_t x, uint8_t y) -> uint8_t { return holds(x, y) ? 0xFF : 0; });
}

inline V16u8 cmpeq(V16u8 a, V16u8 b)
{
	return compare_lanes(a, b, [](uint8_t x, uint8_t y) { return x == y; });
}

inline V16u8 cmpne(V16u8 a, V16u8 b)
{
	return compare_lanes(a, b, [](uint8_t x, uint8_t y) { return x != y; });
}

inline V16u8 cmpgt(V16u8 a, V16u8 b)
{
	return compare_lanes(a, b, [](uint8_t x, uint8_t y) { return x > y; });
}

inline V16u8 cmpge(V16u8 a, V16u8 b)
{
	return compare_lanes(a, b, [](uint8_t x, uint8_t y) { return x >= y; });
}

inline V16u8 cmplt(V16u8 a, V16u8 b)
{
	return compare_lanes(a, b, [](uint8_t x, uint8_t y) { return x < y; });
}

inline V16u8 cmple(V16u8 a, V16u8 b)
{
	return compare_lanes(a, b, [](uint8_t x, uint8_t y) { return x <= y; });
}

// Any nonzero mask byte keeps the whole value, so a mask of 1 works here, whereas bit_and would
// keep just the lowest bit.
inline V16u8 keep_where(V16u8 mask, V16u8 v)
{
	return map_lanes(mask, v, [](uint8_t m, uint8_t x) -> uint8_t { return m ? x : 0; });
}

inline int count_nonzero(V16u8 v)
{
	return static_cast<int>(std::count_if(std::begin(v.lane), std::end(v.lane),
	                                      [](uint8_t x) { return x != 0; }));
}

inline V16u8 bit_count(V16u8 v)
{
	return map_lanes(v, v, [](uint8_t x, uint8_t) -> uint8_t { return std::popcount(x); });
}

inline V4u32 add_byte_sums(V4u32 acc, V16u8 v)
{
	// i / 8 * 2 sends bytes 0 to 7 to lane 0 and bytes 8 to 15 to lane 2. Lanes 1 and 3 pass
	// through unchanged, so the total is lane 0 plus lane 2.
	for (int i = 0; i < V16u8::kCount; i++)
		acc.lane[i / 8 * 2] += v.lane[i];
	return acc;
}

inline V4u32 add_squares(V4u32 acc, V16u8 v)
{
	// i % 8 / 2 sends bytes 0, 1, 8 and 9 to lane 0, bytes 2, 3, 10 and 11 to lane 1, and so on. A
	// lane grows by at most 4 * 255 * 255 = 260100 per call, so from zero it can take 16512 calls
	// before it could wrap.
	for (int i = 0; i < V16u8::kCount; i++)
		acc.lane[i % 8 / 2] += (uint32_t)v.lane[i] * v.lane[i];
	return acc;
}

inline V16u8 shuffle2(V16u8 a, V16u8 b, V16u8 pattern)
{
	V16u8 r;
	for (int i = 0; i < V16u8::kCount; i++) {
		// Indices 0 to 15 pick from a, 16 to 31 from b, and larger ones give zero: 18 reads b's
		// lane 2, 40 yields 0.
		const unsigned index = pattern.lane[i];
		r.lane[i] = index < 16 ? a.lane[index] : index < 32 ? b.lane[index - 16] : 0;
	}
	return r;
}

template <int kCount>
inline V16u8 shift_pair(V16u8 a, V16u8 b)
{
	// With kCount 3 the result is lanes 3 to 15 of a, then lanes 0 to 2 of b; 0 returns a and 16
	// returns b. At 17 the last lane would read past b.
	static_assert(kCount >= 0 && kCount <= V16u8::kCount, "shift beyond the pair");
	V16u8 r;
	for (int i = 0; i < V16u8::kCount; i++)
		r.lane[i] = i + kCount < V16u8::kCount ? a.lane[i + kCount]
		                                       : b.lane[i + kCount - V16u8::kCount];
	return r;
}

inline V16u8 narrow_sat(V8u16 a, V8u16 b)
{
	V16u8 r;
	for (int i = 0; i < V8u16::kCount; i++) {
		r.lane[i] = saturate_cast<uint8_t>(a.lane[i]);
		r.lane[i + V8u16::kCount] = saturate_cast<uint8_t>(b.lane[i]);
	}
	return r;
}

// first must not exceed 8, or the loop reads beyond the vector. Values are zero-extended.
inline V8u16 widen_half(V16u8 v, int first)
{
	V8u16 r;
	for (int i = 0; i < V8u16::kCount; i++)
		r.lane[i] = v.lane[first + i];
	return r;
}

inline V8u16 widen_lo(V16u8 v)
{
	return widen_half(v, 0);
}

inline V8u16 widen_hi(V16u8 v)
{
	return widen_half(v, V8u16::kCount);
}

inline V8u16 add_pairs(V16u8 v)
{
	V8u16 r;
	for (int i = 0; i < V8u16::kCount; i++)
		r.lane[i] = (uint16_t)(v.lane[2 * i] + v.lane[2 * i + 1]);
	return r;
}

// Bytes of v are unsigned and weights signed. Two products can reach 2 * 255 * 127 = 64770, hence
// the clamp to the signed 16-bit range.
inline V8u16 mul_add_pairs(V16u8 v, V16i8 w)
{
	V8u16 r;
	for (int i = 0; i < V8u16::kCount; i++) {
		const int sum =
		        v.lane[2 * i] * w.lane[2 * i] + v.lane[2 * i + 1] * w.lane[2 * i + 1];
		// The signed sum is kept as its bit pattern in an unsigned lane: -5 is stored as 65531.
		r.lane[i] = (uint16_t)std::clamp(sum, INT16_MIN, INT16_MAX);
	}
	return r;
}

inline V8u16 widen_parity(V16u8 v, int parity)
{
	V8u16 r;
	for (int i = 0; i < V8u16::kCount; i++)
		r.lane[i] = v.lane[2 * i + parity];
	return r;
}

inline V8u16 widen_even(V16u8 v)
{
	return widen_parity(v, 0);
}

inline V8u16 widen_odd(V16u8 v)
{
	return widen_parity(v, 1);
}

// Upper bytes are dropped, not saturated: 0x0134 becomes 0x34. Zipping widen_even and widen_odd of
// a vector gives that vector back.
inline V16u8 zip_low_bytes(V8u16 even, V8u16 odd)
{
	V16u8 r;
	for (int i = 0; i < V8u16::kCount; i++) {
		r.lane[2 * i] = (uint8_t)even.lane[i];
		r.lane[2 * i + 1] = (uint8_t)odd.lane[i];
	}
	return r;
}

inline V8u16 mul_lo(V8u16 a, V8u16 b)
{
	// Without the cast both operands would promote to int, and 65535 * 65535 overflows it, which
	// is undefined.
	return map_lanes(a, b, [](uint16_t x, uint16_t y) -> uint16_t { return (uint32_t)x * y; });
}

// The product is formed in 64 bits: GCC 12's loop vectoriser turns the 32-bit form of this loop
// into a wrong multiply-high on 32-bit MIPS at -O2 (lanes came back shifted by one).
inline V8u16 mul_hi(V8u16 a, V8u16 b)
{
	// Together with mul_lo this gives the full product: 300 * 300 = 90000 splits into 1 here and
	// 24464 there.
	return map_lanes(
	        a, b, [](uint16_t x, uint16_t y) -> uint16_t { return (uint64_t(x) * y) >> 16; });
}

inline V4i32 widen_half(V8u16 v, int first)
{
	V4i32 r;
	for (int i = 0; i < V4i32::kCount; i++)
		r.lane[i] = v.lane[first + i];
	return r;
}

inline V4i32 widen_lo(V8u16 v)
{
	return widen_half(v, 0);
}

inline V4i32 widen_hi(V8u16 v)
{
	return widen_half(v, V4i32::kCount);
}

// The result lanes are signed, unlike the 16-bit overload's: 40000 is held at 32767.
inline V8i16 narrow_sat(V4i32 a, V4i32 b)
{
	V8i16 r;
	for (int i = 0; i < V4i32::kCount; i++) {
		r.lane[i] = saturate_cast<int16_t>(a.lane[i]);
		r.lane[i + V4i32::kCount] = saturate_cast<int16_t>(b.lane[i]);
	}
	return r;
}

// 32-bit lanes wrap: the arithmetic is done on the unsigned bits, where overflow is defined.
inline V4i32 add(V4i32 a, V4i32 b)
{
	return map_lanes(a, b,
	                 [](int32_t x, int32_t y) { return (int32_t)((uint32_t)x + (uint32_t)y); });
}

inline V4i32 sub(V4i32 a, V4i32 b)
{
	return map_lanes(a, b,
	                 [](int32_t x, int32_t y) { return (int32_t)((uint32_t)x - (uint32_t)y); });
}

// The low 32 bits of a product are the same for signed and unsigned operands, so the unsigned
// multiply keeps the right sign.
inline V4i32 mul_lo(V4i32 a, V4i32 b)
{
	return map_lanes(a, b,
	                 [](int32_t x, int32_t y) { return (int32_t)((uint32_t)x * (uint32_t)y); });
}

template <int kBits>
inline V8u16 shift_right(V8u16 v)
{
	return map_lanes(v, v, [](uint16_t x, uint16_t) -> uint16_t { return x >> kBits; });
}

inline V4f32 add(V4f32 a, V4f32 b)
{
	return map_lanes(a, b, [](float x, float y) { return x + y; });
}

inline V4f32 sub(V4f32 a, V4f32 b)
{
	return map_lanes(a, b, [](float x, float y) { return x - y; });
}

inline V4f32 mul(V4f32 a, V4f32 b)
{
	return map_lanes(a, b, [](float x, float y) { return x * y; });
}

// The int returned by the lambda is what makes the result a V4i32.
inline V4i32 round_to_i32(V4f32 v)
{
	return map_lanes(v, v, [](float x, float) { return saturate_cast<int>(roundHalfEven(x)); });
}

// Magnitudes above 2^24 may be rounded, since a float has a 24-bit significand.
inline V4f32 to_f32(V4i32 v)
{
	return map_lanes(v, v, [](int32_t x, int32_t) { return (float)x; });
}

} // namespace scalar_backend
} // namespace vez::v2
