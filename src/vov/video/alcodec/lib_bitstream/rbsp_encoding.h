/* The RBSP pieces both codecs share: access-unit delimiter, SEI message frames and values, the
 * user-data-unregistered and mastering-display messages, and the trailing bits. */
#ifndef ZERCAM_ALCODEC_RBSP_ENCODING_H
#define ZERCAM_ALCODEC_RBSP_ENCODING_H

#include <stdint.h>

#include "src/vov/video/alcodec/lib_bitstream/bit_stream_lite.h"
#include "src/vov/video/alcodec/lib_common_enc/hdr_sei.h"

#ifdef __cplusplus
extern "C" {
#endif

/* PICTYPE: 0 B, 1 P, 2 I, 7 skipped (0 to 7). */
void AL_RbspEncoding_WriteAUD(TBitStreamLite *pBS, int iPicType);
/* Writes the payload type and a 0xFF placeholder for the size; returns the placeholder's bit
 * position for AL_RbspEncoding_EndSEI. */
int AL_RbspEncoding_BeginSEI(TBitStreamLite *pBS, uint8_t uPayloadType);
/* Patches the size byte at BOOKMARK with the payload bytes written since. A payload over 254
 * bytes raises the overflow flag instead; a bookmark past the buffer patches nothing (the flag is
 * raised already). */
void AL_RbspEncoding_EndSEI(TBitStreamLite *pBS, int iBookmark);
/* A payload type or size: one 0xFF per full 255, then the rest. */
void AL_RbspEncoding_WriteSEIValue(TBitStreamLite *pBS, uint32_t uValue);
void AL_RbspEncoding_WriteSEIHeader(TBitStreamLite *pBS, uint32_t uPayloadType,
                                    uint32_t uPayloadSize);
/* rbsp_trailing_bits. */
void AL_RbspEncoding_CloseRbsp(TBitStreamLite *pBS);
/* A whole SEI RBSP with one user-data-unregistered message of 17 bytes. */
void AL_RbspEncoding_WriteUserDataUnregistered(TBitStreamLite *pBS, const uint8_t uuid[16],
                                               uint8_t uData);
/* One message of payload type 137, without trailing bits: the writer of the SEI unit closes it. */
void AL_RbspEncoding_WriteMasteringDisplayColourVolume(TBitStreamLite *pBS,
                                                       const TMasteringDisplayColourVolume *pMDCV);

#ifdef __cplusplus
}
#endif

#endif
