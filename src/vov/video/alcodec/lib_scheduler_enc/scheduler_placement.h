// Where a channel runs: the cores that take its codec, whether their budget and widths can carry
// it at all, and the first core of a run of N consecutive cores with room for its load.
#pragma once

#include <cstdint>

#include "src/vov/video/alcodec/lib_scheduler_enc/scheduler.h"

namespace alcodec {

// The compatible core indexes (the JPEG core included), in increasing order.
int getCompatibleCores(const TSchedulerEnc *pCtx, uint32_t eProfile, int32_t *pCores);
bool NotEnoughResources(const TSchedulerEnc *pCtx, const TEncChanParam *pChParam, uint32_t uLoad);
bool NumCoreIsSane(const TSchedulerEnc *pCtx, const TEncChanParam *pChParam, uint32_t uLoad);
// -1 when no run of N cores takes the channel.
int CheckCoreAvailability(const TSchedulerEnc *pCtx, const TEncChanParam *pChParam, uint32_t uLoad,
                          int iNumCore);

} // namespace alcodec
