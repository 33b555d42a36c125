/* The slice data of a skipped P picture, every macroblock or coding unit skipped: generated once
 * at channel creation and copied behind a fresh slice header whenever rate control skips a
 * picture. The slice header must announce init QP 26 with no QP delta and, for HEVC, at least two
 * merge candidates (the data codes merge_idx). */
#ifndef ZERCAM_ALCODEC_SKIPPED_PICTURE_H
#define ZERCAM_ALCODEC_SKIPPED_PICTURE_H

#include <stdbool.h>
#include <stdint.h>

#include "src/vov/video/alcodec/lib_bitstream/bit_stream_lite.h"

#ifdef __cplusplus
extern "C" {
#endif

/* H.265's most tile columns (20) by most tile rows (22). */
#define AL_SKIP_MAX_TILES 440

typedef struct {
	uint8_t *pBuffer;
	int32_t iBufSize;
	int32_t iNumBits;
	int32_t iNumBins;
	/* 0 for AVC. */
	int32_t iNumTiles;
	int32_t iTileSizes[AL_SKIP_MAX_TILES];
} TSkippedPicture;

/* With CABAC the data of NUMMBS skipped macroblocks; with CAVLC nothing (the slice header codes
 * the skip run). 1, or 0 with zero counts without record or buffer or when the data does not fit
 * the buffer. */
int AL_AVC_GenerateSkippedPicture(TSkippedPicture *pSkipPict, int iNumMBs, bool bCabac,
                                  int uCabacInitIdc);
/* One tile after another, each ending on a byte boundary with its size in the record. 1, or 0
 * with zero counts without record or buffer, when the tile sizes do not cover the picture's CTBs,
 * or when the data does not fit the buffer. */
int AL_HEVC_GenerateSkippedPicture(TSkippedPicture *pSkipPict, int iWidth, int iHeight,
                                   uint8_t uLog2MaxCuSize, uint8_t uLog2MinCuSize, int iNumTileCols,
                                   int iNumTileRows, const uint16_t *pTileWidths,
                                   const uint16_t *pTileHeights);
/* The CAVLC slice data of an all-skip slice: mb_skip_run, then the trailing bits. */
void AVC_WriteSkipRun(TBitStreamLite *pBS, int iRun);

#ifdef __cplusplus
}
#endif

#endif
