// "/dev/framechan%d": the front end of one capture channel of the video SoC. It decodes the
// requests, applies the planted faults and logs what changes the channel's set-up; the channel's
// state and the frames live in the VideoSoc.
#pragma once

#include <memory>

#include "platform/device.h"
#include "platform/sim/device_faults.h"
#include "platform/sim/event_log.h"
#include "platform/sim/video_soc.h"

namespace plat::sim {

class FrameChannelDevice : public SimDevice {
public:
	FrameChannelDevice(std::shared_ptr<VideoSoc> soc, int channel);

	int open(int flags) override;
	void close(int fd) override;
	int ioctl(int fd, unsigned long request, uintptr_t arg) override;

	DeviceFaults &faults() { return faults_; }
	// Set-up requests and their results ("S_FMT NV12 1920x1080 = 0", "STREAMON = 0"); frame
	// traffic is counted in the channel's stats instead.
	const EventLog &log() const { return log_; }

private:
	int handle(int fd, unsigned long request, uintptr_t arg);

	std::shared_ptr<VideoSoc> soc_;
	int channel_;
	DeviceFaults faults_;
	EventLog log_;
};

} // namespace plat::sim
