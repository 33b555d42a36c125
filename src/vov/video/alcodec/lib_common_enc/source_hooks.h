/* What the owner of a source buffer asks to be told while the encoder reads it: a record hung on
 * the buffer as metadata. Before each core starts on the source the encoder calls the pre-launch
 * hook with twice the LCU size (the rows the core must find written) and then the submitted hook;
 * at each end interrupt of the picture the release hook. A source without the record gets no
 * calls. The hooks may sleep. */
#ifndef ZERCAM_ALCODEC_SOURCE_HOOKS_H
#define ZERCAM_ALCODEC_SOURCE_HOOKS_H

#include <stdint.h>

#include "al_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A metadata kind the library's own records leave free. */
#define AL_META_TYPE_SOURCE_HOOKS 6u

typedef struct {
	TMetaData tMeta;
	void (*pfnPreLaunch)(void *pUser, TBuffer *pSrc, int32_t iValue);
	void (*pfnSubmitted)(void *pUser, TBuffer *pSrc);
	void (*pfnRelease)(void *pUser, TBuffer *pSrc, int32_t iValue);
	void *pUser;
} TSourceHooks;

/* Null on a shortage; the record is freed by its destroy callback. */
TSourceHooks *AL_SourceHooks_Create(void);
/* The record hung on PSRC, or null. */
TSourceHooks *AL_SourceHooks_Get(TBuffer *pSrc);
void AL_SourceHooks_PreLaunch(TBuffer *pSrc, int32_t iValue);
void AL_SourceHooks_Release(TBuffer *pSrc);

#ifdef __cplusplus
}
#endif

#endif
