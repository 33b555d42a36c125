// The video SoC's device files: "/dev/framechan0".."/dev/framechan2", "/dev/za-zov" and
// "/dev/isp-m0", all fronting one VideoSoc, and the image-processing unit "/dev/ipu".
#pragma once

#include <array>
#include <memory>
#include <string>

#include "platform/sim/frame_channel_device.h"
#include "platform/sim/ipu_device.h"
#include "platform/sim/isp_core_device.h"
#include "platform/sim/isp_tuning_device.h"
#include "platform/sim/video_soc.h"

namespace plat::sim {

struct VideoDevices {
	std::shared_ptr<VideoSoc> soc;
	std::array<std::shared_ptr<FrameChannelDevice>, kCaptureChannels> channels;
	std::shared_ptr<IspCoreDevice> core;
	std::shared_ptr<IspTuningDevice> tuning;
	std::shared_ptr<IpuDevice> ipu;
};

VideoDevices make_video_devices(const VideoSoc::Config &config);

// Calls ADD(path, device) for each device file.
template <class Add>
void for_each_video_device(const VideoDevices &devices, Add add)
{
	for (int i = 0; i < kCaptureChannels; i++)
		add("/dev/framechan" + std::to_string(i), devices.channels[size_t(i)]);
	add(std::string("/dev/za-zov"), devices.core);
	add(std::string("/dev/isp-m0"), devices.tuning);
	add(std::string("/dev/ipu"), devices.ipu);
}

// Registers every device file for its path, replacing earlier ones; unregisters them again.
void register_video_devices(const VideoDevices &devices);
void unregister_video_devices();

} // namespace plat::sim
