/* The source format a channel accepts, against which each source buffer is checked before the
 * encoder takes it. */
#ifndef ZERCAM_ALCODEC_SRC_BUFFER_CHECKER_H
#define ZERCAM_ALCODEC_SRC_BUFFER_CHECKER_H

#include <stdbool.h>
#include <stdint.h>

#include "al_buffer.h"
#include "al_enc_settings.h"
#include "al_pic_format.h"
#include "src/vov/video/alcodec/lib_common/fourcc.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
	int32_t iCurrentWidth;
	int32_t iCurrentHeight;
	int32_t iMaxWidth;
	int32_t iMaxHeight;
	TPicFormat tPicFormat;
	uint32_t eSrcMode;
	TFourCC tFourCC;
} TSrcBufferChecker;

void AL_SrcBufferChecker_Init(TSrcBufferChecker *pCtx, const TEncChanParam *pChParam);
/* False, keeping the current size, when the size passes the channel's maximum. */
bool AL_SrcBufferChecker_UpdateResolution(TSrcBufferChecker *pCtx, int32_t iWidth, int32_t iHeight);
bool AL_SrcBufferChecker_Check(const TSrcBufferChecker *pCtx, const TBuffer *pBuf);

#ifdef __cplusplus
}
#endif

#endif
