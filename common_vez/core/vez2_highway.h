// Highway backend of the vector layer (vez2.h). Built with static dispatch: the kernel libraries
// compile for one fixed target (-march=x86-64-v2 gives Highway's SSSE3 target: its SSE4 target also
// wants AES and CLMUL), which reaches only the code that links the internal vez_simd target, never
// a program using the library.
#pragma once

#include <climits>
#include <concepts>
#include <cstddef>
#include <cstdint>

#include <hwy/highway.h>
#include <smmintrin.h>

// Debian's Highway falls back to a one-lane target without 16-byte vectors; such a build must take
// the project's scalar backend instead of silently running a non-vector target.
static_assert(HWY_STATIC_TARGET != HWY_SCALAR && HWY_STATIC_TARGET != HWY_EMU128,
              "Highway's static target is not a vector target: build with -march=x86-64-v2 "
              "or configure ZERCAM_SIMD_BACKEND=scalar");

namespace vez::v2 {
// Each backend lives in its own inline namespace, so objects built against the two backends (the
// library and the layer's second test build) never merge each other's inline functions.
inline namespace highway_backend {

namespace hn = hwy::HWY_NAMESPACE;

using D16u8 = hn::Full128<uint8_t>;
using D16i8 = hn::Full128<int8_t>;
using D8u16 = hn::Full128<uint16_t>;
using D8i16 = hn::Full128<int16_t>;
using D4i32 = hn::Full128<int32_t>;
using D4u32 = hn::Full128<uint32_t>;
using D4f32 = hn::Full128<float>;

using V16u8 = hn::Vec<D16u8>;
using V16i8 = hn::Vec<D16i8>;
using V8u16 = hn::Vec<D8u16>;
using V8i16 = hn::Vec<D8i16>;
using V4i32 = hn::Vec<D4i32>;
using V4u32 = hn::Vec<D4u32>;
using V4f32 = hn::Vec<D4f32>;

inline constexpr size_t kBytes = 16;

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
	return hwy::TargetName(HWY_STATIC_TARGET);
}

template <typename T>
inline hn::Vec<hn::Full128<T>> load_lanes(const T *p)
{
	return hn::LoadU(hn::Full128<T>(), p);
}

inline V16u8 load_u8(const uint8_t *p)
{
	return load_lanes(p);
}
inline V16u8 load_aligned_u8(const uint8_t *p)
{
	return hn::Load(D16u8(), p);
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

template <AnyVector V>
inline void store(V v, hn::TFromV<V> *p)
{
	hn::StoreU(v, hn::DFromV<V>(), p);
}

inline V16u8 splat_u8(uint8_t x)
{
	return hn::Set(D16u8(), x);
}
inline V16i8 splat_i8(int8_t x)
{
	return hn::Set(D16i8(), x);
}
inline V8u16 splat_u16(uint16_t x)
{
	return hn::Set(D8u16(), x);
}
inline V8i16 splat_i16(int16_t x)
{
	return hn::Set(D8i16(), x);
}
inline V4i32 splat_i32(int32_t x)
{
	return hn::Set(D4i32(), x);
}
inline V4u32 splat_u32(uint32_t x)
{
	return hn::Set(D4u32(), x);
}
inline V4f32 splat_f32(float x)
{
	return hn::Set(D4f32(), x);
}

template <AnyVector V>
inline hn::TFromV<V> lane(V v, size_t i)
{
	return hn::ExtractLane(v, i);
}

template <IntVector V>
inline bool all_zero(V v)
{
	const hn::DFromV<V> d;
	return hn::AllTrue(d, v == hn::Zero(d));
}

template <IntVector V>
inline bool all_nonzero(V v)
{
	const hn::DFromV<V> d;
	return hn::AllFalse(d, v == hn::Zero(d));
}

template <SaturatingVector V>
inline V adds(V a, V b)
{
	return hn::SaturatedAdd(a, b);
}

template <SaturatingVector V>
inline V subs(V a, V b)
{
	return hn::SaturatedSub(a, b);
}

template <SaturatingVector V>
inline V min(V a, V b)
{
	return hn::Min(a, b);
}

template <SaturatingVector V>
inline V max(V a, V b)
{
	return hn::Max(a, b);
}

// a and b each feed two instructions that overwrite their first operand (the static target has no
// three-operand forms), so one of them must be copied first. Left alone, GCC loads it from memory
// a second time instead of copying the register: a third load per vector, which slows absdiff of
// cache-resident planes. The empty statement (no instruction) makes both values register results
// that cannot be reloaded.
template <UnsignedVector V>
inline V absdiff(V a, V b)
{
	asm("" : "+x"(a.raw), "+x"(b.raw));
	return hn::Sub(hn::Max(a, b), hn::Min(a, b));
}

inline V16u8 add(V16u8 a, V16u8 b)
{
	return hn::Add(a, b);
}

inline V16u8 sub(V16u8 a, V16u8 b)
{
	return hn::Sub(a, b);
}

inline V16u8 bit_and(V16u8 a, V16u8 b)
{
	return hn::And(a, b);
}

inline V16u8 bit_or(V16u8 a, V16u8 b)
{
	return hn::Or(a, b);
}

inline V16u8 bit_xor(V16u8 a, V16u8 b)
{
	return hn::Xor(a, b);
}

inline V16u8 bit_not(V16u8 a)
{
	return hn::Not(a);
}

inline V16u8 cmpeq(V16u8 a, V16u8 b)
{
	return hn::VecFromMask(D16u8(), a == b);
}

inline V16u8 cmpne(V16u8 a, V16u8 b)
{
	return hn::Not(cmpeq(a, b));
}

inline V16u8 cmpgt(V16u8 a, V16u8 b)
{
	return hn::VecFromMask(D16u8(), a > b);
}

inline V16u8 cmplt(V16u8 a, V16u8 b)
{
	return cmpgt(b, a);
}

inline V16u8 cmpge(V16u8 a, V16u8 b)
{
	return cmpeq(hn::Max(a, b), a);
}

inline V16u8 cmple(V16u8 a, V16u8 b)
{
	return cmpeq(hn::Min(a, b), a);
}

inline V16u8 keep_where(V16u8 mask, V16u8 v)
{
	return hn::IfThenElseZero(mask != hn::Zero(D16u8()), v);
}

inline int count_nonzero(V16u8 v)
{
	return static_cast<int>(hn::CountTrue(D16u8(), v != hn::Zero(D16u8())));
}

// Set bits of each nibble from a 16-entry table, the two nibbles of a byte added.
inline V16u8 bit_count(V16u8 v)
{
	static constexpr uint8_t kNibbleBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
	const V16u8 table = load_u8(kNibbleBits);
	const V16u8 nibble = splat_u8(15);
	const V16u8 high = hn::BitCast(D16u8(), hn::ShiftRight<4>(hn::BitCast(D8u16(), v)));
	return hn::Add(hn::TableLookupBytes(table, hn::And(v, nibble)),
	               hn::TableLookupBytes(table, hn::And(high, nibble)));
}

// Each 64-bit half's sum is below 2^32, so its upper 32 bits are 0.
inline V4u32 add_byte_sums(V4u32 acc, V16u8 v)
{
	return hn::Add(acc, hn::BitCast(D4u32(), hn::SumsOf8(v)));
}

// The widened bytes are non-negative 16-bit lanes, whose pairwise products add up exactly in the
// signed 32-bit lanes of the widening multiply-add.
inline V4u32 add_squares(V4u32 acc, V16u8 v)
{
	const D4i32 d;
	const V8i16 lo = hn::BitCast(D8i16(), hn::PromoteTo(D8u16(), hn::LowerHalf(v)));
	const V8i16 hi =
	        hn::BitCast(D8i16(), hn::PromoteTo(D8u16(), hn::UpperHalf(hn::Half<D16u8>(), v)));
	V4i32 unused = hn::Zero(d);
	const V4i32 squares = hn::ReorderWidenMulAccumulate(
	        d, lo, lo, hn::ReorderWidenMulAccumulate(d, hi, hi, hn::Zero(d), unused), unused);
	return hn::Add(acc, hn::BitCast(D4u32(), squares));
}

// SSSE3's byte lookup zeroes a lane whose index has bit 7 set and reads byte (index & 15)
// otherwise. A saturating add of 0x70 keeps 0..15 below 0x80 with their low bits and lifts every
// larger index to 0x80 or above, so each source sees only its own indices; b's are first moved
// down by 16, which wraps 0..15 to 240 and above. Three instructions prepare both lookups where a
// compare-and-mask for each took seven.
inline V16u8 shuffle2(V16u8 a, V16u8 b, V16u8 pattern)
{
	const V16u8 lift = splat_u8(0x70);
	const V16u8 from_a = hn::SaturatedAdd(pattern, lift);
	const V16u8 from_b = hn::SaturatedAdd(hn::Sub(pattern, splat_u8(16)), lift);
	return hn::Or(V16u8{_mm_shuffle_epi8(a.raw, from_a.raw)},
	              V16u8{_mm_shuffle_epi8(b.raw, from_b.raw)});
}

// One byte-align instruction on the static target (SSSE3's palignr).
template <int kCount>
inline V16u8 shift_pair(V16u8 a, V16u8 b)
{
	static_assert(kCount >= 0 && kCount <= static_cast<int>(kBytes), "shift beyond the pair");
	return hn::CombineShiftRightBytes<kCount>(D16u8(), b, a);
}

// The static target has no unsigned 16-bit minimum, so min(x, 255) is x less its saturated excess
// over 255 (two instructions where Highway emulates Min in six); every lane then lies in 0..255,
// which SSE2's signed pack of both vectors keeps as it is.
inline V16u8 narrow_sat(V8u16 a, V8u16 b)
{
	const V8u16 top = splat_u16(255);
	const V8u16 low = hn::Sub(a, hn::SaturatedSub(a, top));
	const V8u16 high = hn::Sub(b, hn::SaturatedSub(b, top));
	return V16u8{_mm_packus_epi16(low.raw, high.raw)};
}

inline V8u16 widen_lo(V16u8 v)
{
	return hn::PromoteTo(D8u16(), hn::LowerHalf(v));
}

inline V8u16 widen_hi(V16u8 v)
{
	return hn::PromoteTo(D8u16(), hn::UpperHalf(hn::Half<D16u8>(), v));
}

// SSSE3's pairwise byte multiply-add with weights of 1: one instruction in place of a mask, a
// shift and an addition; a pair's sum (at most 510) never reaches its saturation.
inline V8u16 add_pairs(V16u8 v)
{
	return V8u16{_mm_maddubs_epi16(v.raw, splat_i8(1).raw)};
}

// Highway has no pairwise byte multiply-add; SSSE3's (below the static target) is exactly the
// layer's formula, its saturated sum read back as the same 16 bits.
inline V8u16 mul_add_pairs(V16u8 v, V16i8 w)
{
	return V8u16{_mm_maddubs_epi16(v.raw, w.raw)};
}

inline V8u16 widen_even(V16u8 v)
{
	return hn::And(hn::BitCast(D8u16(), v), splat_u16(0xFF));
}

inline V8u16 widen_odd(V16u8 v)
{
	return hn::ShiftRight<8>(hn::BitCast(D8u16(), v));
}

// The host is little-endian: byte 2i is the low byte of even's word i, and the shifted odd word i
// brings its low byte to byte 2i + 1. SSE4.1's byte blend (x86-64-v2 has it, Highway's SSSE3
// target does not use it) takes the odd bytes in one instruction where a mask and an or take two.
inline V16u8 zip_low_bytes(V8u16 even, V8u16 odd)
{
	const V16u8 odd_bytes = hn::BitCast(D16u8(), splat_u16(0xFF00));
	const V16u8 shifted = hn::BitCast(D16u8(), hn::ShiftLeft<8>(odd));
	return V16u8{_mm_blendv_epi8(hn::BitCast(D16u8(), even).raw, shifted.raw, odd_bytes.raw)};
}

inline V8u16 mul_lo(V8u16 a, V8u16 b)
{
	return hn::Mul(a, b);
}

inline V8u16 mul_hi(V8u16 a, V8u16 b)
{
	return hn::MulHigh(a, b);
}

inline V4i32 widen_lo(V8u16 v)
{
	return hn::PromoteTo(D4i32(), hn::LowerHalf(v));
}

inline V4i32 widen_hi(V8u16 v)
{
	return hn::PromoteTo(D4i32(), hn::UpperHalf(hn::Half<D8u16>(), v));
}

inline V8i16 narrow_sat(V4i32 a, V4i32 b)
{
	const hn::Rebind<int16_t, D4i32> half;
	return hn::Combine(D8i16(), hn::DemoteTo(half, b), hn::DemoteTo(half, a));
}

// The native 32-bit lane operations wrap, as the two's complement formulas do.
inline V4i32 add(V4i32 a, V4i32 b)
{
	return hn::Add(a, b);
}

inline V4i32 sub(V4i32 a, V4i32 b)
{
	return hn::Sub(a, b);
}

inline V4i32 mul_lo(V4i32 a, V4i32 b)
{
	return hn::Mul(a, b);
}

template <int kBits>
inline V8u16 shift_right(V8u16 v)
{
	return hn::ShiftRight<kBits>(v);
}

inline V4f32 add(V4f32 a, V4f32 b)
{
	return hn::Add(a, b);
}

inline V4f32 sub(V4f32 a, V4f32 b)
{
	return hn::Sub(a, b);
}

inline V4f32 mul(V4f32 a, V4f32 b)
{
	return hn::Mul(a, b);
}

// The native conversion rounds halves to even but gives INT_MIN for NaN and for every value out
// of range; the per-element helper clamps those and sends NaN to 0, so the lanes are fixed up to
// match it.
inline V4i32 round_to_i32(V4f32 v)
{
	const D4i32 di;
	const V4i32 nearest = hn::NearestInt(v);
	const auto too_big = hn::RebindMask(di, v >= splat_f32(2147483648.0f));
	const auto not_nan = hn::RebindMask(di, v == v);
	return hn::IfThenElseZero(not_nan, hn::IfThenElse(too_big, splat_i32(INT_MAX), nearest));
}

inline V4f32 to_f32(V4i32 v)
{
	return hn::ConvertTo(D4f32(), v);
}

} // namespace highway_backend
} // namespace vez::v2
