// A test's frame source on the simulated video SoC: one process-wide board (root, reserved memory
// for the buffer manager and the capture channels, "/dev/mem"), and per test a stepped SoC, the
// frame source started and a consumer group that records what it is handed.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/video_devices.h"
#include "src/vov/core/module/device_group.h"
#include "vov_framesource.h"
#include "vov_system.h"
#include "vov_vbm.h"

namespace zercam::test {

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 360;
// Where a channel frame's chroma plane starts, and where its 16-row aligned planes end.
inline constexpr size_t kChroma = size_t(kWidth) * ((kHeight + 15) & ~15);
inline constexpr size_t kSpan = kChroma * 3 / 2;
// The picture alone: luma, then chroma, without the alignment rows.
inline constexpr size_t kPacked = size_t(kWidth) * kHeight * 3 / 2;

// What a consumer saw of one frame.
struct SeenFrame {
	VBMFrame *frame;
	int32_t index;
	int64_t stamp;
	std::optional<uint16_t> barcode;
	std::vector<uint8_t> bytes;
	FramePriv priv;
};

// A group of another device whose update records each frame and gives it back at once, unless
// told to keep it.
class Consumer {
public:
	Consumer(int dev_id, int grp_index);
	~Consumer();
	Consumer(const Consumer &) = delete;
	Consumer &operator=(const Consumer &) = delete;

	// Binds to output OUTPUT of frame-source channel CHN.
	void bind(int chn, int output);
	void unbind();
	// Waits until COUNT frames were seen; false after a generous time-out.
	bool wait_seen(size_t count);
	std::vector<SeenFrame> seen();
	// Copies the pixels of each frame from now on.
	void keep_bytes(size_t size) { byte_count_ = size; }
	// Keeps the next COUNT frames' references instead of giving them back.
	void hold(int count)
	{
		std::lock_guard lock(mutex_);
		hold_ = count;
	}
	void release_held();

private:
	static int update(vov::Group *group, VBMFrame *frame);

	vov::Device device_{};
	vov::Group *group_ = nullptr;
	BindCell src_{};
	BindCell dst_{};
	bool bound_ = false;
	std::mutex mutex_;
	std::condition_variable changed_;
	std::vector<SeenFrame> seen_;
	std::vector<VBMFrame *> held_;
	std::atomic<size_t> byte_count_{0};
	int hold_ = 0;
};

class FrameSourceRig : public testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;

	plat::sim::VideoSoc &soc() { return *devices_.soc; }
	plat::sim::FrameChannelDevice &channel_device(int chn) { return *devices_.channels[chn]; }
	// The attributes of an NV12 channel of the sensor's size.
	static FrameSourceChnAttr nv12_attr(int nr_vbs = 3, int width = kWidth,
	                                    int height = kHeight);
	// Creates and enables channel CHN with ATTR.
	void start(int chn, const FrameSourceChnAttr &attr);
	// Makes one frame and waits until the worker has run its update for it.
	void step_and_wait(int chn);
	// Set-up requests the channel's device saw since the last call.
	std::vector<std::string> device_log(int chn);
	// Messages logged since the test began (or the last call).
	std::vector<std::string> messages();
	// What channel CHN should hold for frame SEQ.
	std::vector<uint8_t> expected(int chn, uint32_t seq);
	static bool has_pool(int chn) { return VBMGetInstance()[chn] != nullptr; }
	// Inside the frame source.
	static int32_t fps_countdown();
	static uint32_t frame_size(int chn);
	static vov::Module *channel_module(int chn);
	// The host path of fixed path FIXED under the board's root.
	static std::string host_path(const std::string &fixed);

	plat::sim::VideoDevices devices_;
	// The SoC's clock for the next SetUp.
	plat::sim::ClockMode clock_ = plat::sim::ClockMode::stepped;

private:
	size_t log_mark_[3] = {};
	size_t messages_mark_ = 0;
};

std::optional<uint16_t> read_barcode(const uint8_t *luma, int width);

// The picture of channel frame FRAME packed: its luma, then its chroma, without the alignment rows.
std::vector<uint8_t> packed_picture(const std::vector<uint8_t> &frame);

// Waits until DONE holds, for state that another thread changes without an event to wait on;
// false after a generous time-out.
bool wait_for(const std::function<bool()> &done);

} // namespace zercam::test
