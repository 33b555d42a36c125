/*
 * Turns scaling lists into the integer multipliers used for forward quantisation, one per position
 * and QP modulo 6. For AVC each list is first completed as a decoder would complete it, then every
 * weight divides a multiplier picked by position class. For HEVC the weights divide one scale per
 * QP remainder, and the DC weights of the two largest sizes get their own tables. Both entry
 * points clear their outputs first, so unused entries read 0.
 */
#include "src/vov/video/alcodec/lib_common_enc/quant_matrices.h"

#include <cstring>

#include "src/vov/video/alcodec/lib_common/default_scaling_lists.h"
#include "src/vov/video/alcodec/lib_common/zig_zag.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

// The forward multipliers of H.264's reference encoder, by QP % 6 and position class.
constexpr uint32_t kAvcMultiplier4x4[6][3] = {
        {13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
        {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559},
};
// Columns follow the class numbers class8x8 returns, so the two must change together.
constexpr uint32_t kAvcMultiplier8x8[6][6] = {
        {13107, 11428, 20972, 12222, 16777, 15481}, {11916, 10826, 19174, 11058, 14980, 14290},
        {10082, 8943, 15978, 9675, 12710, 11985},   {9362, 8228, 14913, 8931, 11984, 11259},
        {8192, 7346, 13159, 7740, 10486, 9777},     {7282, 6428, 11570, 6830, 9118, 8640},
};

// Rows and columns both even; both odd; otherwise.
int class4x4(int row, int col)
{
	if (row % 2 == 0 && col % 2 == 0)
		return 0;
	if (row % 2 == 1 && col % 2 == 1)
		return 1;
	return 2;
}

// Both multiples of 4; both odd; both 2 mod 4; a multiple of 4 and an odd one; a multiple of 4
// and one 2 mod 4; an odd one and one 2 mod 4.
int class8x8(int row, int col)
{
	// 0 for a multiple of 4, 1 for odd, 2 for the remaining even numbers.
	auto kind = [](int i) { return i % 4 == 0 ? 0 : i % 2 == 1 ? 1 : 2; };
	int a = kind(row), b = kind(col);
	if (a == b)
		return a;
	// One of the two is 0 here, so the sum is the other kind: 1 gives class 3, 2 gives class 4.
	if (a == 0 || b == 0)
		return a + b == 1 ? 3 : 4;
	return 5;
}

// The list a decoder builds from the deltas coded up to the first 0 (H.264 7.3.2.1.1.1).
template <size_t N>
void derive_avc_list(const uint8_t *pList, const std::array<uint8_t, N> &scan,
                     const uint8_t *pDefault, uint8_t *pOut)
{
	// The lists are stored in raster order but the defaults in scan order, hence pDefault[j]
	// without the scan.
	if (pList[scan[0]] == 0) {
		for (size_t j = 0; j < N; j++)
			pOut[scan[j]] = pDefault[j];
		return;
	}
	size_t j = 0;
	uint8_t last = 0;
	// Values after the first 0 are ignored: 16, 18, 0, 30 in scan order becomes 16, 18, 18, 18 and
	// so on.
	for (; j < N && pList[scan[j]] != 0; j++)
		pOut[scan[j]] = last = pList[scan[j]];
	for (; j < N; j++)
		pOut[scan[j]] = last;
}

uint32_t avc_value(uint32_t uMultiplier, uint8_t w)
{
	// Adding w / 2 rounds to nearest. The flat weight 16 gives the multiplier back: (8 + 16 *
	// 13107) / 16 = 13107.
	return (w / 2 + 16 * uMultiplier) / w;
}

// floor(2^24 / levelScale[m]) of H.265 8.6.2.
constexpr uint32_t kHevcScale[6] = {419430, 372827, 328965, 294337, 262144, 233016};

uint32_t hevc_value(int m, uint8_t w)
{
	// A zero weight has no fallback as in AVC and would divide by zero; 16 at m = 0 gives 419430 /
	// 16 = 26214.
	AL_Assert(w != 0);
	return kHevcScale[m] / w;
}

} // namespace

extern "C" {

void AL_AVC_GetQuantMatrices(const TScalingLists *pLists, TScalingLists *pDerived,
                             TQuantMatrices *pQuant)
{
	std::memset(pDerived, 0, sizeof *pDerived);
	std::memset(pQuant, 0, sizeof *pQuant);
	for (int matrix = 0; matrix < 6; matrix++) {
		// Matrices 0 to 2 use the intra default, 3 to 5 the inter one.
		int inter = matrix / 3;
		derive_avc_list(pLists->Lists[0][matrix], alcodec::kZigZag4x4,
		                alcodec::kAvcDefault4x4[inter], pDerived->Lists[0][matrix]);
		derive_avc_list(pLists->Lists[1][matrix], alcodec::kZigZag8x8,
		                alcodec::kAvcDefault8x8[inter], pDerived->Lists[1][matrix]);
		for (int m = 0; m < 6; m++) {
			for (int pos = 0; pos < 16; pos++) {
				uint32_t c = kAvcMultiplier4x4[m][class4x4(pos / 4, pos % 4)];
				pQuant->Values[0][matrix][m][pos] =
				        avc_value(c, pDerived->Lists[0][matrix][pos]);
			}
			for (int pos = 0; pos < 64; pos++) {
				uint32_t c = kAvcMultiplier8x8[m][class8x8(pos / 8, pos % 8)];
				pQuant->Values[1][matrix][m][pos] =
				        avc_value(c, pDerived->Lists[1][matrix][pos]);
			}
		}
	}
}

void AL_HEVC_GetQuantMatrices(const TScalingLists *pLists, const uint8_t pDcCoeff[8],
                              TQuantMatrices *pQuant)
{
	std::memset(pQuant, 0, sizeof *pQuant);
	for (int size = 0; size < 4; size++) {
		int iCount = size == 0 ? 16 : 64;
		for (int matrix = 0; matrix < 6; matrix++) {
			// The 32x32 lists are luma only.
			if (size == 3 && matrix % 3 != 0)
				continue;
			for (int m = 0; m < 6; m++)
				for (int pos = 0; pos < iCount; pos++)
					pQuant->Values[size][matrix][m][pos] =
					        hevc_value(m, pLists->Lists[size][matrix][pos]);
		}
	}
	for (int m = 0; m < 6; m++) {
		for (int matrix = 0; matrix < 6; matrix++)
			pQuant->DcValues[0][matrix][m] = hevc_value(m, pDcCoeff[matrix]);
		// 32x32 has DC values for matrices 0 and 3 only; the others stay 0.
		pQuant->DcValues[1][0][m] = hevc_value(m, pDcCoeff[6]);
		pQuant->DcValues[1][3][m] = hevc_value(m, pDcCoeff[7]);
	}
}
}
