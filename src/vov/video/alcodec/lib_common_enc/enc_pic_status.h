/* The status of a finished picture part as the channel manager hands it to the encoder, and the
 * table of stream parts the hardware wrote into the stream buffer. */
#ifndef ZERCAM_ALCODEC_ENC_PIC_STATUS_H
#define ZERCAM_ALCODEC_ENC_PIC_STATUS_H

#include <stdint.h>

#include "al_buffer.h"
#include "src/vov/video/alcodec/lib_common_enc/rate_ctrl_stats.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One entry of the stream-part table, little-endian words; -1 types for JPEG. */
typedef struct {
	int32_t iOffset;
	int32_t iSize;
	int32_t iNalType;
	int32_t iSliceType;
} TStreamPart;

/* 23 32-bit words of 16-bit entries (tile_area.h): 4 columns with 22 rows need 24. */
#define AL_ENC_TILE_AREA_SLOTS 46

typedef struct {
	uint64_t uFrmRecIdx;
	TBuffer *pSrcBuf;
	uint32_t uSrcUserParam;
	uint8_t bSkipped;
	/* Passed through from the frame request; the picture-timing SEI's DPB output delay. */
	int32_t iDpbOutputDelay;
	/* Filler bytes rate control asks for: 0, or at least 8. */
	int32_t iFiller;
	uint16_t uNumTileCols;
	/* Slices of the part layout; the tile rows of HEVC. */
	uint16_t uNumSlices;
	int16_t iQP;
	/* Byte offset of the TStreamPart table in the stream buffer. */
	uint32_t uStreamPartOffset;
	int32_t iNumParts;
	uint32_t uSumCplx;
	/* Read and written only through tile_area.h. */
	uint16_t uTileArea[AL_ENC_TILE_AREA_SLOTS];
	uint32_t eErrorCode;
	/* 0 B, 1 P, 2 I; a skipped picture reports 1. */
	int32_t ePicType;
	/* The picture-timing SEI's pic_struct: 0 frame, 1 top field, 2 bottom field. */
	uint32_t uPicStruct;
	uint8_t bIsIDR;
	/* This stream buffer starts the picture: the parameter sets go with it. */
	uint8_t bIsFirstSlice;
	/* This stream buffer ends the picture. */
	uint8_t bIsLastSlice;
	uint16_t uFrameInfoValue;
	/* Non-zero on a random-access picture that is not IDR. */
	int32_t iRecoveryCnt;
	uint8_t uTempId;
	uint8_t uCuQpDeltaDepth;
	/* Filled when the stream buffer carries a motion-vector metadata buffer. */
	TRateCtrlStats tRcStats;
} TEncPicStatus;

#ifdef __cplusplus
}
#endif

#endif
