/* The EP1 buffer of a channel (lambdas, scaling lists, per-picture tables) and the lambdas it can
 * take from a file. */
#ifndef ZERCAM_ALCODEC_LAMBDA_FILE_H
#define ZERCAM_ALCODEC_LAMBDA_FILE_H

#include <stdbool.h>
#include <stdint.h>

#include "src/vov/video/alcodec/lib_common/mem_desc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flag of TBufferEP: the buffer starts with lambdas from a file. */
#define AL_EP1_LAMBDAS_LOADED 0x1u
/* Flag of TBufferEP: the hardware tables (scaling lists, JPEG tables) are written. */
#define AL_EP1_TABLES_PRESENT 0x10u

typedef struct {
	uint32_t uFlags;
	TMemDesc tMD;
} TBufferEP;

/* A pair of hexadecimal digits (either case) as a byte; other characters count as 0. */
uint8_t HexPairToByte(char cHigh, char cLow);
/* Reads 52 lines, each starting with eight hexadecimal digits of a 32-bit number, into the first
 * 208 bytes of the buffer, least significant byte first, and raises AL_EP1_LAMBDAS_LOADED. False,
 * with the buffer and its flags unchanged, without such a file or with fewer lines. */
bool LoadLambdaFile(const char *pPath, TBufferEP *pEP);
/* The built-in table at the start of the buffer. */
void CopyDefaultLambdas(TBufferEP *pEP);

#ifdef __cplusplus
}
#endif

#endif
