/* The record that ties a submitted picture to its source until the picture is finished, and the
 * part of its change request that its parameter sets follow. */
#ifndef ZERCAM_ALCODEC_ENC_FRAME_RECORD_H
#define ZERCAM_ALCODEC_ENC_FRAME_RECORD_H

#include <stdint.h>

#include "al_buffer.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_frame_info.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a picture's change request asks of its parameter sets, kept until its sections. */
typedef struct {
	uint8_t bResolutionChanged;
	uint8_t uResIdx;
	uint8_t bFilterOffsetsChanged;
	int8_t iBetaOffset;
	int8_t iTcOffset;
} TEncRequestBytes;

typedef struct {
	TEncFrameInfo tFrameInfo;
	TBuffer *pQpTable;
	TEncRequestBytes tRequest;
} TFrameRecord;

#ifdef __cplusplus
}
#endif

#endif
