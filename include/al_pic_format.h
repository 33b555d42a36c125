/* A picture format as the encoder library works with it: what a FourCC says about chroma
 * sampling, bit depth, storage and chroma order. */
#ifndef ZERCAM_AL_PIC_FORMAT_H
#define ZERCAM_AL_PIC_FORMAT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
	AL_CHROMA_MONO = 0,
	AL_CHROMA_4_2_0 = 1,
	AL_CHROMA_4_2_2 = 2,
	AL_CHROMA_4_4_4 = 3,
} AL_EChromaMode;

typedef enum {
	AL_FB_RASTER = 0,
	/* Tiles of 32 or 64 pixels by 4 lines, a tile row stored as one line. */
	AL_FB_TILE_32x4 = 2,
	AL_FB_TILE_64x4 = 3,
} AL_EFbStorageMode;

typedef enum {
	/* Monochrome: no chroma. */
	AL_C_ORDER_NO_CHROMA = 0,
	AL_C_ORDER_U_V = 1,
	AL_C_ORDER_V_U = 2,
	/* Both components interleaved in one plane. */
	AL_C_ORDER_SEMIPLANAR = 3,
} AL_EChromaOrder;

typedef struct {
	uint32_t eChromaMode;
	uint8_t uBitDepth;
	uint32_t eStorageMode;
	uint32_t eChromaOrder;
	/* The frame-buffer compression maps are present. */
	uint8_t bCompressed;
	uint8_t b10bPacked;
} TPicFormat;

#ifdef __cplusplus
}
#endif

#endif
