/* Which cores and stages a picture step needs: a short list of (core, stage) pairs, and the two
 * ways of filling it, in one step on every core or in two (all cores in Enc1, then up to one core
 * per slice in Enc2). */
#ifndef ZERCAM_ALCODEC_CORE_SETUP_H
#define ZERCAM_ALCODEC_CORE_SETUP_H

#include <stdbool.h>
#include <stdint.h>

#include "al_enc_settings.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AL_CORE_SETUP_LIST_SIZE 16

typedef struct {
	int32_t iCore;
	/* 0 Enc1 (or JPEG), 1 Enc2. */
	int32_t iStage;
} TCoreStage;

typedef struct {
	TCoreStage tStages[AL_CORE_SETUP_LIST_SIZE];
	int32_t iCount;
} TCoreSetupList;

/* One step of a picture: the (core, stage) pairs it runs, how many cores it uses in each slot,
 * and the pairs whose clocks it needs. */
typedef struct {
	TCoreSetupList tCores;
	int32_t iNumCoreSlot0;
	int32_t iNumCoreSlot1;
	TCoreSetupList tClockCores;
} TCoreSetup;

/* Fills one record per step of a picture and returns the number of steps. */
typedef int (*AL_PFN_CoreSetup)(const TEncChanParam *pChParam, TCoreSetup *pSetups);

/* The list holds AL_CORE_SETUP_LIST_SIZE pairs; callers never add more. */
void CoreSetupList_Add(TCoreSetupList *pList, int32_t iCore, int32_t iStage);
bool CoreSetupList_IsEmpty(const TCoreSetupList *pList);

int SingleStageCoreSetup(const TEncChanParam *pChParam, TCoreSetup *pSetups);
int TwoStageCoreSetup(const TEncChanParam *pChParam, TCoreSetup *pSetups);
void AL_GetSingleStageCoreSetup(AL_PFN_CoreSetup *pfnCoreSetup);
void AL_GetTwoStageCoreSetup(AL_PFN_CoreSetup *pfnCoreSetup);

#ifdef __cplusplus
}
#endif

#endif
