/*
 * Shares the encoder cores and the one JPEG core behind them among channels. Creating a channel
 * finds it a run of neighbouring cores and reserves its load there; later calls queue frames and
 * buffers on the channel, and most then run Process. A Process pass hands finished pictures to
 * their owners, turns off unused clocks, frees channels marked for destruction, moves idle ones
 * and launches at most one step. When a core ends, its callback finds the channel by core and slot
 * and may start another pass. The scheduler mutex guards the id lists, channel handles and core
 * slots, and is given up while an owner's callback runs.
 */
#include "src/vov/video/alcodec/lib_scheduler_enc/scheduler.h"

#include <cstring>
#include <utility>

#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/core_budget.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/scheduler_placement.h"

namespace {

using alcodec::RtosLock;

constexpr uint32_t kInitReg = 0x8010;
constexpr uint32_t kInitValue = 0x1000;

// Error codes of channel creation.
constexpr uint32_t kErrNoChannel = 141;
// NumCoreIsSane refused the core count and load, before a run of cores was looked for.
constexpr uint32_t kErrPower = 142;
// No run of the asked length, nor a longer one up to numCore, takes the channel.
constexpr uint32_t kErrSpread = 143;
constexpr uint32_t kErrMemory = 135;
// The channel's own setup failed. 128 is also where errors begin: creation goes on when the
// parameter check gives a lower value.
constexpr uint32_t kErrSetup = 128;

// Null for an id out of range or without a channel. The handle is looked up afresh on each call,
// so code that gave up the mutex has to ask again instead of keeping the pointer.
TChannelCtx *channel_of(TSchedulerEnc *ctx, uint8_t id)
{
	if (id >= AL_SCHEDULER_MAX_CHANNELS || !ctx->hChannels[id])
		return nullptr;
	return reinterpret_cast<TChannelCtx *>(
	        ctx->pAllocator->vtable->pfnGetVirtualAddr(ctx->pAllocator, ctx->hChannels[id]));
}

// Looks only at the cores of the channel's present run, so uFirstCore may change only while the
// channel is idle: moved earlier, a running channel would be looked for on the wrong cores.
bool is_idle(TSchedulerEnc *ctx, const TChannelCtx *chan)
{
	for (int c = chan->uFirstCore; c < chan->uFirstCore + chan->uNumCoreReserved; c++)
		if (AL_CoreResource_IsRunning(&ctx->CoreResources[c], chan->uChannelId))
			return false;
	return true;
}

// Each core carries an equal part of the load, rounded down: 100 over 3 cores puts 33 on each. N
// must not be 0.
void reserve(TSchedulerEnc *ctx, uint8_t id, int first, int n, uint32_t load)
{
	for (int c = first; c < first + n; c++)
		AL_CoreResource_Reserve(&ctx->CoreResources[c], id, load / uint32_t(n));
}

// Undoes reserve, and has to get the same run, count and load, so that each core gives back
// exactly the part it took.
void release(TSchedulerEnc *ctx, uint8_t id, int first, int n, uint32_t load)
{
	for (int c = first; c < first + n; c++)
		AL_CoreResource_Release(&ctx->CoreResources[c], id, load / uint32_t(n));
}

// The free ids stay in increasing order, so creation always takes the lowest.
void put_back_id(TSchedulerEnc *ctx, uint8_t id)
{
	TIdList &list = ctx->tFreeIds;
	IdList_Append(&list, id);
	// The list was sorted before the append, so only the new id has to sink: 2, 5, 7 and a
	// returned 3 go from 2, 5, 7, 3 to 2, 3, 5, 7.
	for (int i = list.iCount - 1; i > 0 && list.pIds[i - 1] > list.pIds[i]; i--)
		std::swap(list.pIds[i - 1], list.pIds[i]);
}

// Gives the core the next unused clock group and points all its slots at it, so the core's stages
// share one clock state. The group count must be zeroed before the first call.
void init_core(TSchedulerEnc *ctx, int core, const TCoreBudget &budget)
{
	AL_CoreResource_Init(&ctx->CoreResources[core], uint32_t(budget.iCapacity),
	                     uint32_t(budget.iMaxWidth));
	TClockGroup *group = &ctx->ClockGroups[ctx->iNumClockGroups++];
	AL_ClockGroup_Init(group, core);
	for (int slot = 0; slot < AL_CORE_RESOURCE_SLOTS; slot++)
		AL_CoreResource_SetClockGroup(&ctx->CoreResources[core], slot, group);
}

bool group_busy(TSchedulerEnc *ctx, const TClockGroup *group)
{
	for (int i = 0; i < group->iCount; i++)
		if (AL_CoreResource_IsBusy(&ctx->CoreResources[group->iCores[i]]))
			return true;
	return false;
}

// Turns off the clocks that launch turned on, once no core of their group is busy.
void release_clocks(TSchedulerEnc *ctx)
{
	for (int core = 0; core < ctx->numCore; core++) {
		TCoreSetupList list{};
		for (int slot = 0; slot < AL_CORE_RESOURCE_SLOTS; slot++) {
			TClockGroup *group = ctx->CoreResources[core].pClockGroup[slot];
			if (group->bPending && !group_busy(ctx, group)) {
				CoreSetupList_Add(&list, core, slot);
				// The core's other slots share this group; with the mark cleared they are not
				// listed a second time, and the next launch knows to turn the clock on again.
				group->bPending = 0;
			}
		}
		AL_CoreManager_ClockOffIfListed(&ctx->CoreManagers[core], &list);
	}
}

// JPEG channels that put their pictures into the going channel's stream buffers go back to their
// own: its stream manager goes with it.
void forget_shared_streams(TSchedulerEnc *ctx, const TChannelCtx *going)
{
	for (uint8_t id = 0; id < AL_SCHEDULER_MAX_CHANNELS; id++) {
		TChannelCtx *chan = channel_of(ctx, id);
		if (!chan || chan == going || chan->pSharedStreamMngr != going->pStreamMngr)
			continue;
		// The channel's mutex is taken while the scheduler's is held; taking the two in the
		// opposite order elsewhere could deadlock.
		RtosLock lock(chan->Mutex);
		chan->pSharedStreamMngr = nullptr;
	}
}

void destroy_idle_channels(TSchedulerEnc *ctx)
{
	for (uint8_t id = 0; id < AL_SCHEDULER_MAX_CHANNELS; id++) {
		TChannelCtx *chan = channel_of(ctx, id);
		// A marked channel that still runs is left for a later pass.
		if (!chan || !chan->bDestroy || !is_idle(ctx, chan))
			continue;
		release(ctx, id, chan->uFirstCore, chan->uNumCoreReserved, chan->uLoad);
		IdList_Remove(&ctx->tActiveIds, id);
		// Has to come before the deinit, while the going channel's stream manager can still be
		// compared and nobody is left pointing at it.
		forget_shared_streams(ctx, chan);
		AL_ChannelMngr_Deinit(chan);
		ctx->pAllocator->vtable->pfnFree(ctx->pAllocator, ctx->hChannels[id]);
		// From here channel_of gives null for the id; only then does the id go back to the free
		// list for a new channel.
		ctx->hChannels[id] = nullptr;
		put_back_id(ctx, id);
	}
}

// An idle channel moves to the run the candidate order prefers now. When no run takes it (its
// parameters changed since), it keeps the run it has.
void TryToShiftChannels(TSchedulerEnc *ctx)
{
	for (uint8_t id = 0; id < AL_SCHEDULER_MAX_CHANNELS; id++) {
		TChannelCtx *chan = channel_of(ctx, id);
		if (!chan || !is_idle(ctx, chan))
			continue;
		int n = chan->uNumCoreReserved;
		// The channel's own load comes off first, or it would count against the channel when its
		// present cores are weighed again.
		release(ctx, id, chan->uFirstCore, n, chan->uLoad);
		int core = alcodec::CheckCoreAvailability(ctx, &chan->tChanParam, chan->uLoad, n);
		if (core < 0)
			core = chan->uFirstCore;
		reserve(ctx, id, core, n, chan->uLoad);
		chan->uFirstCore = uint8_t(core);
		chan->pCoreMngr = &ctx->CoreManagers[core];
	}
}

// One busy core is enough to hold back the whole step, whichever channel keeps it busy.
bool any_busy(TSchedulerEnc *ctx, const TCoreSetupList &list)
{
	for (int i = 0; i < list.iCount; i++)
		if (AL_CoreResource_IsBusy(&ctx->CoreResources[list.tStages[i].iCore]))
			return true;
	return false;
}

// Keeps the candidates whose run does not overlap BLOCKED's.
void getNonConcurrents(TSchedulerEnc *ctx, TIdList *candidates, const TChannelCtx *blocked)
{
	// The runs are half-open: a blocked run of 2 cores from core 1 is [1, 3), so a channel on core
	// 0 alone stays a candidate, and one starting at core 2 drops out.
	int first = blocked->uFirstCore, last = first + blocked->uNumCoreReserved;
	int32_t kept[AL_SCHEDULER_MAX_CHANNELS];
	int count = 0;
	for (int i = 0; i < candidates->iCount; i++) {
		TChannelCtx *chan = channel_of(ctx, uint8_t(candidates->pIds[i]));
		// The blocked channel itself always goes, so each call shortens the list and the loop in
		// launch_step ends.
		if (!chan || chan == blocked)
			continue;
		int a = chan->uFirstCore, b = a + chan->uNumCoreReserved;
		if (b <= first || a >= last)
			kept[count++] = candidates->pIds[i];
	}
	// The survivors were collected aside, as the list is refilled in place; they keep their order,
	// and so their turn.
	IdList_Clear(candidates);
	for (int i = 0; i < count; i++)
		IdList_Append(candidates, kept[i]);
}

void launch(TSchedulerEnc *ctx, TChannelCtx *chan, const TCoreSetupList &list)
{
	// Channels take turns: launch_step tries the list from the front, so the one launched now is
	// tried last next time.
	IdList_MoveToBack(&ctx->tActiveIds, chan->uChannelId);
	for (int core = chan->uFirstCore; core < chan->uFirstCore + chan->uNumCoreReserved;
	     core++) {
		TCoreSetupList clocks{};
		for (int i = 0; i < list.iCount; i++) {
			const TCoreStage &stage = list.tStages[i];
			if (stage.iCore != core)
				continue;
			TClockGroup *group = ctx->CoreResources[core].pClockGroup[stage.iStage];
			// A pending group already has its clock on. Two stages of the list on one core share a
			// group, so only the first of them is added.
			if (!group->bPending) {
				group->bPending = 1;
				CoreSetupList_Add(&clocks, stage.iCore, stage.iStage);
			}
		}
		AL_CoreManager_ClockOnIfListed(&ctx->CoreManagers[core], &clocks);
	}
	// The slots are marked before the step starts, since the end-of-core callback finds the
	// channel through them.
	for (int i = 0; i < list.iCount; i++)
		AL_CoreResource_SetSlot(&ctx->CoreResources[list.tStages[i].iCore],
		                        list.tStages[i].iStage, chan->uChannelId, true);
	AL_ChannelMngr_LaunchStep(chan, &list);
}

// At most one launch per call.
void launch_step(TSchedulerEnc *ctx)
{
	// Works on a copy of the active list, from which channels that cannot go are struck until one
	// launches or none is left.
	int32_t storage[AL_SCHEDULER_MAX_CHANNELS];
	TIdList candidates;
	IdList_Init(&candidates, storage, AL_SCHEDULER_MAX_CHANNELS);
	IdList_Copy(&ctx->tActiveIds, &candidates);
	while (candidates.iCount > 0) {
		uint8_t id = uint8_t(candidates.pIds[0]);
		TChannelCtx *chan = channel_of(ctx, id);
		if (!chan || !is_idle(ctx, chan) || !AL_ChannelMngr_IsEnabled(chan)) {
			IdList_Remove(&candidates, id);
			continue;
		}
		TCoreSetupList list{};
		AL_ChannelMngr_PrepareStep(chan, &list);
		if (list.iCount == 0) {
			IdList_Remove(&candidates, id);
			continue;
		}
		// The step is ready but its cores are taken. Later channels that share a core with it are
		// struck too, so they cannot slip in ahead and keep it waiting; those on other cores may
		// still launch.
		if (any_busy(ctx, list)) {
			getNonConcurrents(ctx, &candidates, chan);
			continue;
		}
		launch(ctx, chan, list);
		return;
	}
}

// Outputs reach their owners without the scheduler mutex held, so an owner may call back in.
// Called and returns with the mutex held once.
void deliver_outputs(TSchedulerEnc *ctx)
{
	// The active list can change while the mutex is given up below: a channel may be created, or a
	// launch from AL_SchedulerEnc_ReleaseRecPicture may reorder it. The copy keeps the walk
	// steady; a channel added meanwhile has its turn at the next call.
	int32_t storage[AL_SCHEDULER_MAX_CHANNELS];
	TIdList snapshot;
	IdList_Init(&snapshot, storage, AL_SCHEDULER_MAX_CHANNELS);
	IdList_Copy(&ctx->tActiveIds, &snapshot);
	for (int i = 0; i < snapshot.iCount; i++) {
		// Filled by value, so the status handed to the owner does not depend on the channel while
		// the mutex is free.
		TOutputDelivery out;
		for (;;) {
			TChannelCtx *chan = channel_of(ctx, uint8_t(snapshot.pIds[i]));
			if (!chan || !AL_ChannelMngr_GetOutput(chan, &out))
				break;
			Rtos_ReleaseMutex(ctx->Mutex);
			// Without a callback the output is dropped. A null status tells the owner that this is
			// the end-of-stream notice and not a picture.
			if (out.pfnEndEncoding)
				out.pfnEndEncoding(out.pUser, out.uChannel,
				                   out.bEndOfStreamNotice ? nullptr : &out.tStatus,
				                   out.uTag1, out.uTag2);
			Rtos_GetMutex(ctx->Mutex);
		}
	}
}

void Process(TSchedulerEnc *ctx)
{
	Rtos_GetMutex(ctx->Mutex);
	// Only one pass runs at a time. A call from another thread, or from an owner's callback inside
	// deliver_outputs, leaves a mark and returns, and the running loop does its work.
	if (ctx->eProcessStatus != AL_SCHEDULER_NO_PROCESS) {
		ctx->eProcessStatus = AL_SCHEDULER_PROCESS_AGAIN;
		Rtos_ReleaseMutex(ctx->Mutex);
		return;
	}
	ctx->eProcessStatus = AL_SCHEDULER_PROCESSING;
	for (;;) {
		// Outputs go out before channels are destroyed, so finished pictures are fetched while
		// their channel still exists. Destruction precedes the shift and the launch, which can
		// then use the cores it freed.
		deliver_outputs(ctx);
		release_clocks(ctx);
		destroy_idle_channels(ctx);
		TryToShiftChannels(ctx);
		launch_step(ctx);
		deliver_outputs(ctx);
		AL_Assert(ctx->eProcessStatus != AL_SCHEDULER_NO_PROCESS);
		// This test and the reset to AL_SCHEDULER_NO_PROCESS happen under one hold of the mutex,
		// so a call cannot leave its mark between them and be forgotten.
		if (ctx->eProcessStatus != AL_SCHEDULER_PROCESS_AGAIN)
			break;
		ctx->eProcessStatus = AL_SCHEDULER_PROCESSING;
	}
	ctx->eProcessStatus = AL_SCHEDULER_NO_PROCESS;
	Rtos_ReleaseMutex(ctx->Mutex);
}

// Gives up the mutex that creation holds, so it must be the last step of a failing path, after
// whatever was taken has been given back.
uint8_t fail(TSchedulerEnc *ctx, uint32_t *err, uint32_t code)
{
	*err = code;
	Rtos_ReleaseMutex(ctx->Mutex);
	return AL_SCHEDULER_NO_CHANNEL;
}

} // namespace

extern "C" {

// Returns 0, or -1 for a core count out of range or a missing mutex. Cores 0 to numCore - 1 encode
// video and index numCore is the JPEG core, so the core arrays need numCore + 1 entries.
int AL_SchedulerEnc_Init(TSchedulerEnc *pCtx, TAllocator *pAllocator, TAllocator *pDmaAllocator,
                         TIpCtrl *pIpCtrl, int32_t numCore, uint32_t uClock)
{
	if (numCore < 1 || numCore > AL_SCHEDULER_MAX_ENC_CORES)
		return -1;
	AL_Assert(pIpCtrl && pAllocator && pDmaAllocator);
	pCtx->numCore = numCore;
	pCtx->pIpCtrl = pIpCtrl;
	pCtx->pAllocator = pAllocator;
	pCtx->pDmaAllocator = pDmaAllocator;
	IdList_Init(&pCtx->tFreeIds, pCtx->iFreeIds, AL_SCHEDULER_MAX_CHANNELS);
	IdList_Init(&pCtx->tActiveIds, pCtx->iActiveIds, AL_SCHEDULER_MAX_CHANNELS);
	pCtx->Mutex = Rtos_CreateMutex();
	pCtx->RegsMutex = Rtos_CreateMutex();
	if (!pCtx->Mutex || !pCtx->RegsMutex) {
		Rtos_DeleteMutex(pCtx->RegsMutex);
		Rtos_DeleteMutex(pCtx->Mutex);
		return -1;
	}
	pCtx->uClock = uClock;
	// Appending in rising order sets up the sorted free list that put_back_id maintains.
	for (int32_t id = 0; id < AL_SCHEDULER_MAX_CHANNELS; id++) {
		IdList_Append(&pCtx->tFreeIds, id);
		pCtx->hChannels[id] = nullptr;
	}
	std::memset(pCtx->ClockGroups, 0, sizeof(pCtx->ClockGroups));
	pCtx->iNumClockGroups = 0;
	pIpCtrl->vtable->pfnWriteRegister(pIpCtrl, kInitReg, kInitValue);
	TCoreManagerCallBack callback{AL_SchedulerEnc_EndOfCoreCallBack, pCtx};
	TCoreBudget budget;
	AL_CoreBudget_InitCodec(&budget, int32_t(uClock), AL_CODEC_AVC);
	for (int core = 0; core < numCore; core++) {
		init_core(pCtx, core, budget);
		AL_CoreManager_InitEnc(&pCtx->CoreManagers[core], callback, pIpCtrl, uint8_t(core),
		                       pCtx->RegsMutex);
	}
	// The budget is filled again for JPEG, whose core has its own capacity and widest picture.
	AL_CoreBudget_InitCodec(&budget, int32_t(uClock), AL_CODEC_JPEG);
	init_core(pCtx, numCore, budget);
	AL_CoreManager_InitJpeg(&pCtx->CoreManagers[numCore], callback, pIpCtrl, numCore,
	                        uint8_t(numCore), pCtx->RegsMutex);
	pCtx->eProcessStatus = AL_SCHEDULER_NO_PROCESS;
	return 0;
}

void AL_SchedulerEnc_Deinit(TSchedulerEnc *pCtx)
{
	if (!pCtx)
		return;
	// The bound includes numCore, the JPEG core. The managers go first, as they were given
	// RegsMutex at initialisation.
	for (int core = 0; core <= pCtx->numCore; core++)
		AL_CoreManager_Deinit(&pCtx->CoreManagers[core]);
	Rtos_DeleteMutex(pCtx->RegsMutex);
	Rtos_DeleteMutex(pCtx->Mutex);
}

// The mutex is held from the first check to the reservation, so the run of cores found is still
// free when it is reserved. On return pChParam->uNumCore holds the count settled on, which may
// differ from the one asked for.
uint8_t AL_SchedulerEnc_CreateChannel2(TSchedulerEnc *pCtx, TEncChanParam *pChParam,
                                       const uint8_t *pEP1Template,
                                       AL_PFN_EndEncoding fnEndEncoding, void *pUserEndEncoding,
                                       uint32_t *eErrorCode, TAllocator *pChannelAllocator)
{
	Rtos_GetMutex(pCtx->Mutex);
	TCoreBudget budget;
	AL_CoreBudget_InitCodec(&budget, int32_t(pCtx->uClock), AL_GET_CODEC(pChParam->eProfile));
	// A count of 0 leaves the choice to the budget.
	int iAsked = pChParam->uNumCore ? pChParam->uNumCore
	                                : AL_CoreBudget_GetNumCore(&budget, pChParam);
	pChParam->uNumCore = uint8_t(iAsked);
	*eErrorCode = AL_ChannelMngr_CheckParam(pChParam);
	if (*eErrorCode >= 128)
		return fail(pCtx, eErrorCode, *eErrorCode);
	uint32_t uLoad = AL_CoreBudget_GetLoad(&budget, pChParam->eEncOptions, pChParam->uEncWidth,
	                                       pChParam->uEncHeight, pChParam->tRCParam.uFrameRate,
	                                       pChParam->tRCParam.uClkRatio);
	if (!alcodec::NumCoreIsSane(pCtx, pChParam, uLoad))
		return fail(pCtx, eErrorCode, kErrPower);
	int core = -1, n = pChParam->uNumCore;
	// When the asked length does not fit, longer runs are tried, as each core then carries less: a
	// load of 900 asked on 2 of 4 cores is tried as 450, 300 and 225 per core. A count above
	// numCore skips the loop and ends in kErrSpread.
	for (; n <= pCtx->numCore; n++) {
		core = alcodec::CheckCoreAvailability(pCtx, pChParam, uLoad, n);
		if (core >= 0)
			break;
	}
	if (core < 0)
		return fail(pCtx, eErrorCode, kErrSpread);
	// The parameters were checked for the asked count, so the wider run needs its own check.
	if (n != iAsked) {
		pChParam->uNumCore = uint8_t(n);
		*eErrorCode = AL_ChannelMngr_CheckParam(pChParam);
		if (*eErrorCode >= 128)
			return fail(pCtx, eErrorCode, *eErrorCode);
	}
	if (pCtx->tFreeIds.iCount == 0)
		return fail(pCtx, eErrorCode, kErrNoChannel);
	uint8_t id = uint8_t(pCtx->tFreeIds.pIds[0]);
	IdList_Remove(&pCtx->tFreeIds, id);
	TAllocator *alloc = pCtx->pAllocator;
	AL_HANDLE handle = alloc->vtable->pfnAlloc(alloc, sizeof(TChannelCtx));
	if (!handle) {
		put_back_id(pCtx, id);
		return fail(pCtx, eErrorCode, kErrMemory);
	}
	pCtx->hChannels[id] = handle;
	auto *chan =
	        reinterpret_cast<TChannelCtx *>(alloc->vtable->pfnGetVirtualAddr(alloc, handle));
	std::memset(chan, 0, sizeof(*chan));
	TChannelCallBacks callbacks{fnEndEncoding, pUserEndEncoding, AL_SchedulerEnc_ReleaseCores,
	                            pCtx};
	// No cores are reserved yet, so a failure here has only the memory, the handle and the id to
	// undo.
	if (!AL_ChannelMngr_Init(chan, pChParam, &pCtx->CoreManagers[core], uint8_t(core), id,
	                         uLoad, alloc, pChannelAllocator, &callbacks, pEP1Template,
	                         pCtx->numCore, int32_t(pCtx->uClock))) {
		alloc->vtable->pfnFree(alloc, handle);
		pCtx->hChannels[id] = nullptr;
		put_back_id(pCtx, id);
		return fail(pCtx, eErrorCode, kErrSetup);
	}
	reserve(pCtx, id, core, n, uLoad);
	IdList_Append(&pCtx->tActiveIds, id);
	Rtos_ReleaseMutex(pCtx->Mutex);
	return id;
}

// The channel works with the DMA allocator given at initialisation; its context still comes from
// the general one.
uint8_t AL_SchedulerEnc_CreateChannel(TSchedulerEnc *pCtx, TEncChanParam *pChParam,
                                      const uint8_t *pEP1Template, AL_PFN_EndEncoding fnEndEncoding,
                                      void *pUserEndEncoding, uint32_t *eErrorCode)
{
	return AL_SchedulerEnc_CreateChannel2(pCtx, pChParam, pEP1Template, fnEndEncoding,
	                                      pUserEndEncoding, eErrorCode, pCtx->pDmaAllocator);
}

// Only asks for the destruction: the channel is freed by the first pass that finds it idle, which
// may be well after this returns. For an id without a channel, fnDone is not called.
void AL_SchedulerEnc_DestroyChannel(TSchedulerEnc *pCtx, uint8_t uChannel,
                                    AL_PFN_DestroyDone fnDone, void *pUserDone)
{
	{
		// The lock ends before Process. Held on, it would leave the mutex taken twice, and the
		// single release in deliver_outputs would not free it for the owner's callback.
		RtosLock guard(pCtx->Mutex);
		TChannelCtx *chan = channel_of(pCtx, uChannel);
		if (!chan)
			return;
		AL_ChannelMngr_RequestDestroy(chan, fnDone, pUserDone);
	}
	Process(pCtx);
}

void AL_SchedulerEnc_GetBufferRequirements(TBufferRequirements *pReq, TSchedulerEnc *pCtx,
                                           uint8_t uChannel)
{
	AL_ChannelMngr_GetBufferRequirements(pReq, channel_of(pCtx, uChannel));
}

void AL_SchedulerEnc_PutRefBuffer(TSchedulerEnc *pCtx, uint8_t uChannel, uint32_t uPhysAddr,
                                  uint8_t *pVirtAddr, uint32_t uSize, uint32_t, uintptr_t hHandle0,
                                  uintptr_t hHandle1)
{
	bool bRet = AL_ChannelMngr_PutRefBuffer(channel_of(pCtx, uChannel), uPhysAddr, pVirtAddr,
	                                        uSize, hHandle0, hHandle1);
	AL_Assert(bRet);
}

bool AL_SchedulerEnc_PutStreamBuffer(TSchedulerEnc *pCtx, uint8_t uChannel, uint32_t uPhysAddr,
                                     uint8_t *pVirtAddr, uint32_t uSize, uint32_t uOffset,
                                     uintptr_t uTag1, uintptr_t uTag2, void *pMeta)
{
	{
		RtosLock guard(pCtx->Mutex);
		TChannelCtx *chan = channel_of(pCtx, uChannel);
		if (!chan || !AL_ChannelMngr_PutStreamBuffer(chan, uPhysAddr, pVirtAddr, uSize,
		                                             uOffset, uTag1, uTag2, pMeta))
			return false;
	}
	// The new buffer may be what a step was waiting for, so a pass tries to launch it.
	Process(pCtx);
	return true;
}

bool AL_SchedulerEnc_PutIntermBuffer(TSchedulerEnc *pCtx, uint8_t uChannel, uint32_t uPhysAddr,
                                     uint8_t *pVirtAddr)
{
	return AL_ChannelMngr_PutIntermBuffer(channel_of(pCtx, uChannel), uPhysAddr, pVirtAddr);
}

bool AL_SchedulerEnc_EncodeOneFrame(TSchedulerEnc *pCtx, uint8_t uChannel,
                                    const TEncFrameInfo *pFrameInfo,
                                    const TEncRequestInfo *pRequestInfo,
                                    const TSrcBufAddrs *pBufAddrs)
{
	bool bQueued;
	{
		RtosLock guard(pCtx->Mutex);
		TChannelCtx *chan = channel_of(pCtx, uChannel);
		bQueued = chan &&
		          AL_ChannelMngr_EncodeOneFrame(chan, pFrameInfo, pRequestInfo, pBufAddrs);
	}
	// Runs even if the frame was refused. Owners' callbacks may be called on this thread before
	// the function returns; the result says only whether the frame was queued.
	Process(pCtx);
	return bQueued;
}

bool AL_SchedulerEnc_GetRecPicture(TSchedulerEnc *pCtx, uint8_t uChannel, TRecPicture *pRecPic)
{
	return AL_RefMngr_GetNextRecPicture(&channel_of(pCtx, uChannel)->tRefMngr, pRecPic);
}

void AL_SchedulerEnc_ReleaseRecPicture(TSchedulerEnc *pCtx, uint8_t uChannel, uint8_t uBufId)
{
	AL_RefMngr_ReleaseRecPicture(&channel_of(pCtx, uChannel)->tRefMngr, uBufId);
	RtosLock guard(pCtx->Mutex);
	// A returned picture may let a waiting channel go on, so one launch is tried directly. Outputs
	// and clocks are left to the next full pass.
	launch_step(pCtx);
}

void AL_SchedulerEnc_SetTraceCallBack(TSchedulerEnc *pCtx, uint8_t uChannel, AL_PFN_Trace pfnTrace,
                                      void *pUser)
{
	RtosLock guard(pCtx->Mutex);
	TChannelCtx *pChCtx = channel_of(pCtx, uChannel);
	AL_Assert(pChCtx);
	AL_ChannelMngr_SetTraceCallBack(pChCtx, pfnTrace, pUser);
}

// Null without a channel. The pointer holds only until a pass destroys the channel, and the mutex
// is not held for the caller.
TChannelCtx *AL_SchedulerEnc_GetChannelCtx(TSchedulerEnc *pCtx, uint8_t uChannel)
{
	return channel_of(pCtx, uChannel);
}

void AL_SchedulerEnc_EndOfCoreCallBack(void *pUser, int iCore, int iSlot)
{
	auto *ctx = static_cast<TSchedulerEnc *>(pUser);
	Rtos_GetMutex(ctx->Mutex);
	// The core index may equal numCore, which is the JPEG core.
	bool known =
	        iCore >= 0 && iCore <= ctx->numCore && iSlot >= 0 && iSlot < AL_CORE_RESOURCE_SLOTS;
	TChannelCtx *chan =
	        known ? channel_of(ctx, ctx->CoreResources[iCore].uChannel[iSlot]) : nullptr;
	// Given up before the step is closed, as AL_SchedulerEnc_ReleaseCores and Process take the
	// mutex themselves.
	Rtos_ReleaseMutex(ctx->Mutex);
	if (chan && AL_ChannelMngr_EndOfStep(chan, iCore, iSlot) == 0)
		Process(ctx);
}

// Handed to each channel as its callback for giving cores back. Once the slots are empty, a pass
// can turn off their clocks or launch another step there; if one is already running, it goes round
// again.
void AL_SchedulerEnc_ReleaseCores(void *pUser, const TCoreSetupList *pCores)
{
	auto *ctx = static_cast<TSchedulerEnc *>(pUser);
	{
		RtosLock guard(ctx->Mutex);
		for (int i = 0; i < pCores->iCount; i++)
			AL_CoreResource_SetSlot(&ctx->CoreResources[pCores->tStages[i].iCore],
			                        pCores->tStages[i].iStage,
			                        AL_CORE_RESOURCE_NO_CHANNEL, false);
	}
	Process(ctx);
}

} // extern "C"
