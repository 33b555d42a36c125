// Per-lane backend of the vector layer (vez2.h): the build for targets without a vector unit that
// Highway can serve with 16-byte vectors (the 32-bit MIPS camera build among them). Each operation
// is the plain formula applied lane by lane.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <limits>

namespace vez::v2 {

template <typename T, int N>
struct Lanes {
	T lane[N];
};

using V16u8 = Lanes<uint8_t, 16>;
using V8u16 = Lanes<uint16_t, 8>;
using V4f32 = Lanes<float, 4>;

template <class V>
concept IntVector = std::same_as<V, V16u8> || std::same_as<V, V8u16>;

inline const char *backend_name()
{
	return "scalar";
}

template <typename T, int N, typename F>
inline Lanes<T, N> map_lanes(Lanes<T, N> a, Lanes<T, N> b, F f)
{
	Lanes<T, N> r;
	for (int i = 0; i < N; i++)
		r.lane[i] = f(a.lane[i], b.lane[i]);
	return r;
}

template <typename V, typename T>
inline V load_lanes(const T *p)
{
	V v;
	std::memcpy(v.lane, p, sizeof(v.lane));
	return v;
}

template <typename V, typename T>
inline V splat_lanes(T x)
{
	V v;
	std::fill(std::begin(v.lane), std::end(v.lane), x);
	return v;
}

inline V16u8 load_u8(const uint8_t *p)
{
	return load_lanes<V16u8>(p);
}

inline V8u16 load_u16(const uint16_t *p)
{
	return load_lanes<V8u16>(p);
}

inline V4f32 load_f32(const float *p)
{
	return load_lanes<V4f32>(p);
}

template <typename T, int N>
inline void store(Lanes<T, N> v, T *p)
{
	std::memcpy(p, v.lane, sizeof(v.lane));
}

inline V16u8 splat_u8(uint8_t x)
{
	return splat_lanes<V16u8>(x);
}

inline V8u16 splat_u16(uint16_t x)
{
	return splat_lanes<V8u16>(x);
}

inline V4f32 splat_f32(float x)
{
	return splat_lanes<V4f32>(x);
}

template <typename T>
inline T saturate_lane(int x)
{
	return static_cast<T>(std::clamp<int>(x, 0, std::numeric_limits<T>::max()));
}

template <IntVector V>
inline V adds(V a, V b)
{
	return map_lanes(a, b, [](auto x, auto y) { return saturate_lane<decltype(x)>(x + y); });
}

template <IntVector V>
inline V subs(V a, V b)
{
	return map_lanes(a, b, [](auto x, auto y) { return saturate_lane<decltype(x)>(x - y); });
}

template <IntVector V>
inline V min(V a, V b)
{
	return map_lanes(a, b, [](auto x, auto y) { return std::min(x, y); });
}

template <IntVector V>
inline V max(V a, V b)
{
	return map_lanes(a, b, [](auto x, auto y) { return std::max(x, y); });
}

template <IntVector V>
inline V absdiff(V a, V b)
{
	return map_lanes(a, b, [](auto x, auto y) -> decltype(x) { return x > y ? x - y : y - x; });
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

inline V16u8 bit_not(V16u8 a)
{
	return map_lanes(a, a, [](uint8_t x, uint8_t) -> uint8_t { return ~x; });
}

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

inline V16u8 keep_where(V16u8 mask, V16u8 v)
{
	return map_lanes(mask, v, [](uint8_t m, uint8_t x) -> uint8_t { return m ? x : 0; });
}

inline int count_nonzero(V16u8 v)
{
	return static_cast<int>(std::count_if(std::begin(v.lane), std::end(v.lane),
	                                      [](uint8_t x) { return x != 0; }));
}

inline V16u8 shuffle2(V16u8 a, V16u8 b, V16u8 pattern)
{
	V16u8 r;
	for (int i = 0; i < 16; i++) {
		const unsigned index = pattern.lane[i];
		r.lane[i] = index < 16 ? a.lane[index] : index < 32 ? b.lane[index - 16] : 0;
	}
	return r;
}

inline V16u8 narrow_sat(V8u16 a, V8u16 b)
{
	V16u8 r;
	for (int i = 0; i < 8; i++) {
		r.lane[i] = saturate_lane<uint8_t>(a.lane[i]);
		r.lane[i + 8] = saturate_lane<uint8_t>(b.lane[i]);
	}
	return r;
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

} // namespace vez::v2
