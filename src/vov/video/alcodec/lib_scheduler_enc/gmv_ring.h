/* The global-motion ring of an encoder channel: per-picture motion hints, keyed by the source
 * picture number, from which a picture's global motion towards its references is summed. */
#ifndef ZERCAM_ALCODEC_GMV_RING_H
#define ZERCAM_ALCODEC_GMV_RING_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AL_GMV_RING_SIZE 17
/* The largest global motion, in either direction and component. */
#define AL_GMV_MAX 1024

/* An empty entry has every byte 0xFF: picture number and POC -1. */
typedef struct {
	int32_t iPicNum;
	int32_t iPOC;
	int16_t iX;
	int16_t iY;
} TGmvEntry;

typedef struct {
	TGmvEntry tEntries[AL_GMV_RING_SIZE];
	int32_t iWriteIdx;
} TGmvRing;

void AL_GmvRing_Init(TGmvRing *pRing);
/* Overwrites the oldest entry; its POC is unknown until the picture is launched. */
void AL_GmvRing_Add(TGmvRing *pRing, int32_t iPicNum, int16_t iX, int16_t iY);
/* False when no entry has this picture number. */
bool AL_GmvRing_SetPoc(TGmvRing *pRing, int32_t iPicNum, int32_t iPOC);
/* The L0 x, L0 y, L1 x and L1 y motion of the picture; false, with zeros, when an entry it needs
 * is missing. BL1PAST: the L1 reference precedes the picture too. */
bool AL_GmvRing_Compute(const TGmvRing *pRing, int32_t ePicType, int32_t iPicNum, int32_t iL0POC,
                        int32_t iL1POC, int16_t pGmv[4], bool bL1Past);

#ifdef __cplusplus
}
#endif

#endif
