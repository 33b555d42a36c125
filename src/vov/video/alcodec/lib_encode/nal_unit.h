/* Descriptors of the NAL units written in software: which RBSP writer fills a unit, with which
 * parameter and header, and the writer of one whole unit into the stream. */
#ifndef ZERCAM_ALCODEC_NAL_UNIT_H
#define ZERCAM_ALCODEC_NAL_UNIT_H

#include <stdint.h>

#include "src/vov/video/alcodec/lib_bitstream/rbsp_encoding_ops.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_pic_status.h"
#include "src/vov/video/alcodec/lib_common_enc/hdr_sei.h"
#include "src/vov/video/alcodec/lib_encode/nal_header.h"

#ifdef __cplusplus
extern "C" {
#endif

/* SEI message bits, in the settings' uEnableSEI and in a unit's message mask. */
#define AL_SEI_BP 0x1u
#define AL_SEI_PT 0x2u
#define AL_SEI_RP 0x4u
#define AL_SEI_MDCV 0x8u
#define AL_SEI_CLL 0x10u
#define AL_SEI_ALL 0x1Fu

typedef void (*AL_FWriteRbsp)(const TRbspEncodingOps *pOps, TBitStreamLite *pBS, const void *pParam,
                              int iLayerId);

typedef struct {
	AL_FWriteRbsp Write;
	/* The delimiter's picture type travels in the pointer itself. */
	const void *pParam;
	uint32_t uNalType;
	/* 1 for parameter sets, 0 otherwise. */
	uint32_t uNalRefIdc;
	/* The layer for parameter sets, 0 otherwise. */
	uint32_t uLayerId;
	uint32_t uTempId;
	TNalHeader header;
} TNalUnit;

/* The messages of the unit AL_CreateSei describes. */
typedef struct {
	const AL_TSps *pSps;
	uint32_t uInitialCpbRemovalDelay;
	uint32_t uCpbRemovalDelay;
	/* AL_SEI_ bits only. */
	uint32_t uFlags;
	const TEncPicStatus *pPicStatus;
	const THDRSEIs *pHdrSEIs;
} TSeiMessagesParam;

typedef struct {
	const AL_TSps *pSps;
	const THevcVps *pVps;
} TActiveParameterSetsParam;

typedef struct {
	uint8_t uuid[16];
	uint8_t uData;
} TUserDataParam;

typedef struct {
	const uint8_t *pPayload;
	int iPayloadType;
	int iPayloadSize;
} TExternalSeiParam;

TNalUnit AL_CreateAud(uint32_t uNalType, int iPicType, uint32_t uTempId);
TNalUnit AL_CreateVps(const THevcVps *pVps, uint32_t uTempId);
TNalUnit AL_CreateSps(uint32_t uNalType, const AL_TSps *pSps, uint32_t uLayerId, uint32_t uTempId);
TNalUnit AL_CreatePps(uint32_t uNalType, const AL_TPps *pPps, uint32_t uLayerId, uint32_t uTempId);
TNalUnit AL_CreateActiveParameterSetsSei(uint32_t uNalType, const TActiveParameterSetsParam *pParam,
                                         uint32_t uTempId);
TNalUnit AL_CreateSei(uint32_t uNalType, const TSeiMessagesParam *pParam, uint32_t uTempId);
TNalUnit AL_CreateUserDataSei(uint32_t uNalType, const TUserDataParam *pParam, uint32_t uTempId);
TNalUnit AL_CreateExternalSei(uint32_t uNalType, const TExternalSeiParam *pParam, uint32_t uTempId);

/* Writer of AL_CreateSei's unit: buffering period, recovery point, picture timing, mastering
 * display, content light level, as far as the mask holds them and the codec has them; then the
 * trailing bits. */
void AL_WriteSeiMessages(const TRbspEncodingOps *pOps, TBitStreamLite *pBS, const void *pParam,
                         int iLayerId);

/* The RBSP is built in a temporary buffer of ICAPACITY bytes (up to AL_MAX_RBSP_SIZE), then framed
 * and escaped into PSTREAM. The bytes the unit took in the stream, or -1 when the RBSP or the unit
 * did not fit. */
#define AL_MAX_RBSP_SIZE 4096
int GenerateNalUnit(const TRbspEncodingOps *pOps, TBitStreamLite *pStream, int iCapacity,
                    const TNalUnit *pNal);

#ifdef __cplusplus
}
#endif

#endif
