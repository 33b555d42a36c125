// The IVS device: its 64 channels, its one group, and the checks every public function starts with.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/stoppable_thread.h"
#include "src/vov/core/module/device_group.h"
#include "vov_ivs_interface.h"
#include "vov_log.h"

inline constexpr int kIvsChannels = 64;
inline constexpr int kIvsGroups = 1;
inline constexpr const char *kIvsTag = "IVS";

#define IVS_LOG(level, ...) VOV_LOG((level), kIvsTag, __VA_ARGS__)

struct IVSChannel {
	sem_t sem_process_start; // a frame was handed to the thread (or a stop asked)
	sem_t sem_process_end;   // the idle token: 1 while no frame is in the channel
	sem_t sem_result;        // results produced and not yet polled
	std::atomic<int32_t> enable{0};
	std::atomic<VOVIVSInterface *> handler{nullptr};
	std::atomic<uint8_t> param_changed{0};
	std::atomic<int32_t> grp_num{-1};
	std::atomic<FrameInfo *> frame{nullptr};
	plat::StoppableThread thread;

	// Held by the group's update from reading enable, handler and the token to the hand-over,
	// and around every call into the algorithm from the API, creation and destruction; never
	// across an unbounded wait.
	std::mutex lock;
	// Under lock: set by destruction, so callers waiting without the lock (polling, stopping)
	// leave and the others find no channel; waiting counts those callers.
	bool closing = false;
	int32_t waiting = 0;
	std::condition_variable waiter_left;
};

struct IVSDevice {
	vov::Device *dev;
	IVSChannel chn[kIvsChannels];
	// Guards group creation and destruction.
	std::mutex group_lock;
	int32_t grp_used = 0;
};

// The started module's record, or null.
IVSDevice *ivs_device();

// The channel CHN of the started module, or null after logging the first failed check.
IVSChannel *ivs_channel(int chn);
// The same, for a created channel; FUNC names the caller in the message.
IVSChannel *ivs_created_channel(int chn, const char *func);
// Under the channel's lock: whether the channel exists and is not being destroyed.
bool ivs_channel_live(const IVSChannel &channel);

// Starts the channel's thread: 0 or the system's error number.
int ivs_start_processing(IVSChannel &channel, int chn);
// Stops and joins it; a frame it still holds goes back to its pool.
void ivs_stop_processing(IVSChannel &channel);

// Destroys a created channel (thread, algorithm, semaphores); false when there was none.
bool ivs_destroy_channel(IVSChannel &channel);

// The data update of the IVS group.
int ivs_update(vov::Group *group, VBMFrame *frame);
