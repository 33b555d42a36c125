/*
 * Keeps a fixed-size group of core numbers, which starts with one core and ignores additions once
 * full.
 */
#include "src/vov/video/alcodec/lib_scheduler_enc/clock_group.h"

extern "C" {

void AL_ClockGroup_Init(TClockGroup *pGroup, int32_t iCore)
{
	*pGroup = {};
	pGroup->iCores[0] = iCore;
	pGroup->iCount = 1;
}

int32_t AL_ClockGroup_AddCore(TClockGroup *pGroup, int32_t iCore)
{
	if (pGroup->iCount < AL_CLOCK_GROUP_CORES)
		pGroup->iCores[pGroup->iCount++] = iCore;
	return pGroup->iCount;
}
}
