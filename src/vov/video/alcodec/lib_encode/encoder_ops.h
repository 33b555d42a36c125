/* The codec operations each codec installs in the common encoder context, and the header writers
 * of the AVC and HEVC ones. */
#ifndef ZERCAM_ALCODEC_ENCODER_OPS_H
#define ZERCAM_ALCODEC_ENCODER_OPS_H

#include <stdint.h>

#include "src/vov/video/alcodec/lib_encode/enc_ctx.h"

#ifdef __cplusplus
extern "C" {
#endif

void AL_AVC_InitEncoderOps(TEncCtx *pCtx);
void AL_HEVC_InitEncoderOps(TEncCtx *pCtx);
void AL_JPEG_InitEncoderOps(TEncCtx *pCtx);

/* The sections of a picture part; 0 or the part's error code (GenerateNal). */
uint32_t AVC_WriteSections(TEncCtx *pCtx, TBuffer *pStream, const TEncPicStatus *pPicStatus,
                           uint8_t bPpsChanged);
uint32_t HEVC_WriteSections(TEncCtx *pCtx, TBuffer *pStream, const TEncPicStatus *pPicStatus,
                            int iLayerId, uint8_t bPpsChanged);

#ifdef __cplusplus
}
#endif

#endif
