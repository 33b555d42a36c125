/* Forward quantisation values of every scaling-list position for each QP modulo 6, as the encoder
 * hardware takes them beside the lists. Lists are [size][matrix][64] raster bytes: sizes 4x4
 * (first 16 bytes), 8x8 and, for HEVC, 16x16 and 32x32 held as 8x8; matrices 0 to 2 intra Y, Cb,
 * Cr, 3 to 5 inter (AVC 8x8 and HEVC 32x32: 0 and 3). */
#ifndef ZERCAM_ALCODEC_QUANT_MATRICES_H
#define ZERCAM_ALCODEC_QUANT_MATRICES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
	uint8_t Lists[4][6][64];
} TScalingLists;

typedef struct {
	/* [size][matrix][QP % 6][raster position] */
	uint32_t Values[4][6][6][64];
	/* [16x16, 32x32][matrix][QP % 6] */
	uint32_t DcValues[2][6][6];
} TQuantMatrices;

/* A list value of 0 is read as a decoder reads the list coded up to it: first in zig-zag order it
 * stands for the default list, later it repeats the value before it. PDERIVED receives the lists
 * the values were built from. */
void AL_AVC_GetQuantMatrices(const TScalingLists *pLists, TScalingLists *pDerived,
                             TQuantMatrices *pQuant);
/* DCCOEFF: the six 16x16 DC values, then the 32x32 intra and inter ones. No value may be 0. */
void AL_HEVC_GetQuantMatrices(const TScalingLists *pLists, const uint8_t pDcCoeff[8],
                              TQuantMatrices *pQuant);

#ifdef __cplusplus
}
#endif

#endif
