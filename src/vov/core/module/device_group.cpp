// Devices, group creation and destruction, and the process callback of every group's module.
#include "src/vov/core/module/device_group.h"

#include <cstring>
#include <new>

#include "src/vov/core/module/bind.h"
#include "src/vov/core/system_log.h"

namespace vov {

namespace {

int process_group(void *pri, VBMFrame *frame)
{
	return group_update(static_cast<Group *>(pri), frame);
}

} // namespace

void *device_pri(Device *device)
{
	return device->pri.get();
}

Device *alloc_device(const char *name, int size)
{
	std::unique_ptr<Device> device;
	if (name && size >= 0) {
		try {
			device = std::make_unique<Device>();
			device->pri = std::make_unique<std::byte[]>(static_cast<size_t>(size));
		} catch (const std::bad_alloc &) {
			// When the private area cannot be allocated after the device was, this drops the
			// device too, so both failures reach the one check below.
			device.reset();
		}
	}
	if (!device) {
		VOV_LOG(VOV_LOG_ERROR, kSystemTag, "malloc device error\n");
		return nullptr;
	}
	size_t length = std::strlen(name);
	if (length > kDeviceNameMax) {
		VOV_LOG(VOV_LOG_ERROR, kSystemTag, "The length of name %d is longer that %d\n",
		        static_cast<int>(length), kDeviceNameMax);
		return nullptr;
	}
	std::memcpy(device->name, name, length + 1);
	return device.release();
}

void free_device(Device *device)
{
	if (!device) {
		VOV_LOG(VOV_LOG_ERROR, kSystemTag, "device is NULL\n");
		return;
	}
	// Frees the device on return, after the loop has read its groups and dev_id.
	std::unique_ptr<Device> owned(device);
	for (int i = 0; i < device->nr_groups && i < kMaxGroups; i++) {
		if (!device->groups[i])
			continue;
		destroy_group(device->groups[i], device->dev_id);
		device->groups[i] = nullptr;
	}
}

Group *create_group(int dev_id, int grp_index, const char *name,
                    int (*update)(Group *group, VBMFrame *frame))
{
	if (dev_id < 0 || dev_id >= kMaxDevices || grp_index < 0 || grp_index >= kMaxGroups) {
		VOV_LOG(VOV_LOG_ERROR, kSystemTag, "%s() error: invalid group(%d.%d)\n",
		        "create_group", dev_id, grp_index);
		return nullptr;
	}
	Module *module = AllocModule(name, sizeof(Group));
	if (!module)
		return nullptr;
	// The group is built at the start of the module's private area, where process_group looks for
	// it, and goes away with the module. Its nr_outputs starts at 0, so system_bind refuses it as
	// a source until that is set.
	Group *group = ::new (module_pri(module)) Group{};
	group->module = module;
	group->group_index = grp_index;
	group->update = update;
	module->holds_group = true;
	module->process = process_group;
	// Entered in the table last, so a lookup finds the module only with its group and callback
	// set.
	std::lock_guard lock(bind_mutex());
	locked::group_set_module(dev_id, grp_index, module);
	return group;
}

int destroy_group(Group *group, int dev_id)
{
	if (!group || dev_id < 0 || dev_id >= kMaxDevices) {
		VOV_LOG(VOV_LOG_ERROR, kSystemTag, "%s() error: invalid group(%d)\n",
		        "destroy_group", dev_id);
		return -1;
	}
	Module *module = group->module;
	// Retiring clears the table cell and the binds first, so no new lookup finds the module while
	// FreeModule waits for its pins to reach zero. The group lies inside the module and is gone
	// afterwards.
	retire_module(module);
	FreeModule(module);
	return 0;
}

int group_update(Group *group, VBMFrame *frame)
{
	int result = group->update ? group->update(group, frame) : 0;
	// The frame stays held only when the update succeeded and someone observes: 0 with one
	// observer returns here, while -1 with two, or 0 with none, goes on towards the release.
	if (result >= 0 && group->module->nr_observers > 0)
		return result;
	if (group->device && device_keeps_frames(group->device->dev_id))
		return result;
	if (VBMReleaseFrame(frame) != 0)
		VOV_LOG(VOV_LOG_ERROR, kSystemTag,
		        "%s(%d)VBMReleaseFrame failed, group->module->name = %s, "
		        "frame->pool_idx=%d, frame->index=%d\n",
		        __func__, __LINE__, group->module->name, frame->info.pool_idx,
		        frame->info.index);
	return result;
}

} // namespace vov
