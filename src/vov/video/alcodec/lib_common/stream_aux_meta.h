/* The auxiliary record a caller may hang on a stream buffer (kind AL_META_TYPE_STREAM_AUX). The
 * library never makes one; it reads and fills only these fields. */
#ifndef ZERCAM_ALCODEC_STREAM_AUX_META_H
#define ZERCAM_ALCODEC_STREAM_AUX_META_H

#include "al_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AL_STREAM_AUX_STATISTICS_SIZE 40

typedef struct {
	TMetaData tMeta;
	/* Set at the end of a frame to whether the frame's last part went into this buffer. */
	uint8_t bLastPart;
	/* The picture's end-of-frame statistics, copied when bLastPart is set. */
	uint8_t aStatistics[AL_STREAM_AUX_STATISTICS_SIZE];
	/* Its chunk 0 goes to the scheduler with the stream buffer, to receive the picture's
	 * motion data. */
	TBuffer *pDestBuf;
} TStreamAuxMetaData;

#ifdef __cplusplus
}
#endif

#endif
