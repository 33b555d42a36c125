// The image library's vector and per-element paths must give the same bits, and its rounding
// helpers test for NaN: both need IEEE float semantics, which -ffast-math gives up.
#pragma once

#if defined(__FAST_MATH__)
#error "the image library needs IEEE float semantics: build without -ffast-math"
#endif
