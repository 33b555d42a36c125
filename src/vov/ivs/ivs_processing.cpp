// The channel thread: runs the algorithm's processing on each frame handed over, then returns the
// idle token. It stops on a stop request and a start post, at the point where it waits.
#include <cstdio>

#include "src/vov/ivs/ivs_device.h"

namespace {

int unlock_frame(const FrameInfo *frame)
{
	return frame->virAddr ? VBMUnlockFrameByVaddr(reinterpret_cast<uintptr_t>(frame->virAddr))
	                      : 0;
}

// A stop found the frame handed over: it goes back to its pool unprocessed.
void ivs_processing_cleanup_push_handle(IVSChannel &channel)
{
	FrameInfo *frame = channel.frame.exchange(nullptr);
	if (!frame)
		return;
	IVS_LOG(VOV_LOG_DEBUG, "%s(%d)\n", __func__, __LINE__);
	unlock_frame(frame);
}

// Receiving was switched off after the hand-over: the frame goes back, and with it the token.
void give_up(IVSChannel &channel, int chn, FrameInfo *frame)
{
	const int ret = unlock_frame(frame);
	IVS_LOG(VOV_LOG_INFO, "%s(%d):unlock has post frame(pool_idx=%d,idx=%d),ret=%d\n",
	        "ivs_processing", __LINE__, frame->pool_idx, frame->index, ret);
	IVS_LOG(VOV_LOG_WARN, "warn: %d ivs->chn[%d].enable = %d\n", __LINE__, chn,
	        channel.enable.load());
	channel.frame = nullptr;
	sem_post(&channel.sem_process_end);
}

void ivs_processing(IVSChannel &channel, int chn, plat::StoppableThread &self)
{
	if (!ivs_device()) {
		IVS_LOG(VOV_LOG_ERROR, "ivs_create_group error !\n");
		return;
	}
	for (;;) {
		while (sem_wait(&channel.sem_process_start) != 0) {
		}
		FrameInfo *frame = channel.frame.load();
		if (self.stop_requested()) {
			ivs_processing_cleanup_push_handle(channel);
			return;
		}
		if (!frame)
			continue;
		if (channel.enable.load() != 1) {
			give_up(channel, chn, frame);
			continue;
		}
		VOVIVSInterface *handler = channel.handler.load();
		int result = 0;
		if (handler->processAsync) {
			// The algorithm gives the frame back itself.
			result = handler->processAsync(handler, frame);
			if (result < 0) {
				channel.frame = nullptr;
				IVS_LOG(VOV_LOG_ERROR, "%s(%d): chnNum=%d ivs process failed\n",
				        __func__, __LINE__, chn);
				return;
			}
		} else {
			unlock_frame(frame);
		}
		channel.frame = nullptr;
		if (result == 0)
			sem_post(&channel.sem_result);
		sem_post(&channel.sem_process_end);
	}
}

} // namespace

int ivs_start_processing(IVSChannel &channel, int chn)
{
	char name[32];
	std::snprintf(name, sizeof(name), "IVS(%d)-%s", chn, "ivs_processing");
	return channel.thread.start(name, [&channel, chn](plat::StoppableThread &self) {
		ivs_processing(channel, chn, self);
	});
}

void ivs_stop_processing(IVSChannel &channel)
{
	channel.thread.request_stop();
	sem_post(&channel.sem_process_start);
	channel.thread.stop();
}
