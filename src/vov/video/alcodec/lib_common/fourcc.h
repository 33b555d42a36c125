/* A picture format's FourCC code, four characters in one word. */
#ifndef ZERCAM_ALCODEC_FOURCC_H
#define ZERCAM_ALCODEC_FOURCC_H

#include <stdint.h>

typedef uint32_t TFourCC;

#endif
