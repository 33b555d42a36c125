/* The change request that travels with a source picture: what was changed on its layer since the
 * previous picture. Zero when nothing is pending; two changes between the same two pictures
 * arrive together. */
#ifndef ZERCAM_AL_ENC_REQUEST_H
#define ZERCAM_AL_ENC_REQUEST_H

#include <stdint.h>

#include "al_enc_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Request bits of uFlags, with the fields each carries. */
/* A GOP event iValue pictures ahead. */
#define AL_REQ_GOP_EVENT_AHEAD 0x1u
#define AL_REQ_LONG_TERM_2 0x2u
#define AL_REQ_LONG_TERM_4 0x4u
#define AL_REQ_RESTART_GOP 0x8u
/* RCParam and GopParam. */
#define AL_REQ_PARAM_CHANGE 0x10u
/* uGmPicNum, iGmX, iGmY. */
#define AL_REQ_GLOBAL_MOTION 0x20u
#define AL_REQ_GOP_EVENT 0x80u
/* iQP. */
#define AL_REQ_SET_QP 0x100u
/* uNewWidth, uNewHeight, uResIdx. */
#define AL_REQ_INPUT_RESOLUTION 0x200u
/* iBetaOffset, iTcOffset. */
#define AL_REQ_LOOP_FILTER_OFFSETS 0x400u

typedef struct {
	uint32_t uFlags;
	int32_t iValue;
	TRCParam RCParam;
	TGopParam GopParam;
	int16_t iQP;
	int8_t iBetaOffset;
	int8_t iTcOffset;
	uint32_t uNewWidth;
	uint32_t uNewHeight;
	uint8_t uResIdx;
	uint32_t uGmPicNum;
	int16_t iGmX;
	int16_t iGmY;
} TEncRequestInfo;

#ifdef __cplusplus
}
#endif

#endif
