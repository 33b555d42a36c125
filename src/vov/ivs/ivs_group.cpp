// The IVS group: its creation and destruction, and its data update, which hands each frame to
// every idle channel registered to the group and passes it on down the pipeline.
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "src/vov/ivs/ivs_device.h"

namespace {

constexpr int kTokenWaitSeconds = 2;

IVSDevice *group_device(int grp)
{
	if (grp < 0 || grp >= kIvsGroups) {
		IVS_LOG(VOV_LOG_ERROR, "GrpNum is error !\n");
		return nullptr;
	}
	IVSDevice *ivs = ivs_device();
	if (!ivs)
		IVS_LOG(VOV_LOG_ERROR, "IVS may not init\n");
	return ivs;
}

int ivs_destroy_group(IVSDevice &ivs, int grp)
{
	vov::Device *device = ivs.dev;
	if (!device->groups[grp]) {
		IVS_LOG(VOV_LOG_ERROR, "group-%d has not been created\n", grp);
		IVS_LOG(VOV_LOG_ERROR, "ivs_destroy_group(%d) error !", grp);
		return -1;
	}
	vov::destroy_group(device->groups[grp], vov::DEVICE_ID_IVS);
	device->groups[grp] = nullptr;
	ivs.grp_used = 0;
	return 0;
}

// Takes the channel's idle token, which its value showed free; false when the channel stopped.
bool take_token(IVSChannel &channel, int chn)
{
	int err = -1;
	while (channel.enable.load() == 1) {
		timespec deadline{};
		clock_gettime(CLOCK_REALTIME, &deadline);
		deadline.tv_sec += kTokenWaitSeconds;
		const int ret = sem_timedwait(&channel.sem_process_end, &deadline);
		if (ret == 0)
			return true;
		err = errno;
		IVS_LOG(VOV_LOG_WARN, "warn: sem_timedwait %d ret = %d errnum = %d\n", __LINE__,
		        ret, err);
		if (err != ETIMEDOUT && err != EINTR)
			break;
	}
	IVS_LOG(VOV_LOG_WARN, "ivs chn[%d] may stoped or error happen errnum = %d\n", chn, err);
	return false;
}

// With the token taken: new parameters, the preprocessing, then the frame to the thread. A frame
// that is not handed over gives the token back, so the channel keeps receiving.
void hand_over(IVSChannel &channel, int chn, VBMFrame *frame)
{
	VOVIVSInterface *handler = channel.handler.load();
	// SetParam has returned 0 with the block copied into the interface; a block the algorithm
	// refuses must not stay there, where GetParam's caller and a channel made again would take
	// it for the one that runs.
	if (channel.param_changed.exchange(0) && handler->setParam &&
	    handler->setParam(handler, handler->param) < 0) {
		IVS_LOG(VOV_LOG_ERROR, "ivs chn[%d] setParam failed, the running parameters stay\n",
		        chn);
		if (handler->getParam)
			handler->getParam(handler, handler->param);
	}
	if (handler->preProcessSync && handler->preProcessSync(handler, &frame->info) < 0) {
		IVS_LOG(VOV_LOG_ERROR, "ivs chn[%d] PreprocessSync failed\n", chn);
		sem_post(&channel.sem_process_end);
		return;
	}
	VBMLockFrameByVaddr(reinterpret_cast<uintptr_t>(frame->info.virAddr));
	channel.frame.store(&frame->info);
	sem_post(&channel.sem_process_start);
}

} // namespace

int ivs_update(vov::Group *group, VBMFrame *frame)
{
	IVSDevice *ivs = ivs_device();
	if (!ivs) {
		IVS_LOG(VOV_LOG_ERROR, "ivs_create_group error !\n");
		return -1;
	}
	for (int i = 0; i < kIvsChannels; i++) {
		IVSChannel &channel = ivs->chn[i];
		if (channel.grp_num.load() != group->group_index || channel.enable.load() != 1)
			continue;
		std::lock_guard lock(channel.lock);
		if (!ivs_channel_live(channel) || channel.enable.load() != 1)
			continue;
		int idle = 0;
		if (sem_getvalue(&channel.sem_process_end, &idle) != 0) {
			IVS_LOG(VOV_LOG_ERROR,
			        "sem_getvalue(&ivs->chn[%d].sem_process_end) failed\n", i);
			return -1;
		}
		if (idle > 0 && take_token(channel, i))
			hand_over(channel, i, frame);
	}
	group->outputs[0] = frame;
	// Each observer gives the frame back once: one reference more for each beyond the first.
	for (int i = 1; i < group->module->nr_observers; i++)
		VBMLockFrame(frame);
	return 0;
}

extern "C" int VOV_IVS_CreateGroup(int GrpNum)
{
	IVSDevice *ivs = group_device(GrpNum);
	if (!ivs)
		return -1;
	std::lock_guard lock(ivs->group_lock);
	if (ivs->grp_used) {
		IVS_LOG(VOV_LOG_VERBOSE, "VOV_IVS_CreateGroup(%d) had been used !\n", GrpNum);
		return 0;
	}
	vov::Device *device = ivs->dev;
	char name[vov::kDeviceNameMax + 16];
	std::snprintf(name, sizeof(name), "%s-%d", device->name, GrpNum);
	vov::Group *group = vov::create_group(vov::DEVICE_ID_IVS, GrpNum, name, ivs_update);
	if (!group) {
		IVS_LOG(VOV_LOG_ERROR, "create_group %s failed\n", name);
		return -1;
	}
	group->device = device;
	group->nr_outputs = 1;
	device->groups[GrpNum] = group;
	ivs->grp_used = 1;
	return 0;
}

extern "C" int VOV_IVS_DestroyGroup(int GrpNum)
{
	IVSDevice *ivs = group_device(GrpNum);
	if (!ivs)
		return -1;
	std::lock_guard lock(ivs->group_lock);
	if (!ivs->grp_used) {
		IVS_LOG(VOV_LOG_VERBOSE, "VOV_IVS_CreateGroup(%d) had been not used !\n", GrpNum);
		return 0;
	}
	return ivs_destroy_group(*ivs, GrpNum);
}
