// An encoder scheduler on the simulated encoder with the buffers a channel asks for: reference,
// intermediate and stream buffers from the device's contiguous memory, a few source pictures per
// channel, and a recorder of what each channel's end-encoding function receives.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "src/vov/video/alcodec/lib_scheduler_enc/scheduler.h"

namespace alcodec_test {

// Default channel parameters of a codec at a size, as the codec API would hand them over.
TEncChanParam channel_param(AL_EProfile eProfile, uint16_t uWidth, uint16_t uHeight);

// A block of the device's contiguous memory.
class DeviceBlock {
public:
	DeviceBlock(TAllocator *allocator, size_t bytes);
	~DeviceBlock();
	DeviceBlock(const DeviceBlock &) = delete;
	DeviceBlock &operator=(const DeviceBlock &) = delete;
	uint8_t *virt() const { return virt_; }
	uint32_t phys() const { return phys_; }
	size_t size() const { return size_; }

private:
	TAllocator *allocator_;
	AL_HANDLE handle_;
	uint8_t *virt_;
	uint32_t phys_;
	size_t size_;
};

struct Output {
	uint8_t channel;
	bool end_of_stream;
	TEncPicStatus status;
	uintptr_t tag1;
	uintptr_t tag2;
	// Another thread could take the scheduler's mutex while the output was delivered.
	bool scheduler_free;
	// Not an output: the channel's destroy-done callback ran.
	bool destroyed = false;
};

class SchedulerRig {
public:
	// The device must be registered at "/dev/zvpu" before.
	explicit SchedulerRig(int num_core = 1);
	~SchedulerRig();
	SchedulerRig(const SchedulerRig &) = delete;
	SchedulerRig &operator=(const SchedulerRig &) = delete;

	TSchedulerEnc *scheduler() { return &scheduler_; }
	TAllocator *dma() { return dma_; }

	// Creates the channel and hands it its reference and intermediate buffers; 255 on failure.
	// EP1_TEMPLATE, when given, is what each intermediate buffer's EP1 area starts as.
	uint8_t create(TEncChanParam param, uint32_t *error, const uint8_t *ep1_template = nullptr);
	// Hands the channel COUNT stream buffers of BYTES, written from OFFSET; their tag 1 is
	// their index in the channel's list, their tag 2 the channel. META is each one's auxiliary
	// record.
	void add_stream_buffers(uint8_t channel, int count, uint32_t bytes, uint32_t offset = 512,
	                        void *meta = nullptr);
	// Hands back the stream buffer of an output.
	bool requeue(const Output &out);
	const DeviceBlock &stream_buffer(uint8_t channel, uintptr_t tag1);
	// Queues picture INDEX (its user word and frame index); false when the channel has no room.
	// A SOURCE with pixel-map planes is what the core reads; otherwise the channel's own block.
	bool encode(uint8_t channel, uint32_t index, const TEncRequestInfo &request = {},
	            TBuffer *source = nullptr);
	bool end_stream(uint8_t channel);
	// Asks for the channel's destruction; its done callback is recorded among the outputs.
	void destroy(uint8_t channel);
	// Each output's stream buffer goes back from inside the end-encoding function.
	void requeue_in_callback(bool on) { requeue_in_callback_ = on; }

	// Waits until PRED holds for the outputs so far; false after a long time.
	template <typename Pred>
	bool wait(Pred pred)
	{
		std::unique_lock lock(mutex_);
		return changed_.wait_for(lock, std::chrono::seconds(60),
		                         [&] { return pred(outputs_); });
	}
	std::vector<Output> outputs()
	{
		std::lock_guard lock(mutex_);
		return outputs_;
	}
	size_t count(uint8_t channel, bool end_of_stream = false);

private:
	static void on_destroyed(void *user, uint8_t channel);
	static void on_end(void *user, uint8_t channel, const TEncPicStatus *status, uintptr_t tag1,
	                   uintptr_t tag2);
	struct Channel {
		std::vector<std::unique_ptr<DeviceBlock>> refs;
		std::vector<std::unique_ptr<DeviceBlock>> interms;
		std::vector<std::unique_ptr<DeviceBlock>> streams;
		std::unique_ptr<DeviceBlock> source;
		uint32_t pitch = 0;
		uint32_t height = 0;
	};

	TIpCtrl *board_ = nullptr;
	TAllocator *dma_ = nullptr;
	TSchedulerEnc scheduler_{};
	std::map<uint8_t, Channel> channels_;
	std::mutex mutex_;
	std::condition_variable changed_;
	std::vector<Output> outputs_;
	std::vector<uint8_t> destroyed_;
	bool requeue_in_callback_ = false;
};

} // namespace alcodec_test
