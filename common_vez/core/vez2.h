// The image library's 16-byte vector layer. Every block path of the library is written once against
// these named operations; the backend behind them is chosen when the build is configured
// (ZERCAM_SIMD_BACKEND): Highway's static target on x86-64 hosts, plain per-lane code everywhere
// else. Both backends give the same bits for every operation, so a kernel's result never depends
// on the build. Loads and stores are unaligned. A kernel steps through its rows by kBytes, the
// vector's byte count, and names only the types below, so a wider backend needs no kernel change.
//
// Lane types: V16u8, V16i8 (16 x 8 bits), V8u16, V8i16 (8 x 16 bits), V4i32, V4u32, V4f32
// (4 x 32 bits).
//   every type: load_u8/load_i8/load_u16/load_i16/load_i32/load_u32/load_f32, store,
//       load_aligned_u8 (as load_u8 from an address that is a multiple of kBytes: the load can
//       be part of the instruction that uses it),
//       splat_u8/splat_i8/splat_u16/splat_i16/splat_i32/splat_u32/splat_f32,
//       lane (lane i as a plain value)
//   integer types: all_zero, all_nonzero (every lane 0, every lane non-zero)
//   8- and 16-bit lanes, signed and unsigned: adds, subs (saturating to the lane's range), min, max
//   unsigned 8- and 16-bit lanes: absdiff
//   u8: add, sub (wrapping modulo 256), bit_and, bit_or, bit_xor, bit_not,
//       cmpeq, cmpne, cmpgt, cmpge, cmplt, cmple (unsigned; 0xFF where true, 0x00 where false),
//       keep_where (lanes whose mask byte is 0 become 0), count_nonzero,
//       bit_count (each lane's number of set bits)
//   u8 -> u32 accumulation (acc + ... in 32-bit lanes, wrapping):
//       add_byte_sums (bytes 0-7 added into lane 0 and bytes 8-15 into lane 2),
//       add_squares (lane i gains v[2i]^2 + v[2i+1]^2 + v[2i+8]^2 + v[2i+9]^2)
//       shuffle2 (byte i = byte pattern[i] of the 32-byte pair a:b; indices 32..255 give 0),
//       shift_pair<n> (byte i = byte i + n of the 32-byte pair a:b, for a compile-time n in
//       0..kBytes: a row's neighbours n bytes to the right, a and b being consecutive loads)
//   u16 -> u8: narrow_sat (a's lanes then b's, each saturated to 0..255)
//   u8 -> u16: widen_lo, widen_hi (the low or the high half of the bytes, zero-extended)
//       add_pairs (lane i = byte 2i + byte 2i + 1),
//       widen_even, widen_odd (lane i = byte 2i, or byte 2i + 1, zero-extended)
//   u8 x i8 -> u16: mul_add_pairs (lane i = v[2i] w[2i] + v[2i+1] w[2i+1], saturated to
//       -32768..32767, its 16 bits in two's complement)
//   u16 -> u8: zip_low_bytes (byte 2i = the low byte of even's lane i, byte 2i + 1 that of odd's)
//   u16 -> i32: widen_lo, widen_hi (the low or the high half of the words, zero-extended)
//   i32 -> i16: narrow_sat (a's lanes then b's, each saturated to -32768..32767)
//   u16: mul_lo, mul_hi (the low or the high 16 bits of the product), shift_right<n> (logical)
//   i32: add, sub, mul_lo (the low 32 bits of the exact result: two's complement wrap-around)
//   f32: add, sub, mul (each rounded to single precision on its own, never fused; when both
//        operands are NaN the result is a NaN whose payload IEEE 754 leaves open)
//   f32 -> i32: round_to_i32 (as the per-element helper: saturate_cast<int>(roundHalfEven(x)),
//        so halves go to even, NaN gives 0 and values beyond the int range clamp)
//   i32 -> f32: to_f32 (nearest float, halves to even)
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
#error "no SIMD backend selected: link against vez_simd"
#endif
