// Devices and their groups: a device owns up to six groups, each a processing stage backed by a
// module whose process callback is group_update. The group table maps (device id, group index)
// to the group's module for binding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "src/vov/core/module/group_table.h"
#include "src/vov/core/module/module.h"
#include "vov_system.h"
#include "vov_vbm.h"

namespace vov {

inline constexpr int kDeviceNameMax = 32;
inline constexpr int kGroupOutputs = 3;

inline constexpr int DEVICE_ID_FRAMESOURCE = VOV_DEVICE_FRAMESOURCE;
inline constexpr int DEVICE_ID_ENCODER = VOV_DEVICE_ENCODER;
inline constexpr int DEVICE_ID_IVS = VOV_DEVICE_IVS;
inline constexpr int DEVICE_ID_OSD = VOV_DEVICE_OSD;

struct Device;

struct Group {
	Device *device;
	Module *module;
	int32_t group_index;
	int32_t nr_outputs;
	// The frame each output offers; an observer bound to output k reads slot k.
	VBMFrame *outputs[kGroupOutputs];
	int (*update)(Group *group, VBMFrame *frame);
};

struct Device {
	char name[kDeviceNameMax + 1];
	int32_t dev_id;
	int32_t nr_groups;
	Group *groups[kMaxGroups];
	std::unique_ptr<std::byte[]> pri;
};

// The owner's private area of the device (zeroed at creation).
void *device_pri(Device *device);

Device *alloc_device(const char *name, int size);
void free_device(Device *device);

Group *create_group(int dev_id, int grp_index, const char *name,
                    int (*update)(Group *group, VBMFrame *frame));
int destroy_group(Group *group, int dev_id);

// The frame source (0) and device 6 hand their frames back themselves.
inline bool device_keeps_frames(int dev_id)
{
	return dev_id == DEVICE_ID_FRAMESOURCE || dev_id == 6;
}

int group_update(Group *group, VBMFrame *frame);

} // namespace vov
