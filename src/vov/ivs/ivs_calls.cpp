// The calls into a channel's algorithm from the API: results and parameters. Each runs under the
// channel's lock, so it never meets the algorithm's creation, destruction or the group's update.
#include <cstring>
#include <mutex>

#include "src/vov/ivs/ivs_device.h"

namespace {

// The created channel CHN with its lock held, or nothing after the check's message.
class LockedChannel {
public:
	// The lookup runs before the lock is taken, so a destruction can start or finish in between.
	// The handler is therefore checked a second time once the lock is held.
	LockedChannel(int chn, const char *func) : channel_(ivs_created_channel(chn, func))
	{
		if (!channel_)
			return;
		lock_ = std::unique_lock(channel_->lock);
		if (ivs_channel_live(*channel_))
			return;
		IVS_LOG(VOV_LOG_ERROR, "%s:not init VOV_IVS_CreateChn!\n", func);
		// lock_ still owns the mutex here; it is released when the object goes out of scope at the
		// caller's return.
		channel_ = nullptr;
	}

	explicit operator bool() const { return channel_ != nullptr; }
	IVSChannel *operator->() const { return channel_; }
	// Not null once the bool test has passed: the handler is cleared only under the lock this
	// object holds.
	VOVIVSInterface *handler() const { return channel_->handler.load(); }

private:
	IVSChannel *channel_;
	std::unique_lock<std::mutex> lock_;
};

template <typename Op>
void *address_of(Op op)
{
	return reinterpret_cast<void *>(op);
}

} // namespace

extern "C" int VOV_IVS_GetResult(int ChnNum, void **result)
{
	LockedChannel channel(ChnNum, __func__);
	if (!channel)
		return -1;
	VOVIVSInterface *handler = channel.handler();
	// A missing callback fails like a negative return; the message tells them apart by printing a
	// null pointer for the first.
	if (!handler->getResult || handler->getResult(handler, result) < 0) {
		IVS_LOG(VOV_LOG_ERROR, "handler->getResult(%p) failed!\n",
		        address_of(handler->getResult));
		return -1;
	}
	return 0;
}

extern "C" int VOV_IVS_ReleaseResult(int ChnNum, void *result)
{
	LockedChannel channel(ChnNum, __func__);
	if (!channel)
		return -1;
	VOVIVSInterface *handler = channel.handler();
	if (!handler->releaseResult || handler->releaseResult(handler, result) < 0) {
		IVS_LOG(VOV_LOG_ERROR, "handler->releaseResult(%p) failed!\n",
		        address_of(handler->releaseResult));
		return -1;
	}
	return 0;
}

extern "C" int VOV_IVS_GetParam(int ChnNum, void *param)
{
	if (!param) {
		IVS_LOG(VOV_LOG_ERROR, "param is NULL!\n");
		return -1;
	}
	LockedChannel channel(ChnNum, __func__);
	if (!channel)
		return -1;
	VOVIVSInterface *handler = channel.handler();
	// The algorithm's own return value goes to the caller unchanged; without a getParam callback
	// the answer is -1 and nothing is logged.
	return handler->getParam ? handler->getParam(handler, param) : -1;
}

extern "C" int VOV_IVS_SetParam(int ChnNum, void *param)
{
	LockedChannel channel(ChnNum, __func__);
	if (!channel)
		return -1;
	if (!param) {
		IVS_LOG(VOV_LOG_ERROR, "param is NULL!\n");
		return -1;
	}
	VOVIVSInterface *handler = channel.handler();
	// The block is only stored here. The next hand_over clears the flag and calls setParam, so of
	// two calls between frames the last one wins. An interface without a block gets 0 and stores
	// nothing.
	if (handler->param && handler->paramSize > 0) {
		std::memcpy(handler->param, param, static_cast<size_t>(handler->paramSize));
		channel->param_changed = 1;
	}
	return 0;
}
