/* What a scheduler keeps of one core: the channel and busy flag of each of its two slots (Enc1,
 * Enc2), the capacity its placed channels leave free, and the clock group of each slot. */
#ifndef ZERCAM_ALCODEC_CORE_RESOURCE_H
#define ZERCAM_ALCODEC_CORE_RESOURCE_H

#include <stdbool.h>
#include <stdint.h>

#include "src/vov/video/alcodec/lib_buf_mngt/id_list.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/clock_group.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AL_CORE_RESOURCE_SLOTS 2
#define AL_CORE_RESOURCE_CHANNELS 32
/* The channel of a slot that holds none. */
#define AL_CORE_RESOURCE_NO_CHANNEL 255

typedef struct {
	uint8_t uChannel[AL_CORE_RESOURCE_SLOTS];
	uint8_t bBusy[AL_CORE_RESOURCE_SLOTS];
	/* 32x32 blocks per second still free on the core. */
	uint32_t uCapacity;
	uint32_t uMaxWidth;
	/* The channels placed on the core; its ids live in iPlacedIds. */
	TIdList tPlaced;
	int32_t iPlacedIds[AL_CORE_RESOURCE_CHANNELS];
	TClockGroup *pClockGroup[AL_CORE_RESOURCE_SLOTS];
} TCoreResource;

void AL_CoreResource_Init(TCoreResource *pResource, uint32_t uCapacity, uint32_t uMaxWidth);
void AL_CoreResource_SetClockGroup(TCoreResource *pResource, int iSlot, TClockGroup *pGroup);
void AL_CoreResource_Reserve(TCoreResource *pResource, uint8_t uChannel, uint32_t uLoad);
void AL_CoreResource_Release(TCoreResource *pResource, uint8_t uChannel, uint32_t uLoad);
/* Either slot busy. */
bool AL_CoreResource_IsBusy(const TCoreResource *pResource);
/* A busy slot holds the channel. */
bool AL_CoreResource_IsRunning(const TCoreResource *pResource, uint8_t uChannel);
void AL_CoreResource_SetSlot(TCoreResource *pResource, int iSlot, uint8_t uChannel, bool bBusy);

#ifdef __cplusplus
}
#endif

#endif
