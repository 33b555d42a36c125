/* Text dumps of device memory for a hardware model: one 32-bit word per line, "%08X\n", words
 * read little-endian. Shared by the encoder's trace writers. */
#ifndef ZERCAM_ALCODEC_COMMON_TRACES_H
#define ZERCAM_ALCODEC_COMMON_TRACES_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The size of a trace base name, its terminating zero included. */
#define AL_TRACE_PATH_SIZE 512

/* Opens PATH; a failure prints the "Couldn't open" line and gives NULL. */
FILE *safe_fopen(const char *sPath, const char *sMode);

/* Writes the base name of a core's trace files ("<folder>/<prefix>Encoder<core>_<frame>",
 * "Jpeg" and core + 1 for JPEG, no frame part for a negative frame) into SOUT, which holds
 * AL_TRACE_PATH_SIZE bytes. A name that does not fit prints the too-long line and gives false:
 * that step's trace is skipped. */
bool getBasePathName(const char *sFolder, const char *sPrefix, int iFrame, char *sOut, int iCore,
                     int eCodec);

/* Opens the file BASE followed by SUFFIX (see safe_fopen). */
FILE *AL_Trace_Open(const char *sBase, const char *sSuffix, const char *sMode);

void AL_Trace_Word(FILE *pFile, uint32_t uWord);
/* Writes UCOUNT padding words. */
void AL_Trace_Padding(FILE *pFile, uint64_t uCount);
/* Writes the words of USIZE bytes at PMEM, a partial last word padded with zero bytes. */
void AL_Trace_Memory(FILE *pFile, const uint8_t *pMem, uint64_t uSize);
/* Opens BASE + SUFFIX with "wt", writes USIZE bytes of PMEM and closes it. */
void AL_Trace_DumpMemory(const char *sBase, const char *sSuffix, const uint8_t *pMem,
                         uint64_t uSize);

#ifdef __cplusplus
}
#endif

#endif
