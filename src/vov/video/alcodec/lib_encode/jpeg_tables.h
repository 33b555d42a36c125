/* The tables a JPEG channel hands the JPEG core in its EP1 buffer: quantisation tables with their
 * reciprocals and the Huffman codes of T.81 Annex K, and the pixel density of the picture header.
 * EP1 layout, lossy with chroma: luma table (64 bytes, zig-zag order), chroma table, luma
 * reciprocals (64 x 16 bits, raster order), chroma reciprocals, Huffman part; lossy monochrome:
 * luma table, luma reciprocals, Huffman part; lossless: the Huffman part alone. */
#ifndef ZERCAM_ALCODEC_JPEG_TABLES_H
#define ZERCAM_ALCODEC_JPEG_TABLES_H

#include <stdbool.h>
#include <stdint.h>

#include "src/vov/video/alcodec/lib_common_enc/lambda_file.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AL_JPEG_HUFFMAN_OFFSET_CHROMA 384
#define AL_JPEG_HUFFMAN_OFFSET_MONO 192

/* QUALITY is clamped to 1..100 (50 gives the tables of Annex K), entries to 1..255. */
void JpegBuildQuantTables(int iQuality, bool bChroma, TBufferEP *pEP);
void JpegBuildHuffmanTables(bool bChroma, bool bLossless, TBufferEP *pEP);
/* Densities of the aspect ratio: 0 (automatic) and 3 16:9, 2 4:3, others 1:1. */
void setDensity(uint32_t eAspectRatio, uint16_t *pXDensity, uint16_t *pYDensity);

#ifdef __cplusplus
}
#endif

#endif
