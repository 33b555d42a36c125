/* The reconstructed pictures the encoder writes: 64x4 tiles, with the compression maps behind the
 * pixels when the channel compresses them. */
#ifndef ZERCAM_ALCODEC_ENC_REC_BUFFER_H
#define ZERCAM_ALCODEC_ENC_REC_BUFFER_H

#include <stdbool.h>
#include <stdint.h>

#include "al_pic_format.h"
#include "src/vov/video/alcodec/lib_common/pixmap_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

uint32_t GetRasterFrameSize(int iWidth, int iHeight, uint8_t uBitDepth, AL_EChromaMode eChromaMode,
                            bool bWithMap);
uint32_t AL_EncRecBuffer_GetPitch(uint8_t uBitDepth, int iWidth);
/* Fills the offset and pitch of the plane whose id PPLANEDESC holds. */
void AL_EncRecBuffer_FillPlaneDesc(TPlaneDescription *pPlaneDesc, int iWidth, int iHeight,
                                   AL_EChromaMode eChromaMode, uint8_t uBitDepth, bool bIsAvc);

#ifdef __cplusplus
}
#endif

#endif
