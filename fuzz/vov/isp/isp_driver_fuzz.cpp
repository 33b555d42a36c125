// The ISP library against a driver whose every reply comes from the input: input names with or
// without their NUL, the size word S_INPUT writes back, the working-buffer sizes, and the records
// and words of the converting getters. Nothing may be read or written past a record, and the
// sensor size must be the word the driver wrote.
#include <sys/eventfd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/device.h"
#include "platform/video_requests.h"
#include "src/vov/core/alloc/sensor_size.h"
#include "src/vov/isp/isp_tuning_daemon_clock.h"
#include "vov_isp.h"
#include "vov_log.h"

namespace {

using namespace plat::video;

// The input, consumed from the front; zeros once it is used up.
struct Replies {
	const uint8_t *data = nullptr;
	size_t size = 0;

	void take(void *to, size_t n)
	{
		size_t have = n < size ? n : size;
		if (have)
			std::memcpy(to, data, have);
		std::memset(static_cast<uint8_t *>(to) + have, 0, n - have);
		data += have;
		size -= have;
	}
	template <class T>
	T next()
	{
		T value{};
		take(&value, sizeof value);
		return value;
	}
};

Replies g_replies;
uint32_t g_size_word;
bool g_size_written;

class FuzzDevice : public plat::SimDevice {
public:
	int open(int) override { return eventfd(0, EFD_CLOEXEC); }
	int ioctl(int, unsigned long request, uintptr_t arg) override
	{
		// Each request first takes a byte that decides whether it fails.
		if (g_replies.next<uint8_t>() & 0x80)
			return -1;
		return reply(request, arg) ? 0 : -1;
	}

private:
	static bool reply(unsigned long request, uintptr_t arg)
	{
		if (request == VIDIOC_ENUMINPUT) {
			auto *input = reinterpret_cast<VideoInput *>(arg);
			// A short list keeps each input short; the driver ends it with a failure.
			if (input->index >= 8)
				return false;
			g_replies.take(input->name, sizeof input->name);
		} else if (request == VIDIOC_G_INPUT) {
			*reinterpret_cast<int32_t *>(arg) = g_replies.next<int32_t>();
		} else if (request == VIDIOC_S_INPUT) {
			g_size_word = g_replies.next<uint32_t>();
			*reinterpret_cast<int32_t *>(arg) = static_cast<int32_t>(g_size_word);
			g_size_written = true;
		} else if (request == VIDIOC_GET_BUF_INFO || request == VIDIOC_GET_WDR_BUF_INFO) {
			auto *info = reinterpret_cast<IspBufInfo *>(arg);
			info->paddr = g_replies.next<uint32_t>();
			// Sizes beyond the allocator's int are refused before any allocation.
			uint32_t size = g_replies.next<uint32_t>();
			info->size = size & 0x80000000u ? size : size & 0xffff;
		} else if (request == VIDIOC_G_CTRL) {
			reinterpret_cast<Control *>(arg)->value = g_replies.next<int32_t>();
		} else if (request == VIDIOC_ISP_TUNING_CTRL) {
			auto *ctrl = reinterpret_cast<IspTuningCtrl *>(arg);
			const TuningControl *control =
			        find_tuning_control(ctrl->id - kTuningControlBase);
			if (ctrl->dir != kTuningGet || !control)
				return true;
			if (control->record_size)
				g_replies.take(reinterpret_cast<void *>(ctrl->data),
				               control->record_size);
			else
				ctrl->data = g_replies.next<uint32_t>();
		}
		return true;
	}
};

void register_devices()
{
	static bool done = [] {
		vov_log_set_level(VOV_LOG_FATAL);
		// The replies are read by one thread: the tuning daemon's cycles stay held.
		vov::isp::daemon_clock::set_stepped(true);
		plat::register_device("/dev/za-zov", std::make_shared<FuzzDevice>());
		plat::register_device("/dev/isp-m0", std::make_shared<FuzzDevice>());
		return true;
	}();
	(void)done;
}

void run_getters()
{
	IspCcmAttr ccm;
	VOV_ISP_Tuning_GetCCMAttr(&ccm);
	VOV_ISP_Tuning_SetCCMAttr(&ccm);
	IspAeAttr ae;
	VOV_ISP_Tuning_GetAeAttr(&ae);
	VOV_ISP_Tuning_SetAeAttr(&ae);
	IspEvAttr ev;
	VOV_ISP_Tuning_GetEVAttr(&ev);
	IspFrameWait wait{};
	VOV_ISP_Tuning_WaitFrame(&wait);
	IspWbStatis statis{};
	VOV_ISP_Tuning_GetWB_Statis(&statis);
	VOV_ISP_Tuning_GetWB_GOL_Statis(&statis);
	uint32_t num = 0, den = 0;
	VOV_ISP_Tuning_GetSensorFPS(&num, &den);
	int32_t word = 0;
	VOV_ISP_Tuning_GetAntiFlicker(&word);
	VOV_ISP_Tuning_GetISPRunningMode(&word);
	uint8_t byte = 0;
	VOV_ISP_Tuning_GetBcshHue(&byte);
	VOV_ISP_Tuning_GetBrightness(&byte);
	auto zone = std::make_unique<AeZone>();
	VOV_ISP_Tuning_GetAeZone(zone.get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	register_devices();
	g_replies = {data, size};
	g_size_written = false;
	if (VOV_ISP_Open() != 0)
		return 0;
	VOV_ISP_WDR_ENABLE(g_replies.next<uint8_t>() & 1);
	::IspSensorRecord sensor{};
	g_replies.take(sensor.name, sizeof sensor.name);
	sensor.bus_type = 1;
	VOV_ISP_AddSensor(&sensor);
	if (g_size_written && (vov::gSensorWidth != g_size_word >> 16 ||
	                       vov::gSensorHeight != (g_size_word & 0xffff)))
		std::abort();
	VOV_ISP_EnableSensor();
	uint32_t value = 0;
	VOV_ISP_GetSensorRegister(g_replies.next<uint8_t>(), &value);
	if (VOV_ISP_EnableTuning() == 0)
		run_getters();
	VOV_ISP_DisableTuning();
	VOV_ISP_DisableSensor();
	VOV_ISP_DelSensor(&sensor);
	// Once the input is used up every request succeeds, so the sensor stops and the record
	// closes.
	while (VOV_ISP_Close() != 0)
		VOV_ISP_DisableSensor();
	return 0;
}
