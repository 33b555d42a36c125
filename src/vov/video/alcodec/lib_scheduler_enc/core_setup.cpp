/*
 * Describes the steps of a picture through one of two interchangeable functions, which the getters
 * hand out as pointers.
 */
#include "src/vov/video/alcodec/lib_scheduler_enc/core_setup.h"

#include <algorithm>

#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

// Clears the whole record, so the slot counts must be set after this call.
void fill_stage(TCoreSetup *setup, int32_t num_core, int32_t stage)
{
	*setup = {};
	for (int32_t core = 0; core < num_core; core++) {
		CoreSetupList_Add(&setup->tCores, core, stage);
		CoreSetupList_Add(&setup->tClockCores, core, stage);
	}
}

} // namespace

extern "C" {

void CoreSetupList_Add(TCoreSetupList *pList, int32_t iCore, int32_t iStage)
{
	// Checked before the write, because the index is the count itself.
	AL_Assert(pList->iCount < AL_CORE_SETUP_LIST_SIZE);
	pList->tStages[pList->iCount++] = {iCore, iStage};
}

bool CoreSetupList_IsEmpty(const TCoreSetupList *pList)
{
	return pList->iCount == 0;
}

int SingleStageCoreSetup(const TEncChanParam *pChParam, TCoreSetup *pSetups)
{
	fill_stage(&pSetups[0], pChParam->uNumCore, 0);
	pSetups[0].iNumCoreSlot0 = pChParam->uNumCore;
	return 1;
}

int TwoStageCoreSetup(const TEncChanParam *pChParam, TCoreSetup *pSetups)
{
	fill_stage(&pSetups[0], pChParam->uNumCore, 0);
	pSetups[0].iNumCoreSlot0 = pChParam->uNumCore;
	// With 4 cores and 2 slices, cores 0 and 1 alone get an Enc2 pair; Enc1 still uses all 4.
	int32_t enc2_cores = std::min<int32_t>(pChParam->uNumCore, pChParam->uNumSlices);
	fill_stage(&pSetups[1], enc2_cores, 1);
	pSetups[1].iNumCoreSlot1 = enc2_cores;
	return 2;
}

void AL_GetSingleStageCoreSetup(AL_PFN_CoreSetup *pfnCoreSetup)
{
	*pfnCoreSetup = SingleStageCoreSetup;
}

void AL_GetTwoStageCoreSetup(AL_PFN_CoreSetup *pfnCoreSetup)
{
	*pfnCoreSetup = TwoStageCoreSetup;
}
}
