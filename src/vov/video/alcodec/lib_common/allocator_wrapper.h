/* The wrapper allocator: its handles describe memory owned by somebody else, released through the
 * owner's callback when the handle is freed. It has no device addresses (asking is a programming
 * error) and no records without memory. */
#ifndef ZERCAM_ALCODEC_ALLOCATOR_WRAPPER_H
#define ZERCAM_ALCODEC_ALLOCATOR_WRAPPER_H

#include "src/vov/video/alcodec/lib_fpga/allocator.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*PFN_WrapDestructor)(void *pUserParam, void *pData);

typedef struct {
	void *pData;
	void *pUserParam;
	/* Called as pFree(pUserParam, pData) when the handle is freed; may be NULL. */
	PFN_WrapDestructor pFree;
} TWrapperHandle;

TAllocator *AL_GetWrapperAllocator(void);
/* A handle of the wrapper allocator for PDATA; NULL on a shortage. */
AL_HANDLE AL_WrapperAllocator_WrapData(void *pData, PFN_WrapDestructor pFree, void *pUserParam);

#ifdef __cplusplus
}
#endif

#endif
