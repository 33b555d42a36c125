// Highway backend of the vector layer (vez2.h). Built with static dispatch: the library and every
// user of the layer compile for one fixed target (-march=x86-64-v2 gives Highway's SSSE3 target).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

#include <hwy/highway.h>

// Debian's Highway falls back to a one-lane target without 16-byte vectors; such a build must take
// the project's scalar backend instead of silently running a non-vector target.
static_assert(HWY_STATIC_TARGET != HWY_SCALAR && HWY_STATIC_TARGET != HWY_EMU128,
              "Highway's static target is not a vector target: build with -march=x86-64-v2 "
              "or configure ZERCAM_SIMD_BACKEND=scalar");

namespace vez::v2 {

namespace hn = hwy::HWY_NAMESPACE;

using D16u8 = hn::Full128<uint8_t>;
using D8u16 = hn::Full128<uint16_t>;
using D8i16 = hn::Full128<int16_t>;
using D4f32 = hn::Full128<float>;

using V16u8 = hn::Vec<D16u8>;
using V8u16 = hn::Vec<D8u16>;
using V4f32 = hn::Vec<D4f32>;

template <class V>
concept IntVector = std::same_as<V, V16u8> || std::same_as<V, V8u16>;

inline const char *backend_name()
{
	return hwy::TargetName(HWY_STATIC_TARGET);
}

inline V16u8 load_u8(const uint8_t *p)
{
	return hn::LoadU(D16u8(), p);
}

inline V8u16 load_u16(const uint16_t *p)
{
	return hn::LoadU(D8u16(), p);
}

inline V4f32 load_f32(const float *p)
{
	return hn::LoadU(D4f32(), p);
}

inline void store(V16u8 v, uint8_t *p)
{
	hn::StoreU(v, D16u8(), p);
}

inline void store(V8u16 v, uint16_t *p)
{
	hn::StoreU(v, D8u16(), p);
}

inline void store(V4f32 v, float *p)
{
	hn::StoreU(v, D4f32(), p);
}

inline V16u8 splat_u8(uint8_t x)
{
	return hn::Set(D16u8(), x);
}

inline V8u16 splat_u16(uint16_t x)
{
	return hn::Set(D8u16(), x);
}

inline V4f32 splat_f32(float x)
{
	return hn::Set(D4f32(), x);
}

template <IntVector V>
inline V adds(V a, V b)
{
	return hn::SaturatedAdd(a, b);
}

template <IntVector V>
inline V subs(V a, V b)
{
	return hn::SaturatedSub(a, b);
}

template <IntVector V>
inline V min(V a, V b)
{
	return hn::Min(a, b);
}

template <IntVector V>
inline V max(V a, V b)
{
	return hn::Max(a, b);
}

template <IntVector V>
inline V absdiff(V a, V b)
{
	return hn::Sub(hn::Max(a, b), hn::Min(a, b));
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

// Byte lookups zero every lane whose index has bit 7 set, so each source sees only the indices
// that fall into its own 16 bytes; indices 32 and above reach neither source and give 0.
inline V16u8 shuffle2(V16u8 a, V16u8 b, V16u8 pattern)
{
	const V16u8 outside = splat_u8(0x80);
	const V16u8 fifteen = splat_u8(15);
	const V16u8 index_b = hn::Sub(pattern, splat_u8(16));
	const V16u8 from_a = hn::Or(pattern, hn::And(cmpgt(pattern, fifteen), outside));
	const V16u8 from_b = hn::Or(index_b, hn::And(cmpgt(index_b, fifteen), outside));
	return hn::Or(hn::TableLookupBytesOr0(a, from_a), hn::TableLookupBytesOr0(b, from_b));
}

inline V16u8 narrow_sat(V8u16 a, V8u16 b)
{
	const hn::Rebind<uint8_t, D8i16> half;
	const V8u16 top = splat_u16(255);
	const auto low = hn::DemoteTo(half, hn::BitCast(D8i16(), hn::Min(a, top)));
	const auto high = hn::DemoteTo(half, hn::BitCast(D8i16(), hn::Min(b, top)));
	return hn::Combine(D16u8(), high, low);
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

} // namespace vez::v2
