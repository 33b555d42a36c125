#include "platform/sim/default_devices.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "platform/device.h"
#include "platform/sim/adc_device.h"
#include "platform/sim/board_registers.h"
#include "platform/sim/kernel_log.h"
#include "platform/sim/key_device.h"
#include "platform/sim/phys_memory_view.h"
#include "platform/sim/power_state.h"
#include "platform/sim/rmem_device.h"
#include "platform/sim/rtc_device.h"
#include "platform/sim/sound_device.h"
#include "platform/sim/sysfs_gpio.h"
#include "platform/sim/video_devices.h"
#include "platform/sim/zvpu/encoder_device.h"

namespace plat::sim {

namespace {

void install_if_absent(const std::string &path, std::shared_ptr<SimDevice> device)
{
	if (!registered_device(path))
		register_device(path, std::move(device));
}

// A whole-program run's kernel log file stays readable: a logging loop cannot fill the disk.
constexpr uint64_t kKernelLogFileMax = 1u << 20;

std::shared_ptr<KernelLogDevice> make_kernel_log()
{
	auto log = std::make_shared<KernelLogDevice>();
	const char *path = std::getenv("ZERCAM_SIM_LOG");
	if (path && *path && !log->stream_to(path, kKernelLogFileMax))
		std::fprintf(stderr,
		             "ZERCAM_SIM_LOG: cannot write %s; the kernel log stays in memory\n",
		             path);
	return log;
}

// What a program gets from "/dev/zvpu": slices and JPEG files that decoders read, unless
// ZERCAM_SIM_ENCODER asks for one of the cheaper stand-ins (a run that only counts frames).
ZvpuConfig default_encoder_config()
{
	static constexpr std::pair<std::string_view, ZvpuConfig::Work> kWorks[] = {
	        {"mosaic", ZvpuConfig::Work::mosaic},
	        {"pattern", ZvpuConfig::Work::pattern},
	        {"zero", ZvpuConfig::Work::zero},
	};
	ZvpuConfig config;
	config.work = ZvpuConfig::Work::mosaic;
	const char *name = std::getenv("ZERCAM_SIM_ENCODER");
	if (!name || !*name)
		return config;
	for (const auto &[known, work] : kWorks)
		if (known == name) {
			config.work = work;
			return config;
		}
	std::fprintf(stderr,
	             "ZERCAM_SIM_ENCODER: %s is not mosaic, pattern or zero; the encoder codes "
	             "mosaics\n",
	             name);
	return config;
}

} // namespace

void install_default_devices()
{
	install_if_absent("/dev/log_main", make_kernel_log());
	install_if_absent("/dev/mem", PhysMemoryView::whole_space());
	install_if_absent("/dev/rmem", std::make_shared<RmemDevice>());
	install_if_absent("/dev/rtc0", std::make_shared<RtcDevice>());
	install_if_absent("/sys/power/state", std::make_shared<PowerStateDevice>());
	install_if_absent("/dev/dsp", std::make_shared<SoundDevice>());
	install_if_absent("/dev/zvpu", std::make_shared<EncoderDevice>(default_encoder_config()));
	install_if_absent("/dev/za_adc_aux_0", std::make_shared<AdcDevice>());
	install_if_absent("/dev/input/event0", std::make_shared<KeyDevice>());
	// The lines the client library drives; the files live on without the object.
	if (!registered_device("/sys/class/gpio/export"))
		SysfsGpio::install({38, 49, 50, 60, 62});
	// The camera's video hardware: the sensor paced in real time, frames in mode 0.
	for_each_video_device(
	        make_video_devices({ClockMode::paced}),
	        [](const std::string &path, auto device) { install_if_absent(path, device); });
	preset_default_board_if_blank();
}

} // namespace plat::sim
