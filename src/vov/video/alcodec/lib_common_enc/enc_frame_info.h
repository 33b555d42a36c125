/* The frame information that travels with each source picture from the encoder object through the
 * scheduler to the channel manager, which copies it into its frame request. */
#ifndef ZERCAM_ALCODEC_ENC_FRAME_INFO_H
#define ZERCAM_ALCODEC_ENC_FRAME_INFO_H

#include <stdint.h>

#include "al_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of a frame. */
#define AL_FRAME_QP_TABLE_FLAG 0x01u
#define AL_FRAME_FORCE_LOAD_FLAG 0x02u
#define AL_FRAME_DIS_INTRA_FLAG 0x08u
#define AL_FRAME_DEPENDENT_SLICE_FLAG 0x10u

/* The QP that every slice_qp_delta counts from. The parameter sets state it as init_qp (26 + 0),
 * so the slice QPs decode as coded whatever QP the first picture had. */
#define AL_FRAME_INFO_INIT_QP 26

typedef struct {
	uint32_t uFlags;
	int16_t iInitQp;
	/* Zero at submission; the first launch step packs the picture's four signed 16-bit global
	 * motion values here (L0 x, L0 y, L1 x, L1 y). */
	uint32_t uGlobalMotion[2];
	/* The frame record's number - 1, reported back as the frame slot of the picture status. */
	int64_t iFrameIdx;
	TBuffer *pSrc;
	uint32_t uUserWord;
} TEncFrameInfo;

#ifdef __cplusplus
}
#endif

#endif
