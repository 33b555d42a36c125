/*
 * Turns ioctl requests into changes of the device's own state and calls on the shared VideoSoc.
 * ioctl asks the fault settings first, then runs handle under mutex_, and handle passes the larger
 * requests to their own methods. These return 0 or a positive errno code and rewrite the text that
 * ioctl logs. A client has to register a sensor, then select it as an input, before streaming or
 * the debug registers work. The private methods take no lock themselves: mutex_ is not recursive,
 * so they rely on ioctl holding it.
 */
#include "platform/sim/isp_core_device.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/fixed_path.h"
#include "platform/sim/kernel_cmdline.h"
#include "platform/sim/video_device_open.h"

namespace plat::sim {

namespace {

using namespace plat::video;

std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));

std::string format(const char *pattern, ...)
{
	// Longer text is cut to 159 characters, since vsnprintf stops at the array's size and still
	// ends it in a NUL.
	char line[160];
	va_list args;
	va_start(args, pattern);
	std::vsnprintf(line, sizeof line, pattern, args);
	va_end(args);
	return line;
}

// The name in a caller's record, which need not end in a NUL.
std::string record_name(const char (&name)[32])
{
	return std::string(name, strnlen(name, sizeof name));
}

// False as well when the command line names no window. With rmem=64M@0x4000000 the window ends at
// 0x8000000, so 0x7fff000+0x1000 just fits and one byte more does not.
bool inside_rmem(uint32_t paddr, uint32_t size)
{
	auto window = rmem_window();
	// The sum is made in 64 bits, so a buffer near 4 GiB cannot wrap round to a small end and pass
	// the test.
	uint64_t end = uint64_t{paddr} + size;
	return window && paddr >= window->base && end <= window->base + window->size;
}

} // namespace

IspCoreDevice::IspCoreDevice(std::shared_ptr<VideoSoc> soc) : soc_(std::move(soc)) {}

int IspCoreDevice::open(int)
{
	return open_video_device(faults_, log_);
}

// An empty list counts too: the device then has no inputs at all instead of falling back to the
// registered sensors.
void IspCoreDevice::list_inputs(std::vector<std::string> names)
{
	std::lock_guard lock(mutex_);
	listed_ = std::move(names);
}

// Affects later registrations only; a sensor already registered stays so and can still be
// released.
void IspCoreDevice::set_sensor_name(std::string name)
{
	std::lock_guard lock(mutex_);
	sensor_name_ = std::move(name);
}

std::optional<IspBufInfo> IspCoreDevice::ncu_buffer() const
{
	std::lock_guard lock(mutex_);
	return ncu_buffer_;
}

std::optional<IspBufInfo> IspCoreDevice::wdr_buffer() const
{
	std::lock_guard lock(mutex_);
	return wdr_buffer_;
}

std::vector<std::string> IspCoreDevice::inputs() const
{
	return listed_ ? *listed_ : registered_;
}

int IspCoreDevice::ioctl(int, unsigned long request, uintptr_t arg)
{
	std::string what = format("request 0x%lx", request);
	int err = faults_.check_request(request);
	if (!err) {
		std::lock_guard lock(mutex_);
		err = handle(request, arg, what);
	}
	log_.add(format("%s = %d", what.c_str(), err ? -err : 0));
	// errno is set after the logging, so nothing the log does can overwrite it.
	if (err) {
		errno = err;
		return -1;
	}
	return 0;
}

int IspCoreDevice::handle(unsigned long request, uintptr_t arg, std::string &what)
{
	// These carry no argument although their numbers say an int is written.
	switch (request) {
	case VIDIOC_STREAMON:
	case VIDIOC_STREAMOFF:
		what = request == VIDIOC_STREAMON ? "STREAMON" : "STREAMOFF";
		// Starting needs a selected input; stopping is accepted without one.
		if (request == VIDIOC_STREAMON && selected_ < 0)
			return EINVAL;
		soc_->set_sensor_streaming(request == VIDIOC_STREAMON);
		return 0;
	case VIDIOC_ENABLE_LINKS:
	case VIDIOC_DISABLE_LINKS:
		what = request == VIDIOC_ENABLE_LINKS ? "ENABLE_LINKS" : "DISABLE_LINKS";
		return soc_->enable_links(request == VIDIOC_ENABLE_LINKS);
	case VIDIOC_SET_WDR_ENABLE:
	case VIDIOC_SET_WDR_DISABLE:
		wdr_ = request == VIDIOC_SET_WDR_ENABLE;
		what = wdr_ ? "WDR_ENABLE" : "WDR_DISABLE";
		return 0;
	default:
		break;
	}
	// Tested only now because the requests above are valid with a zero argument. An unknown
	// request with a zero argument therefore gets EFAULT, not ENOTTY.
	if (!arg)
		return EFAULT;
	switch (request) {
	case VIDIOC_REGISTER_SENSOR:
	case VIDIOC_RELEASE_SENSOR: {
		auto *record = reinterpret_cast<IspSensorRecord *>(arg);
		std::string name = record_name(record->name);
		bool add = request == VIDIOC_REGISTER_SENSOR;
		what = format("%s %s", add ? "REGISTER_SENSOR" : "RELEASE_SENSOR", name.c_str());
		auto found = std::find(registered_.begin(), registered_.end(), name);
		if (add) {
			if (name != sensor_name_)
				return ENODEV;
			if (found != registered_.end())
				return EBUSY;
			registered_.push_back(name);
			return 0;
		}
		if (found == registered_.end())
			return EINVAL;
		registered_.erase(found);
		// Releasing the selected sensor also drops the selection, so STREAMON and the debug
		// registers fail until another S_INPUT.
		if (selected_name_ == name) {
			selected_ = -1;
			selected_name_.clear();
		}
		return 0;
	}
	case VIDIOC_ENUMINPUT:
		return enum_input(*reinterpret_cast<VideoInput *>(arg), what);
	case VIDIOC_S_INPUT:
		return select_input(*reinterpret_cast<int32_t *>(arg), what);
	case VIDIOC_G_INPUT:
		what = "G_INPUT";
		*reinterpret_cast<int32_t *>(arg) = selected_;
		return 0;
	case VIDIOC_CREATE_LINKS: {
		int32_t config = *reinterpret_cast<int32_t *>(arg);
		what = format("CREATE_LINKS %d", config);
		return soc_->create_links(config);
	}
	case VIDIOC_DESTROY_LINKS:
		what = format("DESTROY_LINKS %d", *reinterpret_cast<int32_t *>(arg));
		return soc_->destroy_links();
	case VIDIOC_GET_BUF_INFO:
	case VIDIOC_SET_BUF_INFO:
	case VIDIOC_GET_WDR_BUF_INFO:
	case VIDIOC_SET_WDR_BUF_INFO:
		return buffer_info(request, *reinterpret_cast<IspBufInfo *>(arg), what);
	case VIDIOC_DBG_S_REGISTER:
	case VIDIOC_DBG_G_REGISTER:
		return debug_register(request, *reinterpret_cast<DbgRegister *>(arg), what);
	default:
		return ENOTTY;
	}
}

int IspCoreDevice::enum_input(VideoInput &input, std::string &what)
{
	what = format("ENUMINPUT %u", input.index);
	auto names = inputs();
	// Callers enumerate from 0 upwards, and this EINVAL marks the end of the list.
	if (input.index >= names.size())
		return EINVAL;
	const std::string &name = names[input.index];
	// Clearing first pads a short name with NULs; a name of 32 characters or more fills the field
	// and leaves no terminator.
	std::memset(input.name, 0, sizeof input.name);
	std::memcpy(input.name, name.data(), std::min(name.size(), sizeof input.name));
	input.type = 2; // a camera
	return 0;
}

// INDEX is both argument and reply: on success it comes back as the sensor's size, except for -1,
// which deselects and stays as it is.
int IspCoreDevice::select_input(int32_t &index, std::string &what)
{
	what = format("S_INPUT %d", index);
	if (index == -1) {
		selected_ = -1;
		selected_name_.clear();
		return 0;
	}
	auto names = inputs();
	if (index < 0 || static_cast<size_t>(index) >= names.size())
		return EINVAL;
	const std::string &name = names[size_t(index)];
	// A list set by list_inputs may name sensors nobody registered; those can be enumerated but
	// not selected.
	if (std::find(registered_.begin(), registered_.end(), name) == registered_.end())
		return EINVAL;
	selected_ = index;
	selected_name_ = name;
	// Width goes in the high half, height in the low half: 1920 x 1080 gives 0x07800438. The casts
	// keep the shift unsigned.
	index = static_cast<int32_t>(static_cast<uint32_t>(soc_->sensor_width()) << 16 |
	                             static_cast<uint32_t>(soc_->sensor_height()));
	return 0;
}

// Reads the file anew on each call, so a changed length takes effect at the next request. A
// missing, zero or oversized "len=" falls back to the picture size, for example 1920 x 1080 x 3 /
// 2 = 3110400 bytes.
uint32_t IspCoreDevice::ncu_buffer_size() const
{
	std::ifstream file(FixedPath(kNcuBufLenPath).c_str());
	std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	auto at = text.find("len=");
	if (at != std::string::npos) {
		unsigned long value = std::strtoul(text.c_str() + at + 4, nullptr, 10);
		if (value > 0 && value <= UINT32_MAX)
			return static_cast<uint32_t>(value);
	}
	// Without the file the driver asks for one NV12 picture of the sensor.
	return static_cast<uint32_t>(uint64_t(soc_->sensor_width()) *
	                             uint64_t(soc_->sensor_height()) * 3 / 2);
}

int IspCoreDevice::buffer_info(unsigned long request, IspBufInfo &info, std::string &what)
{
	bool wdr = request == VIDIOC_GET_WDR_BUF_INFO || request == VIDIOC_SET_WDR_BUF_INFO;
	bool get = request == VIDIOC_GET_BUF_INFO || request == VIDIOC_GET_WDR_BUF_INFO;
	what = format("%s%s 0x%x+0x%x", get ? "GET" : "SET", wdr ? "_WDR_BUF_INFO" : "_BUF_INFO",
	              info.paddr, info.size);
	// The WDR buffer can be asked for or given only while WDR is enabled.
	if (wdr && !wdr_)
		return EINVAL;
	uint32_t needed = ncu_buffer_size();
	if (get) {
		// The address is 0 until a buffer was set; the size is always the one needed now, not that
		// of the buffer given.
		auto &given = wdr ? wdr_buffer_ : ncu_buffer_;
		info.paddr = given ? given->paddr : 0;
		info.size = needed;
		return 0;
	}
	// A SET is stored only after both checks, so a refused one leaves the earlier buffer in place.
	// A larger buffer than needed is accepted.
	if (info.size < needed)
		return EINVAL;
	if (!inside_rmem(info.paddr, info.size))
		return EFAULT;
	(wdr ? wdr_buffer_ : ncu_buffer_) = info;
	return 0;
}

int IspCoreDevice::debug_register(unsigned long request, DbgRegister &reg, std::string &what)
{
	bool write = request == VIDIOC_DBG_S_REGISTER;
	uint64_t number = reg.reg;
	what = format("%s 0x%" PRIx64, write ? "DBG_S_REGISTER" : "DBG_G_REGISTER", number);
	char name[32];
	std::memcpy(name, reg.match_name, sizeof name);
	// The request must address the selected sensor by name, so without a selection both directions
	// fail.
	if (reg.match_type != 1 || selected_ < 0 || record_name(name) != selected_name_)
		return EINVAL;
	// Values are kept by register number alone and outlive a change of input. A register never
	// written reads as 0, and count keeps such a read from adding an entry.
	if (write)
		registers_[number] = reg.val;
	else
		reg.val = registers_.count(number) ? registers_[number] : 0;
	return 0;
}

} // namespace plat::sim
