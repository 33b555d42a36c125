// The sensor on the ISP core device: registration and selection with its working buffers, stream
// and links, WDR, the ISP bypass relink and the sensor's debug registers.
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "platform/video_requests.h"
#include "src/vov/core/alloc/sensor_size.h"
#include "src/vov/isp/isp_device.h"

namespace vov::isp {

namespace {

using namespace plat::video;

// The record and the sensor, held for one sensor operation.
struct SensorAccess {
	// Members initialise in declaration order, so the record lock is taken first, then the sensor
	// mutex, and only then is the device pointer read. Keep dev last, or it would be read before
	// the locks protect it.
	std::shared_lock<std::shared_mutex> record{isp_state().record_lock};
	// The record lock is only shared, so this mutex is what keeps two sensor operations from
	// interleaving their requests and their changes to the device fields.
	std::lock_guard<std::mutex> sensor{isp_state().sensor_mutex};
	IspDev *dev = isp_state().gISPdev.get();
};

// A sensor name fit for printing: a name of 32 characters comes without its NUL.
struct SensorName {
	// Copies all 32 bytes into a zeroed 33-byte array, so text[32] stays NUL and a %s stops there
	// at the latest.
	explicit SensorName(const char (&name)[32]) { std::memcpy(text, name, sizeof name); }
	char text[33] = {};
};

// Sensor requests go through dev.fd; the bypass control in VOV_ISP_Tuning_SetISPBypass goes
// through tuning_fd instead.
int request(const IspDev &dev, unsigned long code, void *arg)
{
	return plat::dev_ioctl(dev.fd.get(), code, arg);
}

int request(const IspDev &dev, unsigned long code)
{
	return plat::dev_ioctl(dev.fd.get(), code, uintptr_t{0});
}

// The driver's input that carries NAME; the last one wins. -1 when none does.
int32_t find_input(const IspDev &dev, const char (&name)[32])
{
	int32_t found = -1;
	VideoInput input{};
	for (uint32_t index = 0;; index++) {
		input = {};
		input.index = index;
		// The number of inputs is not known beforehand: the first index the driver refuses ends
		// the search.
		if (request(dev, VIDIOC_ENUMINPUT, &input) != 0)
			return found;
		if (std::strncmp(input.name, name, sizeof input.name) == 0)
			found = static_cast<int32_t>(index);
	}
}

// A working buffer of SIZE bytes for the driver, or none after the step's printed failure.
DriverBuffer allocate_buffer(const char *func, uint32_t size, const char *owner)
{
	DriverBuffer buffer(new (std::nothrow) VOVAlloc{});
	if (!buffer) {
		std::printf("error(%s,%d): maloc err\n", func, __LINE__);
		return nullptr;
	}
	// The allocator counts in int: a driver asking for more than that gets nothing.
	if (size > INT_MAX || VOV_Alloc(buffer.get(), static_cast<int>(size), owner) != 0) {
		buffer->vaddr = 0;
		std::printf("error(%s,%d): VOV_Alloc\n", func, __LINE__);
		return nullptr;
	}
	return buffer;
}

// Hands FRESH to the driver with SET_REQUEST. The buffer it replaces is freed once the driver has
// the new one; when the driver refuses, it keeps the one it had.
int hand_over(IspDev &dev, DriverBuffer &slot, DriverBuffer fresh, IspBufInfo info,
              unsigned long set_request)
{
	// INFO is a copy that still carries the size the driver asked for; only the address changes,
	// so the driver gets its own size back with the new buffer.
	info.paddr = fresh->paddr;
	if (request(dev, set_request, &info) != 0) {
		// With an empty slot the refused buffer is still stored, and the record owns it until a
		// later hand_over or VOV_ISP_DelSensor replaces or resets it. With a filled slot the old
		// buffer stays and FRESH goes away on return.
		if (!slot)
			slot = std::move(fresh);
		return -1;
	}
	// The assignment destroys the old buffer, so it must follow the request: until the driver has
	// accepted the new address it may still use the old one.
	slot = std::move(fresh);
	return 0;
}

// Works in up to two rounds, each asking the driver for a size, allocating that much and handing
// it over: ncubuf first, then wdrbuf when WDR is on. If the second round fails, ncubuf stays in
// place. The caller must hold SensorAccess.
int give_buffers(IspDev &dev)
{
	// The messages carry the public caller's name instead of this helper's.
	const char *func = "VOV_ISP_AddSensor";
	IspBufInfo info{};
	if (request(dev, VIDIOC_GET_BUF_INFO, &info) != 0) {
		ISP_LOG_AS(func, VOV_LOG_ERROR, "VIDIOC_GET_BUF_INFO() error!\n");
		return -1;
	}
	ISP_LOG_AS(func, VOV_LOG_INFO, "%s,%d: paddr = 0x%x, size = 0x%x\n", func, __LINE__,
	           info.paddr, info.size);
	DriverBuffer ncu = allocate_buffer(func, info.size, "ncubuf");
	if (!ncu)
		return -1;
	if (hand_over(dev, dev.ncubuf, std::move(ncu), info, VIDIOC_SET_BUF_INFO) != 0) {
		ISP_LOG_AS(func, VOV_LOG_ERROR, "VIDIOC_SET_BUF_INFO() error!\n");
		return -1;
	}
	// The mode is looked at only now, so VOV_ISP_WDR_ENABLE(1) has to come before
	// VOV_ISP_AddSensor for the second buffer to be set up.
	if (dev.wdr_mode != 1)
		return 0;
	info = {0, 0};
	if (request(dev, VIDIOC_GET_WDR_BUF_INFO, &info) != 0) {
		ISP_LOG_AS(func, VOV_LOG_ERROR, "VIDIOC_GET_WDR_BUF_INFO() error!\n");
		return -1;
	}
	ISP_LOG_AS(func, VOV_LOG_INFO, "%s,%d: paddr = 0x%x, size = 0x%x\n", func, __LINE__,
	           info.paddr, info.size);
	DriverBuffer wdr = allocate_buffer(func, info.size, "wdrbuf");
	if (!wdr)
		return -1;
	if (hand_over(dev, dev.wdrbuf, std::move(wdr), info, VIDIOC_SET_WDR_BUF_INFO) != 0) {
		ISP_LOG_AS(func, VOV_LOG_ERROR, "VIDIOC_SET_WDR_BUF_INFO() error!\n");
		return -1;
	}
	return 0;
}

// Refuses a sensor operation without a record or while the sensor streams.
bool sensor_changeable(const char *func, const IspDev *dev)
{
	if (!dev) {
		ISP_LOG_AS(func, VOV_LOG_ERROR, "ISPDEV cannot open\n");
		return false;
	}
	// VOV_ISP_EnableSensor adds 2 to the state and VOV_ISP_DisableSensor takes it off again, so 2
	// or more means streaming. Adding or deleting then could free a buffer the driver is working
	// in.
	if (dev->state >= 2) {
		ISP_LOG_AS(func, VOV_LOG_ERROR,
		           "Sensor is runing, please Call 'VozODO_DisableSensor' firstly\n");
		return false;
	}
	return true;
}

// True when the driver has an input selected; false after the step's message.
bool sensor_selected(const char *func, const IspDev *dev)
{
	if (!dev) {
		ISP_LOG_AS(func, VOV_LOG_ERROR, "ISPDEV cannot open\n");
		return false;
	}
	// Starts at -1, so an answer that leaves the word alone also counts as no sensor.
	int32_t index = -1;
	if (request(*dev, VIDIOC_G_INPUT, &index) != 0) {
		ISP_LOG_AS(func, VOV_LOG_ERROR, "Failed to Get sensor info!\n");
		return false;
	}
	if (index == -1) {
		ISP_LOG_AS(func, VOV_LOG_ERROR, "sensor hasn't been added!\n");
		return false;
	}
	return true;
}

// The debug-register record for the running I2C sensor, or none after the step's message.
bool register_record(const char *func, const IspDev *dev, uint32_t reg, DbgRegister &record)
{
	if (!dev) {
		ISP_LOG_AS(func, VOV_LOG_ERROR, "ISPDEV cannot open\n");
		return false;
	}
	if (dev->state < 2) {
		ISP_LOG_AS(func, VOV_LOG_ERROR, "Sensor doesn't Run!\n");
		return false;
	}
	// VOV_ISP_DelSensor clears the stored sensor, which brings the bus type back to 0.
	if (dev->sensor.bus_type == 0) {
		ISP_LOG_AS(func, VOV_LOG_ERROR, "There isn't sensor!\n");
		return false;
	}
	if (dev->sensor.bus_type != 1) {
		ISP_LOG_AS(func, VOV_LOG_ERROR, "Don't support spi sensor!\n");
		return false;
	}
	record = {};
	record.match_type = 1;
	std::memcpy(record.match_name, dev->sensor.name, sizeof record.match_name);
	record.reg = reg;
	return true;
}

} // namespace

} // namespace vov::isp

using namespace vov::isp;
using plat::video::Control;
using plat::video::DbgRegister;
using plat::video::kCidBypassControl;
using plat::video::kLinksIspBypass;
using plat::video::kLinksNormal;
using plat::video::VIDIOC_CREATE_LINKS;
using plat::video::VIDIOC_DBG_G_REGISTER;
using plat::video::VIDIOC_DBG_S_REGISTER;
using plat::video::VIDIOC_DESTROY_LINKS;
using plat::video::VIDIOC_DISABLE_LINKS;
using plat::video::VIDIOC_ENABLE_LINKS;
using plat::video::VIDIOC_REGISTER_SENSOR;
using plat::video::VIDIOC_RELEASE_SENSOR;
using plat::video::VIDIOC_S_CTRL;
using plat::video::VIDIOC_S_INPUT;
using plat::video::VIDIOC_SET_WDR_DISABLE;
using plat::video::VIDIOC_SET_WDR_ENABLE;
using plat::video::VIDIOC_STREAMOFF;
using plat::video::VIDIOC_STREAMON;

// The steps depend on each other: the sensor is registered before its input can be found, the
// input is found before it can be selected, and the selection returns the size. Buffers come last;
// if they fail, the call returns -1 with the sensor already selected and stored, and
// VOV_ISP_DelSensor takes it back.
int VOV_ISP_AddSensor(::IspSensorRecord *sensor)
{
	SensorAccess access;
	if (!sensor_changeable(__func__, access.dev) || !sensor)
		return -1;
	IspDev &dev = *access.dev;
	SensorName name(sensor->name);
	if (request(dev, VIDIOC_REGISTER_SENSOR, sensor) != 0) {
		ISP_LOG(VOV_LOG_ERROR, "VIDIOC_REGISTER_SENSOR(%s) error!\n", name.text);
		return -1;
	}
	int32_t index = find_input(dev, sensor->name);
	if (index == -1) {
		ISP_LOG(VOV_LOG_ERROR, "sensor[%s] hasn't been added!\n", name.text);
		return -1;
	}
	if (request(dev, VIDIOC_S_INPUT, &index) != 0) {
		ISP_LOG(VOV_LOG_ERROR, "Failed to select sensor[%s]!\n", name.text);
		return -1;
	}
	// Stored only once the selection succeeded, because register_record later takes the bus type
	// and name from here.
	dev.sensor = *sensor;
	// The driver wrote the sensor size back into the index word.
	auto size = static_cast<uint32_t>(index);
	// Width is the high half and height the low half: 0x07800438 gives 1920 and 1080.
	uint32_t width = size >> 16, height = size & 0xffff;
	vov::set_sensor_wh(width, height);
	ISP_LOG(VOV_LOG_DEBUG, "sensor:%s, widht = %d, height = %d\n", name.text,
	        static_cast<int>(width), static_cast<int>(height));
	return give_buffers(dev);
}

int VOV_ISP_DelSensor(::IspSensorRecord *sensor)
{
	SensorAccess access;
	if (!sensor_changeable(__func__, access.dev) || !sensor)
		return -1;
	IspDev &dev = *access.dev;
	SensorName name(sensor->name);
	// Selecting -1 leaves no input chosen; sensor_selected reads the same value as no sensor.
	int32_t index = -1;
	if (request(dev, VIDIOC_S_INPUT, &index) != 0) {
		ISP_LOG(VOV_LOG_ERROR, "Failed to select sensor[%s]!\n", name.text);
		return -1;
	}
	if (request(dev, VIDIOC_RELEASE_SENSOR, sensor) != 0) {
		ISP_LOG(VOV_LOG_ERROR, "VIDIOC_RELEASE_SENSOR(%s) error!\n", name.text);
		return -1;
	}
	dev.sensor = {};
	// Both buffers go only after the driver has released the sensor, since it was given their
	// physical addresses. Resetting an empty wdrbuf does nothing.
	dev.ncubuf.reset();
	dev.wdrbuf.reset();
	return 0;
}

// Needs a sensor selected by VOV_ISP_AddSensor. The stream is started first, then the links are
// created, then enabled.
int VOV_ISP_EnableSensor(void)
{
	SensorAccess access;
	if (!sensor_selected(__func__, access.dev))
		return -1;
	IspDev &dev = *access.dev;
	if (request(dev, VIDIOC_STREAMON) != 0) {
		ISP_LOG(VOV_LOG_ERROR, "Failed to enable sensor!\n");
		return -1;
	}
	int32_t config = kLinksNormal;
	if (request(dev, VIDIOC_CREATE_LINKS, &config) != 0) {
		ISP_LOG(VOV_LOG_ERROR, "Failed to create links!\n");
		return -1;
	}
	if (request(dev, VIDIOC_ENABLE_LINKS) != 0) {
		ISP_LOG(VOV_LOG_ERROR, "Failed to enable sensor!\n");
		return -1;
	}
	// Reached only when all three requests succeeded. From here sensor_changeable refuses changes
	// and register_record allows register access.
	dev.state += 2;
	return 0;
}

// Takes the steps of VOV_ISP_EnableSensor back in reverse: links disabled, links destroyed, stream
// off, and the state lowered last.
int VOV_ISP_DisableSensor(void)
{
	SensorAccess access;
	if (!sensor_selected(__func__, access.dev))
		return -1;
	IspDev &dev = *access.dev;
	if (request(dev, VIDIOC_DISABLE_LINKS) != 0) {
		ISP_LOG(VOV_LOG_ERROR, "Failed to disable sensor!\n");
		return -1;
	}
	int32_t destroy = -1;
	if (request(dev, VIDIOC_DESTROY_LINKS, &destroy) != 0) {
		ISP_LOG(VOV_LOG_ERROR, "Failed to destroy links!\n");
		return -1;
	}
	if (request(dev, VIDIOC_STREAMOFF) != 0) {
		ISP_LOG(VOV_LOG_ERROR, "Failed to disable sensor!\n");
		return -1;
	}
	dev.state -= 2;
	return 0;
}

// Switches on 1 and off on 0; another value sends nothing and returns 0. The stored mode changes
// only after the driver accepted the request, so it follows the driver, and give_buffers relies on
// it.
int VOV_ISP_WDR_ENABLE(int32_t mode)
{
	SensorAccess access;
	if (!access.dev) {
		ISP_LOG(VOV_LOG_ERROR, "ISPDEV cannot open\n");
		return -1;
	}
	if (mode == 1) {
		if (request(*access.dev, VIDIOC_SET_WDR_ENABLE) != 0) {
			ISP_LOG(VOV_LOG_ERROR, "VIDIOC_SET_WDR_ENABLE() error!\n");
			return -1;
		}
		access.dev->wdr_mode = 1;
	} else if (mode == 0) {
		if (request(*access.dev, VIDIOC_SET_WDR_DISABLE) != 0) {
			ISP_LOG(VOV_LOG_ERROR, "VIDIOC_SET_WDR_DISABLE() error!\n");
			return -1;
		}
		access.dev->wdr_mode = 0;
	}
	return 0;
}

int VOV_ISP_WDR_ENABLE_Get(int32_t *mode)
{
	SensorAccess access;
	if (!access.dev) {
		ISP_LOG(VOV_LOG_ERROR, "ISPDEV cannot open\n");
		return -1;
	}
	if (!mode)
		return -1;
	// A stored mode other than 0 or 1 is logged and leaves the caller's word as it was, though the
	// call still returns 0.
	int32_t stored = access.dev->wdr_mode;
	if (stored == 0 || stored == 1)
		*mode = stored;
	else
		ISP_LOG(VOV_LOG_ERROR, "Can not support this wdr mode!!!\n");
	return 0;
}

int VOV_ISP_Tuning_SetISPBypass(int32_t enable)
{
	SensorAccess access;
	// Without tuning the control has no device to go to: refused before the links are touched.
	if (!access.dev || !access.dev->tuning) {
		ISP_LOG(VOV_LOG_ERROR, "get_ispdev error !\n");
		return -1;
	}
	IspDev &dev = *access.dev;
	// The links come down before the control changes and are rebuilt afterwards, so the path is
	// never switched while linked. A failing step returns at once without the later ones.
	if (request(dev, VIDIOC_DISABLE_LINKS) != 0) {
		ISP_LOG(VOV_LOG_ERROR, "Failed to DISABLE links!\n");
		return -1;
	}
	int32_t destroy = -1;
	if (request(dev, VIDIOC_DESTROY_LINKS, &destroy) != 0) {
		ISP_LOG(VOV_LOG_ERROR, "Failed to destroy links!\n");
		return -1;
	}
	Control control{kCidBypassControl, enable};
	if (plat::dev_ioctl(dev.tuning_fd.get(), VIDIOC_S_CTRL, &control) != 0) {
		ISP_LOG(VOV_LOG_ERROR, "VIDIOC_S_CTRL error !\n");
		return -1;
	}
	// The same control as SetBypassControl's, whose "unchanged" test reads this.
	dev.tuning->bypass_control = static_cast<uint32_t>(enable);
	// Zero builds the bypass links; other values build the same normal links as
	// VOV_ISP_EnableSensor.
	int32_t config = enable == 0 ? kLinksIspBypass : kLinksNormal;
	if (request(dev, VIDIOC_CREATE_LINKS, &config) != 0) {
		ISP_LOG(VOV_LOG_ERROR, "Failed to create links!\n");
		return -1;
	}
	if (request(dev, VIDIOC_ENABLE_LINKS) != 0) {
		ISP_LOG(VOV_LOG_ERROR, "Failed to enable links!\n");
		return -1;
	}
	return 0;
}

// Works only while an I2C sensor streams, as register_record checks. A driver failure comes back
// as the driver's own result, so callers should test for nonzero and not just -1.
int VOV_ISP_SetSensorRegister(uint32_t reg, uint32_t value)
{
	SensorAccess access;
	DbgRegister record;
	if (!register_record(__func__, access.dev, reg, record))
		return -1;
	record.val = value;
	int result = request(*access.dev, VIDIOC_DBG_S_REGISTER, &record);
	if (result != 0)
		std::puts("sorry,s_register failed!");
	return result;
}

int VOV_ISP_GetSensorRegister(uint32_t reg, uint32_t *value)
{
	SensorAccess access;
	DbgRegister record;
	if (!value || !register_record(__func__, access.dev, reg, record))
		return -1;
	int result = request(*access.dev, VIDIOC_DBG_G_REGISTER, &record);
	if (result != 0) {
		// The caller's word stays as it was.
		std::puts("sorry,g_register failed!");
		return result;
	}
	*value = static_cast<uint32_t>(record.val);
	return 0;
}

// The buffer still belongs to the device record and the locks are released on return. The pointer
// holds only until VOV_ISP_DelSensor or a further VOV_ISP_AddSensor replaces the buffer; it is
// null without a device or a buffer.
VOVAlloc *VOV_ISP_GetNcuBufAlloc(void)
{
	SensorAccess access;
	return access.dev ? access.dev->ncubuf.get() : nullptr;
}
