/* The source planes of a traced step, as the core reads them. */
#ifndef ZERCAM_ALCODEC_SRC_TRACES_H
#define ZERCAM_ALCODEC_SRC_TRACES_H

#include <stdint.h>

#include "src/vov/video/alcodec/lib_common/buffer_api.h"

/* Writes BASE.srcY.hex and, unless the source is monochrome, BASE.srcC.hex (plus the map planes
 * of a compressed source). Raster rows carry their samples up to the width, then padding words
 * up to the pitch. Without a picture, srcY holds USRCYSIZE bytes of padding words. */
void AL_Trace_Source(const char *sBase, TBuffer *pSrc, uint32_t eSrcMode, uint64_t uSrcYSize);

#endif
