// Channel creation and destruction, registration to the group, and the receiving switch.
#include <mutex>

#include "src/vov/ivs/ivs_device.h"

namespace {

// On failure the semaphores already made are destroyed again, so the caller has nothing to undo
// and must not call release_slot.
bool init_semaphores(IVSChannel &channel, int chn)
{
	if (sem_init(&channel.sem_process_start, 0, 0) != 0) {
		IVS_LOG(VOV_LOG_ERROR, "sem_init ivs->chn[%d].sem_process_start failed\n", chn);
		return false;
	}
	// Starts at 1 because a new channel is idle; at 0, ivs_update would skip it on every frame.
	if (sem_init(&channel.sem_process_end, 0, 1) != 0) {
		IVS_LOG(VOV_LOG_ERROR, "sem_init ivs->chn[%d].sem_process_end failed\n", chn);
		sem_destroy(&channel.sem_process_start);
		return false;
	}
	if (sem_init(&channel.sem_result, 0, 0) != 0) {
		IVS_LOG(VOV_LOG_ERROR, "sem_init ivs->chn[%d].sem_result failed\n", chn);
		sem_destroy(&channel.sem_process_end);
		sem_destroy(&channel.sem_process_start);
		return false;
	}
	return true;
}

// Back to a free slot; registration survives, as it does a destruction.
void release_slot(IVSChannel &channel)
{
	// Destroying a semaphore that someone waits on is undefined, so the thread must be joined, or
	// never started, and the pollers gone before this runs.
	channel.enable = 0;
	channel.handler = nullptr;
	channel.param_changed = 0;
	channel.frame = nullptr;
	sem_destroy(&channel.sem_result);
	sem_destroy(&channel.sem_process_end);
	sem_destroy(&channel.sem_process_start);
}

// The block and its size must be both set or both zero: null with 0 passes, null with 16 or a
// block with 0 is refused.
bool interface_checked(VOVIVSInterface *handler)
{
	if (!handler) {
		IVS_LOG(VOV_LOG_ERROR, "VOVIVSInterface is error, handler is null!\n");
		return false;
	}
	// A negative size would be copied as a huge one by SetParam.
	if (!handler->param != !handler->paramSize || handler->paramSize < 0) {
		IVS_LOG(VOV_LOG_ERROR,
		        "VOVIVSInterface is error, param(%p) not match paramSize(%d)\n",
		        handler->param, handler->paramSize);
		return false;
	}
	if (!handler->preProcessSync && !handler->processAsync) {
		IVS_LOG(VOV_LOG_ERROR,
		        "VOVIVSInterface is error, preProcessSync(%p) and processAsync(%p) must be "
		        "used "
		        "at lest one\n",
		        reinterpret_cast<void *>(handler->preProcessSync),
		        reinterpret_cast<void *>(handler->processAsync));
		return false;
	}
	return true;
}

} // namespace

bool ivs_destroy_channel(IVSChannel &channel)
{
	std::unique_lock lock(channel.lock);
	VOVIVSInterface *handler = channel.handler.load();
	if (!handler || channel.closing)
		return false;
	// Set before the wait below, which lets go of the lock: a second destruction entering then
	// returns false, and API calls find the channel not live.
	channel.closing = true;
	channel.enable = 0;
	// Each post wakes one poller, which leaves with -1; a stopping caller leaves at its next
	// round.
	while (channel.waiting > 0) {
		// Posted again on each round, since a wake-up does not prove that the last waiter has
		// left. Surplus posts vanish with the semaphore in release_slot.
		sem_post(&channel.sem_result);
		channel.waiter_left.wait(lock);
	}
	// The thread is joined before exit runs, so the algorithm is not torn down under a running
	// callback.
	ivs_stop_processing(channel);
	if (handler->exit)
		handler->exit(handler);
	release_slot(channel);
	channel.closing = false;
	return true;
}

extern "C" int VOV_IVS_CreateChn(int ChnNum, VOVIVSInterface *handler)
{
	if (ChnNum < 0 || ChnNum >= kIvsChannels) {
		IVS_LOG(VOV_LOG_ERROR, "ChnNum is error !\n");
		return -1;
	}
	if (!interface_checked(handler))
		return -1;
	IVSChannel *channel = ivs_channel(ChnNum);
	if (!channel)
		return -1;
	std::lock_guard lock(channel->lock);
	if (channel->handler.load() || channel->closing) {
		IVS_LOG(VOV_LOG_ERROR, "VOV_IVS_CreateChn(%d) has been used !\n", ChnNum);
		return -1;
	}
	if (!init_semaphores(*channel, ChnNum))
		return -1;
	channel->enable = 0;
	// From here checks made without the lock find the channel, although init has not run yet.
	// Those that go on to take the lock wait for the creation to end and then look again, so a
	// failed creation is noticed.
	channel->handler = handler;
	channel->param_changed = 0;
	// A failed init is not followed by exit; exit is called only to undo an init that succeeded or
	// was absent, as when the thread cannot start.
	if (handler->init && handler->init(handler) < 0) {
		IVS_LOG(VOV_LOG_ERROR, "ivs->chn[%d].handler->init failed\n", ChnNum);
		release_slot(*channel);
		return -1;
	}
	if (ivs_start_processing(*channel, ChnNum) != 0) {
		IVS_LOG(VOV_LOG_ERROR, "pthread_create(%d) error !", ChnNum);
		if (handler->exit)
			handler->exit(handler);
		release_slot(*channel);
		return -1;
	}
	return 0;
}

extern "C" int VOV_IVS_DestroyChn(int ChnNum)
{
	IVSChannel *channel = ivs_channel(ChnNum);
	if (!channel)
		return -1;
	// Destroying an unused channel counts as success; -1 is left for a bad number or a module that
	// is not started.
	if (!ivs_destroy_channel(*channel))
		IVS_LOG(VOV_LOG_VERBOSE, "VOV_IVS_DestroyChn(%d) has been not used !\n", ChnNum);
	return 0;
}

extern "C" int VOV_IVS_RegisterChn(int GrpNum, int ChnNum)
{
	if (GrpNum < 0 || GrpNum >= kIvsGroups) {
		IVS_LOG(VOV_LOG_ERROR, "GrpNum is error !\n");
		return -1;
	}
	IVSChannel *channel = ivs_created_channel(ChnNum, __func__);
	if (!channel)
		return -1;
	// The new group is stored even when one was set, and the old value only decides the message.
	// As the registration outlives a destruction, a channel made again in this slot is still in
	// its group.
	if (channel->grp_num.exchange(GrpNum) != -1)
		IVS_LOG(VOV_LOG_VERBOSE, "VOV_IVS_RegisterChn(%d,%d) has been used !\n", GrpNum,
		        ChnNum);
	return 0;
}

extern "C" int VOV_IVS_UnRegisterChn(int ChnNum)
{
	IVSChannel *channel = ivs_created_channel(ChnNum, __func__);
	if (!channel)
		return -1;
	// -1 is the unregistered state. The channel must exist, so a registration left by a destroyed
	// one can be cleared only after the slot is created again.
	if (channel->grp_num.exchange(-1) == -1)
		IVS_LOG(VOV_LOG_VERBOSE, "VOV_IVS_UnRegisterChn(%d) has been not used !\n", ChnNum);
	return 0;
}

extern "C" int VOV_IVS_StartRecvPic(int ChnNum)
{
	IVSChannel *channel = ivs_created_channel(ChnNum, __func__);
	if (!channel)
		return -1;
	// Frames need both this switch and a matching group, so registering and starting may come in
	// either order.
	if (channel->enable.exchange(1) == 1)
		IVS_LOG(VOV_LOG_VERBOSE, "VOV_IVS_StartRecvPic(%d) has been used !\n", ChnNum);
	return 0;
}
