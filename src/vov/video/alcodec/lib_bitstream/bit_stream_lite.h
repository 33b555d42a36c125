/* The bit writer behind every header the library writes in software: fields most significant bit
 * first into a caller's buffer of fixed capacity. A write past the capacity stores nothing there,
 * raises the overflow flag and still counts its bits, so the caller checks the flag once after a
 * whole syntax structure and learns how long it would have been. */
#ifndef ZERCAM_ALCODEC_BIT_STREAM_LITE_H
#define ZERCAM_ALCODEC_BIT_STREAM_LITE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
	uint8_t *pData;
	int32_t iBitCount;
	int32_t iMaxBits;
	uint8_t isOverflow;
} TBitStreamLite;

/* The buffer needs no clearing: a write that starts a byte stores all of it. Sizes of 256 MiB or
 * more assert, so bit counts stay within 31 bits. */
void AL_BitStreamLite_Init(TBitStreamLite *pBS, uint8_t *pBuf, int32_t iBufSize);
void AL_BitStreamLite_Deinit(TBitStreamLite *pBS);
/* Rewinds to the start; an overflow seen before stays raised. */
void AL_BitStreamLite_Reset(TBitStreamLite *pBS);
uint8_t *AL_BitStreamLite_GetData(TBitStreamLite *pBS);
/* The byte that holds the next bit. */
uint8_t *AL_BitStreamLite_GetCurData(TBitStreamLite *pBS);
int AL_BitStreamLite_GetBitsCount(TBitStreamLite *pBS);

/* The low NUMBITS (0 to 32) bits of VALUE; below 32 bits VALUE must fit in them. */
void AL_BitStreamLite_PutBits(TBitStreamLite *pBS, uint8_t iNumBits, uint32_t uValue);
/* u(n). */
void AL_BitStreamLite_PutU(TBitStreamLite *pBS, uint8_t iNumBits, uint32_t uValue);
void AL_BitStreamLite_PutBit(TBitStreamLite *pBS, uint8_t iBit);
/* Writes BIT up to the next byte boundary. */
void AL_BitStreamLite_AlignWithBits(TBitStreamLite *pBS, uint8_t iBit);
/* The alignment that closes an SEI payload: a 1, then 0s to the byte boundary, when unaligned. */
void AL_BitStreamLite_EndOfSEIPayload(TBitStreamLite *pBS);
void AL_BitStreamLite_SkipBits(TBitStreamLite *pBS, int iNumBits);
/* ue(v) for 0 to 2^32 - 2. */
void AL_BitStreamLite_PutUE(TBitStreamLite *pBS, uint32_t uValue);
/* se(v) for every value but INT32_MIN. */
void AL_BitStreamLite_PutSE(TBitStreamLite *pBS, int32_t iValue);

/* floor(log2(VALUE)), -1 for 0. */
int floorLog2(uint64_t uValue);

#ifdef __cplusplus
}
#endif

#endif
