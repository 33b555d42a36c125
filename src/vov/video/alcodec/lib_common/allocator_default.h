/* The default allocator: the process heap; its handle is the block itself. It has no device
 * addresses and no records without memory (slots 5 to 8 are null). */
#ifndef ZERCAM_ALCODEC_ALLOCATOR_DEFAULT_H
#define ZERCAM_ALCODEC_ALLOCATOR_DEFAULT_H

#include "src/vov/video/alcodec/lib_fpga/allocator.h"

#ifdef __cplusplus
extern "C" {
#endif

TAllocator *AL_GetDefaultAllocator(void);

#ifdef __cplusplus
}
#endif

#endif
