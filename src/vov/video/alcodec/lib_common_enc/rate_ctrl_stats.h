/* The per-frame statistics entries the rate control writes into a picture's status. */
#ifndef ZERCAM_ALCODEC_RATE_CTRL_STATS_H
#define ZERCAM_ALCODEC_RATE_CTRL_STATS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 40 bytes, little-endian. */
typedef struct {
	uint32_t uNumLcuIntra;
	uint32_t uNumLcuInter;
	uint32_t uNumLcuSkip;
	uint32_t uNumCoeffs;
	int16_t iMinQP;
	int16_t iMaxQP;
	uint32_t uNumBytes;
	uint64_t uSse;
	uint64_t uSad;
} TRateCtrlStats;

#ifdef __cplusplus
}
#endif

#endif
