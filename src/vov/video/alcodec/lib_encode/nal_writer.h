/* Annex B framing of NAL units: start codes, header bytes, the RBSP with emulation prevention,
 * and the filler-data unit. */
#ifndef ZERCAM_ALCODEC_NAL_WRITER_H
#define ZERCAM_ALCODEC_NAL_WRITER_H

#include <stdbool.h>
#include <stdint.h>

#include "src/vov/video/alcodec/lib_bitstream/bit_stream_lite.h"
#include "src/vov/video/alcodec/lib_encode/nal_header.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 00 00 00 01 for the units written in software (AVC types 6 to 15, HEVC 32 to 40), 00 00 01
 * for every other. */
void WriteStartCode(TBitStreamLite *pBS, int iCodec, uint32_t uNalType);
void PutNalByte(TBitStreamLite *pBS, uint8_t uByte);
/* Copies ISIZE bytes behind a byte-aligned writer, writing 03 before any byte up to 03 that
 * follows two zero bytes. *PZEROCOUNT carries the zero bytes the unit already ends with into the
 * call and out of it, so that a unit can be written in pieces. */
void AL_WriteEscapedBytes(TBitStreamLite *pBS, const uint8_t *pData, int iSize, int *pZeroCount);
/* Start code, header and the RBSP's (IBITCOUNT + 7) / 8 bytes, escaped. */
void WriteNal(TBitStreamLite *pBS, int iCodec, uint32_t uNalType, const TNalHeader *pHeader,
              const uint8_t *pRbsp, int iBitCount);
/* A filler-data unit of ITOTALSIZE bytes, or up to the writer's end when it does not fit; with
 * BPAYLOADUNWRITTEN only its first payload byte is set. Returns the bytes written: 0 when not
 * even the start code, header and stop byte fit, and then nothing is written. */
int WriteFillerData(TBitStreamLite *pBS, int iCodec, uint32_t uNalType, const TNalHeader *pHeader,
                    int iTotalSize, bool bPayloadUnwritten);

#ifdef __cplusplus
}
#endif

#endif
