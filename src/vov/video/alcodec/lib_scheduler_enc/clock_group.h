/* The cores whose clocks a scheduler switches together: the clock goes on before the first of
 * them starts and off once all of them are idle. */
#ifndef ZERCAM_ALCODEC_CLOCK_GROUP_H
#define ZERCAM_ALCODEC_CLOCK_GROUP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AL_CLOCK_GROUP_CORES 4

typedef struct {
	/* The clock was switched on for this group and goes off once all its cores are idle. */
	uint32_t bPending;
	int32_t iCores[AL_CLOCK_GROUP_CORES];
	int32_t iCount;
} TClockGroup;

void AL_ClockGroup_Init(TClockGroup *pGroup, int32_t iCore);
/* The new count; a full group keeps its cores. */
int32_t AL_ClockGroup_AddCore(TClockGroup *pGroup, int32_t iCore);

#ifdef __cplusplus
}
#endif

#endif
