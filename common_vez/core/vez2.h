// The image library's 16-byte vector layer. Every block path of the library is written once against
// these named operations; the backend behind them is chosen when the build is configured
// (ZERCAM_SIMD_BACKEND): Highway's static target on x86-64 hosts, plain per-lane code everywhere
// else. Both backends give the same bits for every operation, so a kernel's result never depends
// on the build. Loads and stores are unaligned.
//
// Operations (V16u8: 16 x uint8, V8u16: 8 x uint16, V4f32: 4 x float):
//   load_u8/load_u16/load_f32, store, splat_u8/splat_u16/splat_f32
//   u8 and u16: adds, subs (saturating), min, max, absdiff
//   u8: bit_and, bit_or, bit_xor, bit_not,
//       cmpeq, cmpne, cmpgt, cmpge, cmplt, cmple (unsigned; 0xFF where true, 0x00 where false),
//       keep_where (lanes whose mask byte is 0 become 0), count_nonzero,
//       shuffle2 (byte i = byte pattern[i] of the 32-byte pair a:b; indices 32..255 give 0)
//   u16 -> u8: narrow_sat (a's lanes then b's, each saturated to 0..255)
//   f32: add, sub, mul (each rounded to single precision on its own, never fused; when both
//        operands are NaN the result is a NaN whose payload IEEE 754 leaves open)
//
// A new operation is added to both backends under the same name, with its formula beside the
// others in tests/common_vez/core/vez2_test.cpp, so both builds check it against the same formula.
#pragma once

#include "common_vez/core/ieee_float.h"

#if defined(ZERCAM_SIMD_HIGHWAY)
#include "common_vez/core/vez2_highway.h"
#elif defined(ZERCAM_SIMD_SCALAR)
#include "common_vez/core/vez2_scalar.h"
#else
#error "no SIMD backend selected: link against vez_core"
#endif
