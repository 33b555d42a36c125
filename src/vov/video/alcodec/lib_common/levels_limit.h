/* The level limits of the AVC and HEVC standards as lookups. Both codecs number levels as the AVC
 * level_idc does (10 for level 1, 11 for 1.1, ..., 62 for 6.2); 9 is AVC's level 1b. A chooser
 * returns the lowest level whose limit admits the value, AL_LEVEL_NONE when none does. */
#ifndef ZERCAM_ALCODEC_LEVELS_LIMIT_H
#define ZERCAM_ALCODEC_LEVELS_LIMIT_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AL_LEVEL_NONE 255u

typedef struct {
	uint32_t uLimit;
	uint8_t uLevel;
} AL_TLevelLimit;

/* The level of the first pair whose limit is not below UVALUE. */
uint8_t GetRequiredLevel(uint64_t uValue, const AL_TLevelLimit *pLevelLimits, int iNbLimits);

bool AL_AVC_CheckLevel(int iLevel);
/* The levels in the order of their limits: 1b (9) ranks between 1 and 1.1; -1 for a number that
 * is no level. */
int AL_AVC_GetLevelRank(int iLevel);
/* SLICES, capped by the level's slice rate at the VUI timing (N, T); unchanged for the profiles
 * and levels without a slice-rate limit and for T 0. */
uint32_t AL_AVC_GetMaxNumberOfSlices(int iProfile, int iLevel, uint32_t uNumUnitsInTick,
                                     uint32_t uTimeScale, uint32_t uNumSlices);
/* MaxCPB in 1000 bits. */
uint32_t AL_AVC_GetMaxCPBSize(int iLevel);
/* Frames of the decoded-picture buffer, 2 to 16. */
uint8_t AL_AVC_GetMaxDPBSize(int iLevel, int iWidth, int iHeight);
uint8_t AL_AVC_GetLevelFromFrameSize(uint64_t uNumMbsPerFrame);
uint8_t AL_AVC_GetLevelFromMBRate(uint64_t uNumMbsPerSecond);
/* Bit rate in kbit/s. */
uint8_t AL_AVC_GetLevelFromBitRate(uint64_t uBitRate);
uint8_t AL_AVC_GetLevelFromDPBSize(uint64_t uNumDpbMbs);

bool AL_HEVC_CheckLevel(int iLevel);
uint32_t AL_HEVC_GetMaxNumberOfSlices(int iLevel);
/* MaxCPB in 1000 bits; tier 1 is the high tier, any other the main tier. */
uint32_t AL_HEVC_GetMaxCPBSize(int iLevel, int iTier);
uint8_t AL_HEVC_GetMaxDPBSize(int iLevel, int iWidth, int iHeight);
/* Luma samples per picture. */
uint8_t AL_HEVC_GetLevelFromFrameSize(uint64_t uNumSamples);
/* Luma samples per second. */
uint8_t AL_HEVC_GetLevelFromPixRate(uint64_t uSamplesPerSecond);
/* Bit rate in kbit/s. */
uint8_t AL_HEVC_GetLevelFromBitRate(uint64_t uBitRate, bool bHighTier);
uint8_t AL_HEVC_GetLevelFromNumCore(int iNumCore);
uint8_t AL_HEVC_GetLevelFromDPBSize(int iNumRef, uint64_t uNumSamples);

#ifdef __cplusplus
}
#endif

#endif
