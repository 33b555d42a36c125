// The module-table entries of motion analysis and frame buffer: each creates its device with its
// id, name and group count. The devices' channels, groups and debug functions come with the
// devices' own libraries; the frame source, the OSD and the encoder have entries of their own.
#include "src/vov/core/device_group.h"
#include "src/vov/core/system_modules.h"
#include "vov_log.h"

namespace vov {

namespace {

// One device of the table; only system_init and system_exit touch it, under their lock.
struct TableDevice {
	const char *name;
	int dev_id;
	int nr_groups;
	// The owner's log tag and what it logs when the device cannot be made (null: nothing).
	const char *tag;
	const char *failure;
	Device *device;
};

TableDevice g_ivs{"IVS", DEVICE_ID_IVS, 1, "IVS", "ivs_create_dev failed\n", nullptr};

// 0 once the device exists (also when it existed before), -1 when it cannot be made.
int create_table_device(TableDevice &entry)
{
	if (entry.device)
		return 0;
	entry.device = alloc_device(entry.name, 0);
	if (!entry.device) {
		if (entry.failure)
			VOV_LOG(VOV_LOG_ERROR, entry.tag, "%s", entry.failure);
		return -1;
	}
	entry.device->dev_id = entry.dev_id;
	entry.device->nr_groups = entry.nr_groups;
	return 0;
}

int free_table_device(TableDevice &entry)
{
	if (entry.device)
		free_device(entry.device);
	entry.device = nullptr;
	return 0;
}

} // namespace

int IVSInit()
{
	return create_table_device(g_ivs);
}

int IVSExit()
{
	return free_table_device(g_ivs);
}

int FBInit()
{
	return 0;
}

int FBExit()
{
	return 0;
}

} // namespace vov
