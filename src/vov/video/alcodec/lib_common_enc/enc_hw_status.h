/* The status of a hardware run as the command-list entry reports it, then of a whole picture
 * merged over its slices and cores. The statistics are the hardware's; the rate control reads
 * them unchanged. */
#ifndef ZERCAM_ALCODEC_ENC_HW_STATUS_H
#define ZERCAM_ALCODEC_ENC_HW_STATUS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
	uint8_t bStreamOverflow;
	uint8_t bStreamFull;
	/* Bit 30 of the Enc2 stream word, or the stream nearly full. */
	uint8_t bStreamAlmostFull;
	uint32_t uNumParts;
	uint32_t uNumBytes;
	uint32_t uStreamWord2;
	/* Words 0x10C to 0x114: intra, inter and skipped LCUs. */
	uint32_t uNumLcuIntra;
	uint32_t uNumLcuInter;
	uint32_t uNumLcuSkip;
	/* Word 0x11C: coded coefficients. */
	uint32_t uNumCoeffs;
	/* Words 0x120 to 0x128. */
	uint32_t uStat120[3];
	/* The halves of word 0x12C. */
	uint16_t uStat12C;
	uint16_t uStat12E;
	uint32_t uStat130;
	/* Bits 0 to 27 of word 0x134. */
	uint32_t uStat134;
	/* Word 0x138: byte 0, byte 1, bits 16 to 31. */
	int16_t iMinQP;
	int16_t iMaxQP;
	uint16_t uSumQP;
	/* Words 0x13C to 0x154. */
	uint32_t uStat13C[7];
	/* Words 0x158/0x15C and 0x160/0x164, high word first. */
	uint64_t uSse;
	uint64_t uSad;
	/* Written by the channel manager. */
	uint32_t uTotal;
} TEncHwStatus;

/* Minimum QP 0x7FFF, everything else 0. */
void AL_EncHwStatus_Reset(TEncHwStatus *pStatus);
/* The statistics of a command-list entry (its bytes as the hardware wrote them). */
void AL_EncHwStatus_FromCmdList(const uint8_t *pEntry, TEncHwStatus *pStatus);
/* The stream words of the path the entry ran on. */
void AL_EncHwStatus_StreamFromCmdList(const uint8_t *pEntry, TEncHwStatus *pStatus,
                                      uint32_t uStreamSize);
void AL_EncHwStatus_Merge(TEncHwStatus *pPicStatus, const TEncHwStatus *pSliceStatus);
void AL_EncHwStatus_MergeStream(TEncHwStatus *pPicStatus, const TEncHwStatus *pPartStatus);
/* Writes uTotal and the byte count to words 12 and 13 of the command-register block and the full
 * flag to bit 1 of word 14, keeping its other bits. */
void AL_EncHwStatus_ToCmdRegs(const TEncHwStatus *pStatus, uint32_t *pCmdRegs);

#ifdef __cplusplus
}
#endif

#endif
