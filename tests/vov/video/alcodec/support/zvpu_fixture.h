// A test's own simulated encoder at "/dev/zvpu" on the test program's memory board, and a
// recorder of the interrupt handlers the board calls.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/sim/zvpu/encoder_device.h"
#include "src/vov/video/alcodec/lib_fpga/board.h"
#include "tests/vov/video/alcodec/support/memory_board.h"

namespace alcodec_test {

inline constexpr const char *kZvpuPath = "/dev/zvpu";

class ZvpuTest : public testing::Test {
protected:
	ZvpuTest() { plat::register_device(kZvpuPath, device_); }
	~ZvpuTest() override { plat::unregister_device(kZvpuPath); }

	// Replaces the device; boards made before keep talking to the old one.
	plat::sim::EncoderDevice &use_device(plat::sim::ZvpuConfig config)
	{
		device_ = std::make_shared<plat::sim::EncoderDevice>(config);
		plat::register_device(kZvpuPath, device_);
		return *device_;
	}
	plat::sim::EncoderDevice &device() { return *device_; }

	void TearDown() override { EXPECT_THAT(device_->violations(), testing::IsEmpty()); }

	// How many times EVENT is in the device's log.
	size_t logged(const std::string &event) const
	{
		auto texts = device_->log().texts();
		return size_t(std::count(texts.begin(), texts.end(), event));
	}

private:
	// The device's bus is the memory board's window, so the board comes first.
	static std::shared_ptr<plat::sim::EncoderDevice> manual_device()
	{
		memory_board();
		return std::make_shared<plat::sim::EncoderDevice>(
		        plat::sim::ZvpuConfig{.timing = plat::sim::ZvpuConfig::Timing::manual});
	}

	std::shared_ptr<plat::sim::EncoderDevice> device_ = manual_device();
};

// Counts the calls of each interrupt handler; tests wait for a count, never for time.
class HandlerCalls {
public:
	struct Slot {
		HandlerCalls *calls;
		int number;
	};

	void *user(int number)
	{
		std::lock_guard lock(mutex_);
		auto &slot = slots_[number];
		slot = std::make_unique<Slot>(Slot{this, number});
		return slot.get();
	}
	static void handler(void *user)
	{
		auto *slot = static_cast<Slot *>(user);
		slot->calls->record(slot->number);
	}
	bool wait_count(int number, int count)
	{
		std::unique_lock lock(mutex_);
		return wake_.wait_for(lock, std::chrono::seconds(30),
		                      [&] { return counts_[number] >= count; });
	}
	int count(int number)
	{
		std::lock_guard lock(mutex_);
		return counts_[number];
	}

private:
	void record(int number)
	{
		std::lock_guard lock(mutex_);
		counts_[number]++;
		wake_.notify_all();
	}

	std::mutex mutex_;
	std::condition_variable wake_;
	std::map<int, int> counts_;
	std::map<int, std::unique_ptr<Slot>> slots_;
};

} // namespace alcodec_test
