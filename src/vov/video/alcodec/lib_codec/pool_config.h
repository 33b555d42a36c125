/* How many buffers of which size a channel's pools need: the stream pool from the rate-control and
 * picture parameters, the source pool from the source picture format and its planes. */
#ifndef ZERCAM_ALCODEC_POOL_CONFIG_H
#define ZERCAM_ALCODEC_POOL_CONFIG_H

#include <stdint.h>

#include "al_enc_settings.h"
#include "al_pic_format.h"
#include "src/vov/video/alcodec/lib_codec/buf_pool.h"
#include "src/vov/video/alcodec/lib_common/fourcc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The largest buffer size a configuration gives; the allocator refuses it. */
#define AL_POOL_MAX_BUF_SIZE 0xFFFFFFE0u

typedef struct {
	int32_t iWidth;
	int32_t iHeight;
	uint8_t uBitDepth;
	AL_EChromaMode eChromaMode;
} TEncSrcInfo;

/* The template is a new stream metadata record that the pool will own. */
void AL_GetStreamBufPoolConfig(TBufPoolConfig *pConfig, TEncSettings const *pSettings, int iLayerID,
                               uint8_t bEmpty, uint32_t uBaseNumBuf);
void AL_GetSrcInfo(TEncSrcInfo *pSrcInfo, TEncSettings const *pSettings);
/* An outside stride of -1 is none; a row count of -1 is the height rounded up to 8. */
void AL_GetSrcBufPoolConfig(TPixMapBufPoolConfig *pConfig, TEncSrcInfo const *pSrcInfo,
                            uint32_t eSrcMode, uint32_t uNumBuf, int32_t iExtStride, int32_t iRows,
                            uint8_t bEmpty);
/* An outside stride below the computed pitch is a programming error. */
int32_t ComputeYPitch(int32_t iWidth, TFourCC tFourCC, int32_t iExtStride);
void AL_GetQpExtBufPoolConfig(TBufPoolConfig *pConfig, TEncSettings const *pSettings,
                              TEncChanParam const *pChParam, uint32_t uNumBuf, uint8_t bEmpty);

#ifdef __cplusplus
}
#endif

#endif
