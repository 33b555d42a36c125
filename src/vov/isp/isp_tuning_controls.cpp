// The tuning family's members with state: the standard picture controls with their cache, contrast
// and sharpness with the shared hold mode, anti-flicker and the cached private switches, the
// running and custom modes, and the sensor frame rate.
#include <cstdio>

#include "platform/video_requests.h"
#include "src/vov/framesource/framesource_hooks.h"
#include "src/vov/isp/isp_tuning_rules.h"

namespace vov::isp {

namespace {

using namespace plat::video;

// These two are both MODE arguments of set_held and the values kept in gContrastSharpnessMode.
// That one variable serves contrast and sharpness together, so a hold on either also holds back
// user values for the other.
constexpr int32_t kModeHold = 1;
constexpr int32_t kModeUser = 2;
// Each part of a sensor rate travels in 16 bits of one request word.
constexpr uint32_t kMaxFpsPart = 65535;

// The contrast and sharpness setters: mode 2 applies the user's value unless a mode-1 caller
// holds the pair, 1 holds VALUE, 0 lets go and applies the user's value again.
int set_held(const char *func, uint8_t value, int32_t mode, uint32_t id, std::atomic<uint8_t> &user,
             std::atomic<uint8_t> IspTuningCache::*cached, void (*refuse_mode)(const char *func))
{
	// Example for contrast: a user value of 100 is sent and remembered. A hold with 50 sends 50
	// and leaves 100 remembered. A user value of 120 is now only remembered, and the call returns
	// 0. Letting go sends 120, whatever VALUE was passed with mode 0.
	TuningAccess access;
	IspDev *dev = access.dev;
	if (!standard_ready(func, dev))
		return -1;
	switch (mode) {
	case kModeUser:
		// Remembered before the hold is tested, because a value set during a hold has to be there
		// when the hold ends.
		user = value;
		if (gContrastSharpnessMode == kModeHold)
			return 0;
		break;
	case kModeHold:
		gContrastSharpnessMode = kModeHold;
		break;
	case 0:
		gContrastSharpnessMode = kModeUser;
		// The argument is dropped here in favour of the last user value.
		value = user;
		break;
	default:
		refuse_mode(func);
		return -1;
	}
	return standard_set(func, dev, id, value, cached);
}

void refuse_contrast_mode(const char *func)
{
	ISP_LOG_AS(func, VOV_LOG_ERROR, "%s(%d), We do not support this mode\n", func, __LINE__);
}

// Takes the name only to fit set_held's function pointer; the message does not use it.
void refuse_sharpness_mode(const char *)
{
	std::puts("We do not support this mode");
}

int set_flip(const char *func, uint32_t id, int32_t value)
{
	TuningAccess access;
	int result = standard_set(func, access.dev, id, value);
	// Armed whether or not the request succeeded, and while the tuning access is still held.
	framesource_arm_fps_countdown();
	return result;
}

int get_flip(uint32_t id, int32_t *value)
{
	TuningAccess access;
	// The answer lands in a local first, so a failed request leaves the caller's word alone.
	int32_t got = 0;
	int result = standard_get(access.dev, value, id, got);
	if (result == 0)
		*value = got;
	return result;
}

// SetBypassControl and SetIspControl165: sent only when the value differs from the cached one.
int set_cached_switch(uint32_t id, int32_t value, std::atomic<uint32_t> IspTuningCache::*cached)
{
	TuningAccess access;
	IspDev *dev = access.dev;
	if (!tuning_running(dev))
		return -1;
	// Compared as raw 32-bit words, so a negative value matches its own cached form: -1 is kept as
	// 0xffffffff.
	auto word = static_cast<uint32_t>(value);
	if (((*dev->tuning).*cached) == word)
		return 0;
	// The cache follows only a successful request, so a refused value is sent again on the next
	// call. VOV_ISP_Tuning_SetISPBypass writes the same bypass_control, and after it an equal
	// value sends nothing here.
	Control control{id, value};
	int result = plat::dev_ioctl(dev->tuning_fd.get(), VIDIOC_S_CTRL, &control);
	if (result == 0)
		((*dev->tuning).*cached) = word;
	return result;
}

// The running and custom mode setters: the mode request under the running-mode lock, then the
// frame source counts down its rate again.
int set_mode(Row which, int32_t mode, bool day_flag)
{
	const PrivateRow &row = private_row(which);
	TuningAccess access;
	if (!private_ready(row, access.dev, nullptr))
		return -1;
	// The move-state calls hold this lock from reading the mode to sending their record, so the
	// mode cannot change between the two through this function. Take it after TuningAccess, as
	// they do, or two threads could block each other.
	std::lock_guard running(isp_running_mode_lock());
	// Going through uint32_t keeps a negative mode from spreading its sign into the upper half of
	// a 64-bit word.
	uintptr_t data = static_cast<uint32_t>(mode);
	int result = private_send(row, *access.dev, data);
	// Running mode 0 is day, the same reading by which VOV_ISP_Tuning_EnableMovestate picks the
	// day values. The custom mode leaves the flag alone.
	if (day_flag)
		gISPDayFlag = mode == 0 ? 1 : 0;
	framesource_arm_fps_countdown();
	return result;
}

// Applied in both directions: to the caller's mode before it is sent and to the driver's answer
// before it is stored.
bool valid_anti_flicker(int32_t mode)
{
	return mode >= 0 && mode <= 2;
}

} // namespace

// The caller must hold the tuning access and have checked that tuning exists, since the cache is
// written without a test. Either output may be null. On failure the cache, the frame source and
// the outputs stay as they were.
int read_sensor_fps(IspDev &dev, uint32_t *num, uint32_t *den)
{
	uintptr_t data = 0;
	int result = private_send(private_row(Row::GetSensorFPS), dev, data);
	if (result != 0)
		return result;
	auto word = static_cast<uint32_t>(data);
	// The numerator is the high half: 0x00190001 is 25/1.
	uint32_t n = word >> 16, d = word & 0xffff;
	dev.tuning->fps_num = n;
	dev.tuning->fps_den = d;
	framesource_set_fps(n, d);
	if (num)
		*num = n;
	if (den)
		*den = d;
	return 0;
}

} // namespace vov::isp

using namespace vov::isp;
using namespace plat::video;

int VOV_ISP_Tuning_SetBrightness(uint8_t value)
{
	TuningAccess access;
	return standard_set(__func__, access.dev, kCidBrightness, value,
	                    &IspTuningCache::brightness);
}

int VOV_ISP_Tuning_GetBrightness(uint8_t *value)
{
	TuningAccess access;
	return standard_get_byte(access.dev, value, kCidBrightness, &IspTuningCache::brightness);
}

int VOV_ISP_Tuning_SetSaturation(uint8_t value)
{
	TuningAccess access;
	return standard_set(__func__, access.dev, kCidSaturation, value,
	                    &IspTuningCache::saturation);
}

int VOV_ISP_Tuning_GetSaturation(uint8_t *value)
{
	TuningAccess access;
	return standard_get_byte(access.dev, value, kCidSaturation, &IspTuningCache::saturation);
}

int VOV_ISP_Tuning_SetContrast_internal(uint8_t value, int32_t mode)
{
	return set_held(__func__, value, mode, kCidContrast, gContrastValue,
	                &IspTuningCache::contrast, refuse_contrast_mode);
}

int VOV_ISP_Tuning_SetContrast(uint8_t value)
{
	return set_held(__func__, value, kModeUser, kCidContrast, gContrastValue,
	                &IspTuningCache::contrast, refuse_contrast_mode);
}

int VOV_ISP_Tuning_GetContrast(uint8_t *value)
{
	TuningAccess access;
	return stored_value_get(access.dev, value, gContrastValue, &IspTuningCache::contrast);
}

int VOV_ISP_Tuning_SetSharpness_internal(uint8_t value, int32_t mode)
{
	return set_held(__func__, value, mode, kCidSharpness, gSharpnessValue,
	                &IspTuningCache::sharpness, refuse_sharpness_mode);
}

int VOV_ISP_Tuning_SetSharpness(uint8_t value)
{
	return set_held(__func__, value, kModeUser, kCidSharpness, gSharpnessValue,
	                &IspTuningCache::sharpness, refuse_sharpness_mode);
}

int VOV_ISP_Tuning_GetSharpness(uint8_t *value)
{
	TuningAccess access;
	return stored_value_get(access.dev, value, gSharpnessValue, &IspTuningCache::sharpness);
}

int VOV_ISP_Tuning_SetISPHflip(int32_t value)
{
	return set_flip(__func__, kCidHflip, value);
}

int VOV_ISP_Tuning_GetISPHflip(int32_t *value)
{
	return get_flip(kCidHflip, value);
}

int VOV_ISP_Tuning_SetISPVflip(int32_t value)
{
	return set_flip(__func__, kCidVflip, value);
}

int VOV_ISP_Tuning_GetISPVflip(int32_t *value)
{
	return get_flip(kCidVflip, value);
}

int VOV_ISP_Tuning_SetAntiFlicker(int32_t mode)
{
	TuningAccess access;
	IspDev *dev = access.dev;
	if (!tuning_running(dev))
		return -1;
	// An unchanged mode sends nothing. Here and in VOV_ISP_Tuning_GetAntiFlicker the cache takes
	// only modes that passed valid_anti_flicker.
	if (dev->tuning->anti_flicker == static_cast<uint32_t>(mode))
		return 0;
	if (!valid_anti_flicker(mode))
		return -1;
	Control control{kCidPowerLineFrequency, mode};
	int result = plat::dev_ioctl(dev->tuning_fd.get(), VIDIOC_S_CTRL, &control);
	if (result != 0)
		return result;
	dev->tuning->anti_flicker = static_cast<uint32_t>(mode);
	return 0;
}

int VOV_ISP_Tuning_GetAntiFlicker(int32_t *mode)
{
	TuningAccess access;
	int32_t got = 0;
	int result = standard_get(access.dev, mode, kCidPowerLineFrequency, got);
	if (result != 0)
		return result;
	// An answer out of range gives -1 and changes neither the cache nor the caller's word.
	if (!valid_anti_flicker(got))
		return -1;
	access.dev->tuning->anti_flicker = static_cast<uint32_t>(got);
	*mode = got;
	return 0;
}

int VOV_ISP_Tuning_SetBypassControl(int32_t value)
{
	return set_cached_switch(kCidBypassControl, value, &IspTuningCache::bypass_control);
}

int VOV_ISP_Tuning_SetIspControl165(int32_t value)
{
	return set_cached_switch(kCidIspControl165, value, &IspTuningCache::control_165);
}

// Has no cache, so each call on running tuning sends the control, and the line is printed on
// success as well as on failure.
int VOV_ISP_Tuning_SetShading(int32_t en)
{
	TuningAccess access;
	if (!tuning_running(access.dev))
		return -1;
	Control control{kCidShading, en};
	int result = plat::dev_ioctl(access.dev->tuning_fd.get(), VIDIOC_S_CTRL, &control);
	std::printf("##### %s,%s,%d en = %d, ret = %d\n", kIspSource, __func__, __LINE__, en,
	            result);
	return result;
}

int VOV_ISP_Tuning_SetISPRunningMode(int32_t mode)
{
	return set_mode(Row::SetISPRunningMode, mode, true);
}

int VOV_ISP_Tuning_SetISPCustomMode(int32_t mode)
{
	return set_mode(Row::SetISPCustomMode, mode, false);
}

int VOV_ISP_Tuning_SetSensorFPS(uint32_t fps_num, uint32_t fps_den)
{
	const PrivateRow &row = private_row(Row::SetSensorFPS);
	TuningAccess access;
	if (!private_ready(row, access.dev, nullptr))
		return -1;
	// The request packs each part into 16 bits: anything wider would reach the sensor as
	// another rate than the frames then carry.
	if (fps_num == 0 || fps_den == 0 || fps_num > kMaxFpsPart || fps_den > kMaxFpsPart) {
		ISP_LOG_AS(__func__, VOV_LOG_ERROR, "%s(%d), invalid fps %u/%u\n", __func__,
		           __LINE__, fps_num, fps_den);
		return -1;
	}
	// Both parts are at most 65535 by now, so they cannot overlap: 25/1 becomes 25 * 65536 + 1 =
	// 1638401. read_sensor_fps splits the word the same way.
	uintptr_t data = uintptr_t{fps_num} << 16 | fps_den;
	int result = private_send(row, *access.dev, data);
	if (result != 0)
		return result;
	// Cache and frame source change only after the driver took the rate, so frames keep the old
	// rate when it refuses.
	access.dev->tuning->fps_num = fps_num;
	access.dev->tuning->fps_den = fps_den;
	framesource_set_fps(fps_num, fps_den);
	return 0;
}

int VOV_ISP_Tuning_GetSensorFPS(uint32_t *fps_num, uint32_t *fps_den)
{
	const PrivateRow &row = private_row(Row::GetSensorFPS);
	TuningAccess access;
	// private_ready takes one pointer, so it gets null when either output is null.
	if (!private_ready(row, access.dev, fps_num && fps_den ? fps_num : nullptr))
		return -1;
	return read_sensor_fps(*access.dev, fps_num, fps_den);
}
