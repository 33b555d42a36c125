// "/dev/za-zov": the ISP core of the video SoC. It knows one sensor ("simsens" by default), lists
// the registered sensors as its inputs, selects one, starts and stops its stream, creates and
// enables the links that feed the capture channels (or bypass the ISP), takes its working buffers
// and answers the sensor's debug registers.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/sim/device_faults.h"
#include "platform/sim/event_log.h"
#include "platform/sim/video_soc.h"
#include "zercam_sim.h"

namespace plat::sim {

inline constexpr char kSimSensorName[] = ZERCAM_SIM_SENSOR_NAME;
inline constexpr char kNcuBufLenPath[] = "/proc/ncubuf_len";

class IspCoreDevice : public SimDevice {
public:
	explicit IspCoreDevice(std::shared_ptr<VideoSoc> soc);

	int open(int flags) override;
	int ioctl(int fd, unsigned long request, uintptr_t arg) override;

	DeviceFaults &faults() { return faults_; }
	const EventLog &log() const { return log_; }

	// The driver lists NAMES as its inputs instead of the registered sensors (a name of 32
	// characters or more comes without its NUL).
	void list_inputs(std::vector<std::string> names);
	// The driver knows the sensor NAME instead of "simsens".
	void set_sensor_name(std::string name);
	// The buffers the driver was given.
	std::optional<video::IspBufInfo> ncu_buffer() const;
	std::optional<video::IspBufInfo> wdr_buffer() const;

private:
	int handle(unsigned long request, uintptr_t arg, std::string &what);
	int enum_input(video::VideoInput &input, std::string &what);
	int select_input(int32_t &index, std::string &what);
	int buffer_info(unsigned long request, video::IspBufInfo &info, std::string &what);
	int debug_register(unsigned long request, video::DbgRegister &reg, std::string &what);
	std::vector<std::string> inputs() const;
	uint32_t ncu_buffer_size() const;

	std::shared_ptr<VideoSoc> soc_;
	DeviceFaults faults_;
	EventLog log_;

	mutable std::mutex mutex_;
	std::string sensor_name_ = kSimSensorName;
	std::vector<std::string> registered_;
	std::optional<std::vector<std::string>> listed_;
	int32_t selected_ = -1;
	std::string selected_name_;
	bool wdr_ = false;
	std::optional<video::IspBufInfo> ncu_buffer_;
	std::optional<video::IspBufInfo> wdr_buffer_;
	std::map<uint64_t, uint64_t> registers_;
};

} // namespace plat::sim
