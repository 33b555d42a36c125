/*
 * Answers two families of controls that share one mutex and one fault table: standard ones through
 * standard, private ones through tuning. Plain values and records are kept in maps and handed back
 * on a get, while the rate, night mode, flips, zone statistics and frame wait go to the VideoSoc.
 * standard and tuning take mutex_ themselves; set_value, get_value, get_record and apply_flips
 * expect it held. The flips depend on controls of both families, so a change on either side
 * recomputes them from the stored values.
 */
#include "platform/sim/isp_tuning_device.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <span>

#include "platform/sim/caller_memory.h"
#include "platform/sim/video_device_open.h"

namespace plat::sim {

namespace {

using namespace plat::video;

// Any other id gets EINVAL from both S_CTRL and G_CTRL, even if fail_control named it.
constexpr uint32_t kStandardControls[] = {
        kCidBrightness,         kCidContrast,  kCidSaturation,    kCidHflip,         kCidVflip,
        kCidPowerLineFrequency, kCidSharpness, kCidBypassControl, kCidIspControl165, kCidShading,
        kCidContrastJudge,
};

// Picture controls start in the middle of their range.
int32_t standard_default(uint32_t id)
{
	switch (id) {
	case kCidBrightness:
	case kCidContrast:
	case kCidSaturation:
	case kCidSharpness:
		return 128;
	default:
		return 0;
	}
}

} // namespace

IspTuningDevice::IspTuningDevice(std::shared_ptr<VideoSoc> soc) : soc_(std::move(soc)) {}

int IspTuningDevice::open(int)
{
	return open_video_device(faults_, log_);
}

// The key is the full request id, base included, whereas values_ and records_ are keyed by the
// number after the base is taken off.
void IspTuningDevice::fail_control(uint32_t id, int err)
{
	std::lock_guard lock(mutex_);
	if (err)
		control_faults_[id] = err;
	else
		control_faults_.erase(id);
}

void IspTuningDevice::set_total_gain(uint32_t gain)
{
	std::lock_guard lock(mutex_);
	total_gain_ = gain;
}

// Gives nothing for a control never set, even where a get would report a default. The rate and the
// total gain are not found here either, since they are not kept in values_.
std::optional<int32_t> IspTuningDevice::control(uint32_t id) const
{
	std::lock_guard lock(mutex_);
	if (auto it = standard_.find(id); it != standard_.end())
		return it->second;
	if (id >= kTuningControlBase) {
		if (auto it = values_.find(id - kTuningControlBase); it != values_.end())
			return static_cast<int32_t>(it->second);
	}
	return std::nullopt;
}

std::optional<std::vector<uint8_t>> IspTuningDevice::record(uint32_t number) const
{
	std::lock_guard lock(mutex_);
	if (auto it = records_.find(number); it != records_.end())
		return it->second;
	return std::nullopt;
}

void IspTuningDevice::set_record(uint32_t number, std::vector<uint8_t> bytes)
{
	const TuningControl *control = find_tuning_control(number);
	// get_record copies the full record size out of the stored vector, so a shorter one must be
	// padded here.
	if (control)
		bytes.resize(control->record_size);
	std::lock_guard lock(mutex_);
	records_[number] = std::move(bytes);
}

int IspTuningDevice::ioctl(int, unsigned long request, uintptr_t arg)
{
	int err = faults_.check_request(request);
	if (!err && !arg)
		err = EFAULT;
	if (!err) {
		if (request == VIDIOC_S_CTRL || request == VIDIOC_G_CTRL)
			err = standard(request, *reinterpret_cast<Control *>(arg));
		else if (request == VIDIOC_ISP_TUNING_CTRL)
			err = tuning(*reinterpret_cast<IspTuningCtrl *>(arg));
		else
			err = ENOTTY;
	} else {
		// Only injected faults and a null argument are logged here; standard and tuning write
		// their own lines.
		log_.add("request fault = " + std::to_string(-err));
	}
	if (err) {
		errno = err;
		return -1;
	}
	return 0;
}

int IspTuningDevice::standard(unsigned long request, Control &control)
{
	bool set = request == VIDIOC_S_CTRL;
	std::lock_guard lock(mutex_);
	int err = 0;
	if (std::find(std::begin(kStandardControls), std::end(kStandardControls), control.id) ==
	    std::end(kStandardControls))
		err = EINVAL;
	else if (auto fault = control_faults_.find(control.id); fault != control_faults_.end())
		err = fault->second;
	char line[96];
	if (set) {
		std::snprintf(line, sizeof line, "S_CTRL 0x%x 0x%x = %d", control.id,
		              static_cast<uint32_t>(control.value), -err);
		if (!err) {
			// The value is stored before apply_flips, which reads it back from the map.
			standard_[control.id] = control.value;
			if (control.id == kCidHflip || control.id == kCidVflip)
				apply_flips();
		}
	} else {
		if (!err) {
			auto it = standard_.find(control.id);
			control.value =
			        it != standard_.end() ? it->second : standard_default(control.id);
		}
		std::snprintf(line, sizeof line, "G_CTRL 0x%x = %d", control.id, -err);
	}
	log_.add(line);
	return err;
}

// Each direction is the exclusive or of its standard control and its bit in the private one (1
// horizontal, 2 vertical). With HFLIP 1, VFLIP unset and the private value 3, the horizontal flips
// cancel and only the vertical one remains. The count tests keep [] from inserting entries that
// control() would then report as set.
void IspTuningDevice::apply_flips()
{
	uint32_t hv = values_.count(kTuneHvFlip) ? values_[kTuneHvFlip] : 0;
	bool h = (standard_.count(kCidHflip) && standard_[kCidHflip] != 0) != ((hv & 1) != 0);
	bool v = (standard_.count(kCidVflip) && standard_[kCidVflip] != 0) != ((hv & 2) != 0);
	soc_->set_flips(h, v);
}

int IspTuningDevice::tuning(IspTuningCtrl &request)
{
	// Wraps for an id below the base, but control is then null and the request ends in EINVAL, so
	// the number matters only to the log text.
	uint32_t number = request.id - kTuningControlBase;
	const TuningControl *control =
	        request.id >= kTuningControlBase ? find_tuning_control(number) : nullptr;
	bool set = request.dir == kTuningSet;
	char line[96];
	std::snprintf(line, sizeof line, "TUNE %s 0x%x", set ? "set" : "get", number);
	std::string what = line;
	int err = 0;
	if (!control || (request.dir != kTuningSet && request.dir != kTuningGet)) {
		// For a record control the data word is the caller's address and may not be zero; for a
		// value control zero is an ordinary value.
		err = EINVAL;
	} else if (control->record_size && !request.data) {
		err = EFAULT;
	} else if (number == kTuneWaitFrame && !set) {
		// Waits without the device's lock: other controls go on meanwhile.
		{
			// The planted fault is read under the lock, which is released at the end of this
			// block, before the wait of up to a second.
			std::lock_guard lock(mutex_);
			auto fault = control_faults_.find(request.id);
			err = fault != control_faults_.end() ? fault->second : 0;
		}
		if (!err) {
			auto frame = soc_->wait_next_frame(kFrameWaitLimit);
			if (frame) {
				// Words 2 and 3 are the frame's; the caller's other words stay.
				const uint32_t words[2] = {frame->first,
				                           static_cast<uint32_t>(frame->second)};
				err = copy_to_caller(request.data +
				                             offsetof(FrameWaitBuffer, words[2]),
				                     std::as_bytes(std::span(words)));
			} else {
				err = ETIMEDOUT;
			}
		}
	} else {
		std::lock_guard lock(mutex_);
		// A planted fault comes before any change of state, so a failing set keeps the old value.
		if (auto fault = control_faults_.find(request.id); fault != control_faults_.end()) {
			err = fault->second;
		} else if (!control->record_size) {
			if (set) {
				err = set_value(number, static_cast<uint32_t>(request.data));
			} else {
				uint32_t value = 0;
				err = get_value(number, value);
				if (!err)
					request.data = value;
			}
		} else if (set) {
			// The zone statistics and the frame wait can only be read. A set of the wait arrives
			// here because the branch above takes gets alone.
			if (number == kTuneAeZone || number == kTuneWaitFrame) {
				err = EINVAL;
			} else {
				// The bytes land in a temporary first, so a copy that fails leaves the stored
				// record untouched.
				std::vector<uint8_t> record(control->record_size);
				err = copy_from_caller(request.data,
				                       std::as_writable_bytes(std::span(record)));
				if (!err)
					records_[number] = std::move(record);
			}
		} else {
			std::vector<uint8_t> record(control->record_size);
			get_record(number, record);
			err = copy_to_caller(request.data, std::as_bytes(std::span(record)));
		}
		if (!control->record_size && set) {
			std::snprintf(line, sizeof line, " 0x%x",
			              static_cast<uint32_t>(request.data));
			what += line;
		}
	}
	// The statistics and the frame wait are asked for every frame; a log of them would only
	// grow.
	bool per_frame = !set && (number == kTuneAeZone || number == kTuneWaitFrame);
	// A per-frame request that fails is still logged.
	if (!per_frame || err)
		log_.add(what + " = " + std::to_string(-err));
	return err;
}

int IspTuningDevice::set_value(uint32_t number, uint32_t value)
{
	switch (number) {
	case kTuneTotalGain:
		return EINVAL;
	case kTuneSensorFps:
		// The rate packs numerator and denominator: 0x190001 is 25/1. It goes to the SoC and not
		// into values_, so get_value asks the SoC for it too.
		return soc_->set_rate(value >> 16, value & 0xffff);
	case kTuneRunningMode:
		// Any nonzero mode means night, but the exact value is stored below and read back
		// unchanged.
		soc_->set_night(value != 0);
		break;
	case kTuneHvFlip:
		if (value > 3)
			return EINVAL;
		break;
	default:
		break;
	}
	// Stored before apply_flips, which works from the map. Refused values have returned by now.
	values_[number] = value;
	if (number == kTuneHvFlip)
		apply_flips();
	return 0;
}

int IspTuningDevice::get_value(uint32_t number, uint32_t &value)
{
	switch (number) {
	case kTuneTotalGain:
		value = total_gain_;
		return 0;
	case kTuneSensorFps: {
		auto [num, den] = soc_->rate();
		value = num << 16 | den;
		return 0;
	}
	default:
		value = values_.count(number) ? values_[number] : 0;
		return 0;
	}
}

// RECORD must have the control's record size. For the zone statistics that may not exceed
// sizeof(AeZone), since that many bytes are read from the local copy; a record never set reads as
// zeros.
void IspTuningDevice::get_record(uint32_t number, std::span<uint8_t> record)
{
	if (number == kTuneAeZone) {
		AeZone zone = soc_->ae_zone();
		std::memcpy(record.data(), &zone, record.size());
		return;
	}
	auto it = records_.find(number);
	if (it == records_.end())
		std::fill(record.begin(), record.end(), uint8_t(0));
	else
		std::copy_n(it->second.begin(), record.size(), record.begin());
}

} // namespace plat::sim
