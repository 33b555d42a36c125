// What an application hooks into a channel's frames: the per-frame callback and the undistortion
// of 960 x 960 frames; and the buffer manager's mark of the pool id no channel uses.
#include "src/vov/core/vbm/vbm_pool_mark.h"
#include "src/vov/framesource/framesource.h"

namespace vov::fs {

namespace {

constexpr int kUndistortSize = 960;
// The buffer manager's pool id that no channel uses, marked for the ISP's NCU buffer.
constexpr int kNcuPoolId = 5;

} // namespace

} // namespace vov::fs

using namespace vov::fs;

extern "C" int VOV_FrameSource_SetChnCallback(int chnNum, void (*callback)(int, VBMFrame *))
{
	const char *func = "VOV_FrameSource_SetChnCallback";
	if (!valid_channel(chnNum)) {
		FS_LOG(VOV_LOG_ERROR, "%s(): Invalid chnNum %d\n", func, chnNum);
		return -1;
	}
	FrameSourceDev *dev = device_at(func, __LINE__);
	if (!dev)
		return -1;
	FrameSourceChn &channel = dev->channels[chnNum];
	std::lock_guard lock(channel.mutex);
	channel.callback = callback;
	return 0;
}

extern "C" int VOV_FrameSource_EnableChnUndistort(int chnNum, FrameSourceUndistortDesc *desc)
{
	const char *func = "VOV_FrameSource_EnableChnUndistort";
	FrameSourceChn *channel = channel_of(func, chnNum);
	if (!channel)
		return -1;
	std::lock_guard lock(channel->mutex);
	// A descriptor without its function or its three words could not be called.
	if (channel->attr.picWidth == kUndistortSize && channel->attr.picHeight == kUndistortSize &&
	    desc && desc->fn && desc->abc) {
		channel->undistort = desc;
		channel->undistort_param = desc->param;
		channel->undistort_on = 1;
		return 0;
	}
	FS_LOG(VOV_LOG_WARN, "%s(): undistort now only support 960x960 resolution\n", func);
	channel->undistort = nullptr;
	channel->undistort_on = 0;
	return -1;
}

extern "C" int VOV_FrameSource_DisableChnUndistort(int chnNum)
{
	FrameSourceChn *channel = channel_of("VOV_FrameSource_DisableChnUndistort", chnNum);
	if (!channel)
		return -1;
	std::lock_guard lock(channel->mutex);
	channel->undistort_on = 0;
	return 0;
}

extern "C" int VOV_FrameSource_CloseNCUInfo(void)
{
	// Through the buffer manager, under its lock: the mark never lands on a live pool.
	if (vov::vbm_mark_unused_pool(kNcuPoolId) != 0) {
		FS_LOG(VOV_LOG_ERROR, "%s(): pool %d is in use\n", "VOV_FrameSource_CloseNCUInfo",
		       kNcuPoolId);
		return -1;
	}
	return 0;
}
