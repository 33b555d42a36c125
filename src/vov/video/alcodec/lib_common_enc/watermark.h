/* The image watermark: a fixed pattern carried by two DCT coefficients of each 8x8 luma block of
 * the top-left 64x16 pixels of a picture, and the detector that measures it. */
#ifndef ZERCAM_ALCODEC_WATERMARK_H
#define ZERCAM_ALCODEC_WATERMARK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AL_t_Watermark AL_TWatermark;

/* NULL, after an error line of the common log, when it cannot be allocated. */
AL_TWatermark *watermark_init(void);
void watermark_free(AL_TWatermark *pWm);
/* Marks the top-left 64x16 pixels of the 8-bit plane in place: 0, or -1 (logged, the plane
 * untouched) when the stride is below 64 or the height below 16. */
int watermark_process(AL_TWatermark *pWm, uint8_t *pLuma, int iStride, int iHeight);
/* 1 when the plane carries the pattern, 0 when not, -1 for a plane too small (as above). */
int watermark_detect(AL_TWatermark *pWm, const uint8_t *pLuma, int iStride, int iHeight);

/* The orthonormal 2-D DCT-II of an 8x8 block (row-major) and its inverse, in place. */
void DctForward(float *pBlock);
void DctInverse(float *pBlock);
/* Sorts pValues[iFirst..iLast] (both included), largest first. */
void SortDescending(float *pValues, int iFirst, int iLast);
/* The absolute correlation of iCount values with the pattern, both taken about the pattern's
 * mean; 0 when either has no spread about it. */
float PatternSimilarity(const float *pPattern, const float *pValues, int iCount);

#ifdef __cplusplus
}
#endif

#endif
