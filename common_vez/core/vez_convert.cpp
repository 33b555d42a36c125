// The conversion row kernels and their tables: plain conversion, conversion of value x scale +
// shift, its absolute value into 8U, and the same-depth row copies. Plain per-value code: a value
// is rounded and saturated by the library's one helper (saturate.h), so NaN and values beyond the
// int range are defined everywhere.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "common_vez/core/convert_kernels.h"
#include "common_vez/core/saturate.h"
#include "vez/simd_switch.hpp"

namespace vez {

namespace {

using u8 = uchar;
using s8 = schar;
using u16 = ushort;
using s16 = short;
using s32 = int;
using f32 = float;
using f64 = double;

// Rows of three kernels print these while useSimdKernels is set; their results do not change.
constexpr char kVeztNotice[] = "add vez instruction in vezt_";
constexpr char kScaleNotice[] = "add vez instruction in veztScale_";

// A computed value stored into an element: integers rounded half to even and saturated, floats
// to the nearest single, doubles as they are.
template <typename D>
inline D storeRounded(double v)
{
	if constexpr (std::is_same_v<D, double>)
		return v;
	else if constexpr (std::is_same_v<D, float>)
		return (float)v;
	else
		return saturate_cast<D>(roundHalfEven(v));
}

// The same for a single-precision value. Widened to double, a float is never the one value the
// rounding rule treats apart (the double just below one half), so halves to even is the FPU's
// own rounding here, behind the same guard; the rule's split into parts costs a library call per
// value.
template <typename D>
inline D storeRounded(float v)
{
	if constexpr (std::is_floating_point_v<D>)
		return (D)v;
	else
		return saturate_cast<D>(
		        guardedToInt(v, [](double x) { return (int)std::nearbyint(x); }));
}

// Runs d[x] = f(s[x]) over every row, steps rounded down to whole elements. The values of a row go
// four at a time (independent loads and stores) and then one by one; a notice row prints its line
// first and goes one by one.
template <typename S, typename D, const char *Notice, typename F>
inline void forEachRow(const uchar *src, size_t sstep, uchar *dst, size_t dstep, const Size &size,
                       F f)
{
	sstep /= sizeof(S);
	dstep /= sizeof(D);
	const S *s = reinterpret_cast<const S *>(src);
	D *d = reinterpret_cast<D *>(dst);
	for (int y = 0; y < size.height; y++, s += sstep, d += dstep) {
		int x = 0;
		if constexpr (Notice != nullptr) {
			if (useSimdKernels)
				std::puts(Notice);
		} else {
			for (; x <= size.width - 4; x += 4) {
				const D t0 = f(s[x]), t1 = f(s[x + 1]);
				const D t2 = f(s[x + 2]), t3 = f(s[x + 3]);
				d[x] = t0;
				d[x + 1] = t1;
				d[x + 2] = t2;
				d[x + 3] = t3;
			}
		}
		for (; x < size.width; x++)
			d[x] = f(s[x]);
	}
}

template <typename S, typename D>
inline D convertValue(S s)
{
	if constexpr (std::is_floating_point_v<D>)
		return (D)s;
	else if constexpr (std::is_floating_point_v<S>)
		return storeRounded<D>(s);
	else
		return saturate_cast<D>((int)s);
}

template <typename S, typename D, const char *Notice = nullptr>
void vezt_(const uchar *src, size_t sstep, const uchar *, size_t, uchar *dst, size_t dstep,
           Size *size, void *)
{
	forEachRow<S, D, Notice>(src, sstep, dst, dstep, *size, convertValue<S, D>);
}

// Same depth: one copy of width values per row.
template <size_t Bytes>
void copyRows_(const uchar *src, size_t sstep, const uchar *, size_t, uchar *dst, size_t dstep,
               Size *size, void *)
{
	sstep -= sstep % Bytes;
	dstep -= dstep % Bytes;
	for (int y = 0; y < size->height; y++, src += sstep, dst += dstep)
		std::memcpy(dst, src, (size_t)size->width * Bytes);
}

// Precision of value x scale + shift: F in single precision (scale, shift and the value reduced
// to float), D in double, Fd with scale and shift reduced to float and the rest in double.
enum class Precision { F, D, Fd };

struct ScaleShift {
	double scale;
	double shift;
};

// Converts value x scale + shift in precision P, passed through finish (in that precision), to D.
template <typename S, typename D, Precision P, const char *Notice, typename Finish>
inline void scaledRows(const uchar *src, size_t sstep, uchar *dst, size_t dstep, const Size &size,
                       const void *params, Finish finish)
{
	const ScaleShift p = *static_cast<const ScaleShift *>(params);
	if constexpr (P == Precision::F) {
		const float a = (float)p.scale, b = (float)p.shift;
		forEachRow<S, D, Notice>(src, sstep, dst, dstep, size, [=](S s) {
			return storeRounded<D>((float)finish((float)s * a + b));
		});
	} else {
		const double a = P == Precision::Fd ? (double)(float)p.scale : p.scale;
		const double b = P == Precision::Fd ? (double)(float)p.shift : p.shift;
		forEachRow<S, D, Notice>(src, sstep, dst, dstep, size, [=](S s) {
			return storeRounded<D>(finish((double)s * a + b));
		});
	}
}

template <typename S, typename D, Precision P, const char *Notice = nullptr>
void veztScale_(const uchar *src, size_t sstep, const uchar *, size_t, uchar *dst, size_t dstep,
                Size *size, void *params)
{
	scaledRows<S, D, P, Notice>(src, sstep, dst, dstep, *size, params,
	                            [](auto v) { return v; });
}

template <typename S, Precision P>
void veztScaleAbs_(const uchar *src, size_t sstep, const uchar *, size_t, uchar *dst, size_t dstep,
                   Size *size, void *params)
{
	scaledRows<S, u8, P, nullptr>(src, sstep, dst, dstep, *size, params,
	                              [](auto v) { return std::fabs(v); });
}

constexpr Precision F = Precision::F;
constexpr Precision D = Precision::D;
constexpr Precision Fd = Precision::Fd;

} // namespace

const VeztFunc veztTable[8][8] = {
        {copyRows_<1>, vezt_<s8, u8>, vezt_<u16, u8>, vezt_<s16, u8>, vezt_<s32, u8>,
         vezt_<f32, u8>, vezt_<f64, u8>, nullptr},
        {vezt_<u8, s8>, copyRows_<1>, vezt_<u16, s8>, vezt_<s16, s8>, vezt_<s32, s8>,
         vezt_<f32, s8>, vezt_<f64, s8>, nullptr},
        {vezt_<u8, u16>, vezt_<s8, u16>, copyRows_<2>, vezt_<s16, u16>, vezt_<s32, u16>,
         vezt_<f32, u16>, vezt_<f64, u16>, nullptr},
        {vezt_<u8, s16>, vezt_<s8, s16>, vezt_<u16, s16>, copyRows_<2>, vezt_<s32, s16>,
         vezt_<f32, s16, kVeztNotice>, vezt_<f64, s16>, nullptr},
        {vezt_<u8, s32>, vezt_<s8, s32>, vezt_<u16, s32>, vezt_<s16, s32>, copyRows_<4>,
         vezt_<f32, s32>, vezt_<f64, s32>, nullptr},
        {vezt_<u8, f32>, vezt_<s8, f32>, vezt_<u16, f32>, vezt_<s16, f32>, vezt_<s32, f32>,
         copyRows_<4>, vezt_<f64, f32>, nullptr},
        {vezt_<u8, f64>, vezt_<s8, f64>, vezt_<u16, f64>, vezt_<s16, f64>, vezt_<s32, f64>,
         vezt_<f32, f64>, copyRows_<8>, nullptr},
        {},
};

const VeztFunc veztScaleTable[8][8] = {
        {veztScale_<u8, u8, F>, veztScale_<s8, u8, F>, veztScale_<u16, u8, F>,
         veztScale_<s16, u8, F>, veztScale_<s32, u8, F>, veztScale_<f32, u8, F>,
         veztScale_<f64, u8, Fd>, nullptr},
        {veztScale_<u8, s8, F>, veztScale_<s8, s8, F>, veztScale_<u16, s8, F>,
         veztScale_<s16, s8, F>, veztScale_<s32, s8, F>, veztScale_<f32, s8, F>,
         veztScale_<f64, s8, Fd>, nullptr},
        {veztScale_<u8, u16, F>, veztScale_<s8, u16, F>, veztScale_<u16, u16, F>,
         veztScale_<s16, u16, F>, veztScale_<s32, u16, F>, veztScale_<f32, u16, F>,
         veztScale_<f64, u16, Fd>, nullptr},
        {veztScale_<u8, s16, F>, veztScale_<s8, s16, F>, veztScale_<u16, s16, F>,
         veztScale_<s16, s16, F, kScaleNotice>, veztScale_<s32, s16, F>, veztScale_<f32, s16, F>,
         veztScale_<f64, s16, Fd>, nullptr},
        {veztScale_<u8, s32, F>, veztScale_<s8, s32, F>, veztScale_<u16, s32, F>,
         veztScale_<s16, s32, F, kScaleNotice>, veztScale_<s32, s32, D>, veztScale_<f32, s32, F>,
         veztScale_<f64, s32, D>, nullptr},
        {veztScale_<u8, f32, F>, veztScale_<s8, f32, F>, veztScale_<u16, f32, F>,
         veztScale_<s16, f32, F>, veztScale_<s32, f32, D>, veztScale_<f32, f32, F>,
         veztScale_<f64, f32, D>, nullptr},
        {veztScale_<u8, f64, D>, veztScale_<s8, f64, D>, veztScale_<u16, f64, D>,
         veztScale_<s16, f64, D>, veztScale_<s32, f64, D>, veztScale_<f32, f64, D>,
         veztScale_<f64, f64, D>, nullptr},
        {},
};

const VeztFunc veztScaleAbsTable[8] = {
        veztScaleAbs_<u8, F>,  veztScaleAbs_<s8, F>,  veztScaleAbs_<u16, F>,  veztScaleAbs_<s16, F>,
        veztScaleAbs_<s32, F>, veztScaleAbs_<f32, F>, veztScaleAbs_<f64, Fd>, nullptr,
};

VeztFunc lookupVezt(int sdepth, int ddepth)
{
	return veztTable[ddepth & 7][sdepth & 7];
}

VeztFunc lookupVeztScale(int sdepth, int ddepth)
{
	return veztScaleTable[ddepth & 7][sdepth & 7];
}

} // namespace vez
