// Raster positions of coefficients in zig-zag order: T.81's order of an 8x8 block (the H.264 and
// H.265 frame scan of an 8x8 list too) and H.264's 4x4 scan; and in H.265's up-right diagonal
// order, the order of its scaling lists.
#pragma once

#include <array>
#include <cstdint>

namespace alcodec {

inline constexpr std::array<uint8_t, 64> kZigZag8x8 = {
        0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
        41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
        30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

inline constexpr std::array<uint8_t, 16> kZigZag4x4 = {0, 1,  4,  8,  5, 2,  3,  6,
                                                       9, 12, 13, 10, 7, 11, 14, 15};

// Each anti-diagonal from its bottom-left end up to its top-right end (H.265 6.5.3).
template <int N>
constexpr std::array<uint8_t, N * N> up_right_diagonal()
{
	std::array<uint8_t, N * N> scan{};
	int i = 0;
	for (int d = 0; d < 2 * N - 1; d++)
		for (int x = 0, y = d; y >= 0; x++, y--)
			if (x < N && y < N)
				scan[i++] = uint8_t(y * N + x);
	return scan;
}

inline constexpr std::array<uint8_t, 16> kUpRightDiag4x4 = up_right_diagonal<4>();
inline constexpr std::array<uint8_t, 64> kUpRightDiag8x8 = up_right_diagonal<8>();

} // namespace alcodec
