// The delay-fifo attributes and the picture offset of a channel, read by its data update.
#include "src/vov/framesource/framesource.h"

namespace vov::fs {

namespace {

// The upper limit of both the maximum and the current delay. The maximum costs memory: a running
// channel has nrVBs + max_delay buffers, so 2 and 3 make 5.
constexpr int kMaxDelay = 100;

// Accepts OPEN and RUN alike, for calls that may also be made while the channel runs.
bool created(const char *func, const FrameSourceChn &channel)
{
	if (channel.state != CLOSE)
		return true;
	FS_LOG(VOV_LOG_ERROR, "%s(): Please use VOV_FrameSource_CreateChn first\n", func);
	return false;
}

// Accepts OPEN only. The maximum delay goes into the number of buffers fixed at enable, so it must
// not change while the channel runs.
bool between_create_and_enable(const char *func, const FrameSourceChn &channel)
{
	if (channel.state == OPEN)
		return true;
	FS_LOG(VOV_LOG_ERROR,
	       "%s(): Please use between VOV_FrameSource_CreateChn and VOV_FrameSource_EnableChn\n",
	       func);
	return false;
}

// The fifo-attribute calls: the channel, once the caller gave the attributes.
FrameSourceChn *fifo_channel_of(const char *func, int chnNum, const FrameSourceFifoAttr *attr)
{
	FrameSourceChn *channel = channel_of(func, chnNum);
	if (!channel)
		return nullptr;
	if (!attr) {
		FS_LOG(VOV_LOG_ERROR, "%s(): Parameter is wrong\n", func);
		return nullptr;
	}
	return channel;
}

// The delay getters: the channel must exist, and its setting is read under its lock.
int get_delay_setting(const char *func, int chnNum, int *out, int32_t FrameSourceChn::*setting)
{
	FrameSourceChn *channel = channel_of(func, chnNum);
	// The order matters: created() takes a reference, so a null channel must be ruled out first. A
	// null out is refused without a log line.
	if (!channel || !out || !created(func, *channel))
		return -1;
	std::lock_guard lock(channel->mutex);
	*out = channel->*setting;
	return 0;
}

} // namespace

} // namespace vov::fs

using namespace vov::fs;

extern "C" int VOV_FrameSource_SetMaxDelay(int chnNum, unsigned maxcnt)
{
	const char *func = "VOV_FrameSource_SetMaxDelay";
	FrameSourceChn *channel = channel_of(func, chnNum);
	if (!channel)
		return -1;
	// The comparison is unsigned, so a negative count handed on by VOV_FrameSource_SetChnFifoAttr
	// is refused too: -1 arrives as 4294967295. The cast in the log shows it as -1 again.
	if (maxcnt > kMaxDelay) {
		FS_LOG(VOV_LOG_ERROR, "%s(): Invalid maxcnt %d\n", func, static_cast<int>(maxcnt));
		return -1;
	}
	if (!between_create_and_enable(func, *channel))
		return -1;
	std::lock_guard lock(channel->mutex);
	channel->max_delay = static_cast<int32_t>(maxcnt);
	return 0;
}

extern "C" int VOV_FrameSource_GetMaxDelay(int chnNum, int *maxcnt)
{
	return get_delay_setting("VOV_FrameSource_GetMaxDelay", chnNum, maxcnt,
	                         &FrameSourceChn::max_delay);
}

// Unlike the maximum, the delay can be changed while the channel runs. A new channel has a maximum
// of 0, so only 0 is accepted until a larger maximum is set.
extern "C" int VOV_FrameSource_SetDelay(int chnNum, int cnt)
{
	const char *func = "VOV_FrameSource_SetDelay";
	FrameSourceChn *channel = channel_of(func, chnNum);
	if (!channel)
		return -1;
	if (cnt < 0 || cnt > kMaxDelay) {
		FS_LOG(VOV_LOG_ERROR, "%s(): Invalid maxcnt %d\n", func, cnt);
		return -1;
	}
	if (!created(func, *channel))
		return -1;
	// The lock covers both the comparison and the store, so the maximum cannot change in between.
	std::lock_guard lock(channel->mutex);
	if (cnt > channel->max_delay) {
		FS_LOG(VOV_LOG_ERROR, "%s(): Invalid cnt %d\n", func, cnt);
		return -1;
	}
	channel->delay = cnt;
	return 0;
}

extern "C" int VOV_FrameSource_GetDelay(int chnNum, int *cnt)
{
	return get_delay_setting("VOV_FrameSource_GetDelay", chnNum, cnt, &FrameSourceChn::delay);
}

// Sets type, maximum and current delay together: a maxcnt of 5 gives max_delay 5 and delay 5, and
// VOV_FrameSource_SetDelay can lower the latter afterwards.
extern "C" int VOV_FrameSource_SetChnFifoAttr(int chnNum, const FrameSourceFifoAttr *attr)
{
	const char *func = "VOV_FrameSource_SetChnFifoAttr";
	FrameSourceChn *channel = fifo_channel_of(func, chnNum, attr);
	if (!channel)
		return -1;
	if (!between_create_and_enable(func, *channel))
		return -1;
	// The data update knows a delay line and a history only; a channel set to anything else
	// would never take a frame from its driver again.
	if (attr->type != 0 && attr->type != 1) {
		FS_LOG(VOV_LOG_ERROR, "fifo_type is wrong!(val = %d)\n", attr->type);
		return -1;
	}
	// This call checks the range and takes the channel's mutex itself. The mutex is not recursive,
	// so it may be locked here only after the call has returned. If the count is refused, type and
	// delay keep their values.
	int ret = VOV_FrameSource_SetMaxDelay(chnNum, static_cast<unsigned>(attr->maxcnt));
	if (ret == 0) {
		std::lock_guard lock(channel->mutex);
		channel->fifo_type = attr->type;
		channel->delay = attr->maxcnt;
	}
	return ret;
}

// The count returned is the maximum, not the current delay: after a maxcnt of 5 and a delay
// lowered to 2 it is still 5.
extern "C" int VOV_FrameSource_GetChnFifoAttr(int chnNum, FrameSourceFifoAttr *attr)
{
	const char *func = "VOV_FrameSource_GetChnFifoAttr";
	FrameSourceChn *channel = fifo_channel_of(func, chnNum, attr);
	if (!channel)
		return -1;
	if (!created(func, *channel))
		return -1;
	std::lock_guard lock(channel->mutex);
	attr->type = channel->fifo_type;
	attr->maxcnt = channel->max_delay;
	return 0;
}

// Accepted in every channel state. Both values are written under one lock, so a reader holding it
// never sees a new offx with an old offy.
extern "C" int VOV_FrameSource_SetFrameOffset(int chnNum, int offx, int offy)
{
	FrameSourceChn *channel = channel_of("VOV_FrameSource_SetFrameOffset", chnNum);
	if (!channel)
		return -1;
	std::lock_guard lock(channel->mutex);
	channel->offx = offx;
	channel->offy = offy;
	return 0;
}
