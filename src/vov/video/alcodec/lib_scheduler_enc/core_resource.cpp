/*
 * Keeps one core's account for a scheduler: reserving a channel takes its load from the free
 * capacity and lists its id, releasing undoes both, and slot state is set separately.
 */
#include "src/vov/video/alcodec/lib_scheduler_enc/core_resource.h"

extern "C" {

void AL_CoreResource_Init(TCoreResource *pResource, uint32_t uCapacity, uint32_t uMaxWidth)
{
	*pResource = {};
	for (int slot = 0; slot < AL_CORE_RESOURCE_SLOTS; slot++)
		pResource->uChannel[slot] = AL_CORE_RESOURCE_NO_CHANNEL;
	pResource->uCapacity = uCapacity;
	pResource->uMaxWidth = uMaxWidth;
	IdList_Init(&pResource->tPlaced, pResource->iPlacedIds, AL_CORE_RESOURCE_CHANNELS);
}

void AL_CoreResource_SetClockGroup(TCoreResource *pResource, int iSlot, TClockGroup *pGroup)
{
	pResource->pClockGroup[iSlot] = pGroup;
}

void AL_CoreResource_Reserve(TCoreResource *pResource, uint8_t uChannel, uint32_t uLoad)
{
	// The caller must pass a load that fits, as this unsigned subtraction would wrap to a huge
	// free capacity.
	pResource->uCapacity -= uLoad;
	IdList_Append(&pResource->tPlaced, uChannel);
}

void AL_CoreResource_Release(TCoreResource *pResource, uint8_t uChannel, uint32_t uLoad)
{
	// Must be the same load that was reserved, or the capacity drifts.
	pResource->uCapacity += uLoad;
	IdList_Remove(&pResource->tPlaced, uChannel);
}

bool AL_CoreResource_IsBusy(const TCoreResource *pResource)
{
	return pResource->bBusy[0] || pResource->bBusy[1];
}

bool AL_CoreResource_IsRunning(const TCoreResource *pResource, uint8_t uChannel)
{
	// A matching id is not enough, since SetSlot can store one with the busy flag clear.
	for (int slot = 0; slot < AL_CORE_RESOURCE_SLOTS; slot++)
		if (pResource->bBusy[slot] && pResource->uChannel[slot] == uChannel)
			return true;
	return false;
}

void AL_CoreResource_SetSlot(TCoreResource *pResource, int iSlot, uint8_t uChannel, bool bBusy)
{
	pResource->uChannel[iSlot] = uChannel;
	pResource->bBusy[iSlot] = bBusy;
}
}
