// The codec API on the simulated encoder's pattern core: a memory board large enough for the
// largest picture, the device at "/dev/zvpu", source frames in device memory whose callbacks
// log into one list, and the tags the pattern core writes into a finished stream.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "al_codec.h"
#include "platform/sim/zvpu/encoder_device.h"
#include "src/vov/video/alcodec/lib_encode/enc_scheduler_cpu.h"
#include "src/vov/video/alcodec/lib_fpga/allocator.h"
#include "src/vov/video/alcodec/lib_fpga/ip_ctrl.h"

namespace alcodec_test {

// Registers the board (once per program) and a pattern-core device; removes the device.
class CodecDevice {
public:
	explicit CodecDevice(plat::sim::ZvpuConfig config = pattern_config());
	~CodecDevice();
	CodecDevice(const CodecDevice &) = delete;
	CodecDevice &operator=(const CodecDevice &) = delete;

	plat::sim::EncoderDevice &device() { return *device_; }
	// The fixed-path root of the program's board.
	static const std::string &root();
	static plat::sim::ZvpuConfig pattern_config();

private:
	std::shared_ptr<plat::sim::EncoderDevice> device_;
};

// A CPU scheduler of its own on the board of a simulated device, for tests of the encoder object
// below the codec API. The buffers it makes live until it goes.
class SchedulerRig {
protected:
	explicit SchedulerRig(plat::sim::ZvpuConfig config = CodecDevice::pattern_config());
	~SchedulerRig();
	SchedulerRig(const SchedulerRig &) = delete;
	SchedulerRig &operator=(const SchedulerRig &) = delete;

	// A stream buffer of BYTES with room for 64 sections.
	TBuffer *stream_buffer(uint32_t bytes);
	// An NV12 source of WIDTH x HEIGHT whose pitch is its width; its pixels are not set.
	TBuffer *nv12_source(int width, int height);

	CodecDevice device_;
	TIpCtrl *board_;
	TAllocator *dma_;
	TScheduler *scheduler_;

private:
	std::vector<TBuffer *> buffers_;
};

// Which callback of which frame ran, in order.
class FrameLog {
public:
	void add(std::string event);
	std::vector<std::string> events();
	// Waits until COUNT events are logged; false after a long time.
	bool wait_count(size_t count);

private:
	std::mutex mutex_;
	std::condition_variable changed_;
	std::vector<std::string> events_;
};

// NV12 frames of one size in device memory, each with its own pixels and a record whose
// callbacks write "wait N <lines>", "submitted N", "release N <final>" into the log.
class SourceFrames {
public:
	SourceFrames(int count, int width, int height, FrameLog &log);
	~SourceFrames();
	SourceFrames(const SourceFrames &) = delete;
	SourceFrames &operator=(const SourceFrames &) = delete;

	AL_CodecFrame *frame(int index) { return &records_[size_t(index)]; }
	int index_of(const AL_CodecFrame *frame) const { return int(frame - records_.data()); }
	// The CRC the pattern core computes of frame INDEX's rows.
	uint32_t crc(int index) const;
	// Bytes of one frame: the luma plane of the aligned rows, the chroma plane after it.
	uint32_t bytes() const { return bytes_; }
	void set_size(int index, int32_t size) { records_[size_t(index)].frame.info.size = size; }

private:
	TAllocator *allocator_;
	std::vector<AL_HANDLE> handles_;
	std::vector<AL_CodecFrame> records_;
	int width_;
	int height_;
	uint32_t pitch_;
	uint32_t rows_;
	uint32_t bytes_;
};

// The source CRCs of the pattern tags in a finished stream's sections, in order.
std::vector<uint32_t> stream_tag_crcs(TBuffer *stream);

// A small channel's block from the defaults.
AL_CodecParam small_param(uint32_t profile, int width, int height);

} // namespace alcodec_test
