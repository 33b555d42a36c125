/* The record of one picture that the GOP manager fills and the channel manager keeps in its frame
 * request: the decoded-picture buffer reads it when the picture is stored, the rate control and
 * the slice-header writer read the fields after it. */
#ifndef ZERCAM_ALCODEC_PICTURE_INFO_H
#define ZERCAM_ALCODEC_PICTURE_INFO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bits of uFlags. */
#define AL_PICT_INFO_IS_IDR 0x1u
#define AL_PICT_INFO_IS_REF 0x2u
/* The slice parameters' PicFlag8. */
#define AL_PICT_INFO_PIC_FLAG8 0x100u
#define AL_PICT_INFO_NO_SOURCE 0x80000000u

/* Picture types. */
#define AL_PICT_TYPE_B 0
#define AL_PICT_TYPE_P 1
#define AL_PICT_TYPE_I 2
#define AL_PICT_TYPE_SKIP 7
#define AL_PICT_TYPE_REPEAT 8

typedef struct {
	uint32_t uSrcOrder;
	uint32_t uFlags;
	int32_t iPOC;
	int32_t iFrameNum;
	int32_t eType;
	uint32_t uOutputTag;
	/* 1 for a long-term picture. */
	int32_t iLongTerm;
} TPictureInfo;

/* The picture info and the per-picture fields that travel with it. */
typedef struct {
	TPictureInfo tInfo;
	uint8_t uTempId;
	/* Copied into the picture status. */
	uint32_t uDpbOutputDelay;
	uint32_t uRecoveryCnt;
	uint8_t bForceQp;
	uint8_t uForcedQp;
	/* Copied into the slice parameters; a non-zero word also turns deblocking off. */
	int16_t iSliceValue;
	uint32_t uSliceWord;
	/* 255: the slice header writes its reference set itself. */
	uint8_t uSpsRpsIdx;
	uint32_t uIdrPicId;
} TPictureInfoExt;

#ifdef __cplusplus
}
#endif

#endif
