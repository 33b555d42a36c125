// A scripted client of the simulated video SoC: its own root with a reserved-memory window, the
// device files registered, and the requests a capture client sends, each returning the errno.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/sim/video_devices.h"
#include "platform/video_requests.h"
#include "tests/support/temp_root.h"

namespace zercam::test {

// The reserved window every rig's buffers live in.
inline constexpr uint32_t kRmemBase = 0x2a00000;
inline constexpr uint32_t kRmemSize = 64u << 20;

// The emulated 32-bit build gets small pictures, so the same tests stay quick under the emulator.
inline constexpr bool kSmallPictures = sizeof(void *) == 4;
inline constexpr int kSensorWidth = kSmallPictures ? 320 : 1920;
inline constexpr int kSensorHeight = kSmallPictures ? 240 : 1080;

struct FormatRequest {
	uint32_t fourcc = plat::video::kFourccNv12;
	int width = kSensorWidth;
	int height = kSensorHeight;
	bool crop = false;
	int crop_left = 0, crop_top = 0, crop_width = 0, crop_height = 0;
	bool scaler = false;
	int scaler_width = 0, scaler_height = 0;
};

class VideoRig : public testing::Test {
protected:
	void TearDown() override;

	// Builds the SoC and registers its device files (and "/dev/mem").
	void make(plat::sim::ClockMode mode, int width = kSensorWidth, int height = kSensorHeight);
	plat::sim::VideoSoc &soc() { return *devices_.soc; }

	int open_channel(int channel);
	int close_fd(int fd);
	int set_format(int fd, const FormatRequest &request,
	               plat::video::FrameChanFormat *reply = nullptr);
	// REQBUFS for COUNT; GRANTED gets the driver's count.
	int request_buffers(int fd, uint32_t count, uint32_t *granted = nullptr);
	// QBUF of buffer INDEX at its place in the window, LENGTH bytes (default: the slot's size).
	int queue(int fd, uint32_t index, std::optional<uint32_t> length = std::nullopt);
	int dequeue(int fd, plat::video::VideoBuffer &buffer);
	int stream(int fd, bool on);
	int ready_count(int fd, int32_t *ready = nullptr);
	// The whole client set-up: format, COUNT buffers queued, stream on.
	int start_capture(int channel, const FormatRequest &request, uint32_t count);
	// Registers "simsens", selects it, starts its stream and normal links.
	void start_sensor();
	int core_fd();
	int tuning_fd();
	int set_control(uint32_t id, int32_t value);
	int tune(uint32_t dir, uint32_t number, uintptr_t data);

	// The physical address and slot size of buffer INDEX.
	uint32_t buffer_address(uint32_t index) const { return kRmemBase + index * slot_size_; }
	std::vector<uint8_t> read_buffer(uint32_t index, size_t size) const;
	void write_buffer(uint32_t index, const std::vector<uint8_t> &bytes) const;
	// What channel CHANNEL should hold for frame SEQ.
	std::vector<uint8_t> expected(int channel, uint32_t seq);

	TempRoot root_;
	plat::sim::VideoDevices devices_;
	std::map<int, int> channel_of_fd_;
	int core_fd_ = -1;
	int tuning_fd_ = -1;
	uint32_t slot_size_ = 0;
};

// Index of the first byte where A and B differ (or the shorter size); -1 when equal.
long first_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b);

} // namespace zercam::test
