// "/dev/isp-m0": the ISP tuning device of the video SoC. The standard and private controls keep
// their values; value controls move the request's data word and record controls exactly their
// record's size. A few act on the sensor: the rate, night mode, the flips, the AE zone statistics
// of the last frame and the wait for the next frame.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/device.h"
#include "platform/sim/device_faults.h"
#include "platform/sim/event_log.h"
#include "platform/sim/video_soc.h"

namespace plat::sim {

class IspTuningDevice : public SimDevice {
public:
	explicit IspTuningDevice(std::shared_ptr<VideoSoc> soc);

	int open(int flags) override;
	int ioctl(int fd, unsigned long request, uintptr_t arg) override;

	DeviceFaults &faults() { return faults_; }
	// Every request decoded: "S_CTRL 0x8000167 = 0x1280 -> 0", "TUNE set 0xe0 0x190001 -> 0".
	const EventLog &log() const { return log_; }

	// The control ID (a standard id, or kTuningControlBase + number) fails with ERR (0 clears).
	void fail_control(uint32_t id, int err);
	// What the total-gain control reports.
	void set_total_gain(uint32_t gain);
	// The last value set for a standard control, or a value control's data.
	std::optional<int32_t> control(uint32_t id) const;
	std::optional<std::vector<uint8_t>> record(uint32_t number) const;
	// What the record control NUMBER holds, as if the driver had set it (cut or zero-padded to
	// the record's size).
	void set_record(uint32_t number, std::vector<uint8_t> bytes);

	// The frame wait gives up after this.
	static constexpr std::chrono::milliseconds kFrameWaitLimit{1000};

private:
	int standard(unsigned long request, video::Control &control);
	int tuning(video::IspTuningCtrl &request);
	int set_value(uint32_t number, uint32_t value);
	int get_value(uint32_t number, uint32_t &value);
	void get_record(uint32_t number, std::span<uint8_t> record);
	void apply_flips();

	std::shared_ptr<VideoSoc> soc_;
	DeviceFaults faults_;
	EventLog log_;

	mutable std::mutex mutex_;
	std::map<uint32_t, int> control_faults_;
	std::map<uint32_t, int32_t> standard_;
	std::map<uint32_t, uint32_t> values_;
	std::map<uint32_t, std::vector<uint8_t>> records_;
	uint32_t total_gain_ = 0;
};

} // namespace plat::sim
