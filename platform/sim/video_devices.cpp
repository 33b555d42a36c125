/*
 * Builds the devices around one shared VideoSoc, then binds or unbinds them through
 * for_each_video_device(), so that registering and unregistering walk the same list of paths.
 */
#include "platform/sim/video_devices.h"

namespace plat::sim {

VideoDevices make_video_devices(const VideoSoc::Config &config)
{
	VideoDevices devices;
	devices.soc = std::make_shared<VideoSoc>(config);
	for (int i = 0; i < kCaptureChannels; i++)
		devices.channels[size_t(i)] = std::make_shared<FrameChannelDevice>(devices.soc, i);
	devices.core = std::make_shared<IspCoreDevice>(devices.soc);
	devices.tuning = std::make_shared<IspTuningDevice>(devices.soc);
	devices.ipu = std::make_shared<IpuDevice>();
	return devices;
}

void register_video_devices(const VideoDevices &devices)
{
	for_each_video_device(devices, [](const std::string &path, auto device) {
		register_device(path, device);
	});
}

void unregister_video_devices()
{
	// An empty set will do, because only the paths are used and the null device pointers are
	// ignored.
	for_each_video_device(VideoDevices{},
	                      [](const std::string &path, auto) { unregister_device(path); });
}

} // namespace plat::sim
