/*
 * Scans a level table in order, so its limits must ascend for the lowest fitting level to win.
 */
#include "src/vov/video/alcodec/lib_common/levels_limit.h"

extern "C" uint8_t GetRequiredLevel(uint64_t uValue, const AL_TLevelLimit *pLevelLimits,
                                    int iNbLimits)
{
	for (int i = 0; i < iNbLimits; i++)
		if (pLevelLimits[i].uLimit >= uValue)
			return pLevelLimits[i].uLevel;
	return AL_LEVEL_NONE;
}
