/*
 * Keeps a fixed grid of module pointers, 24 devices by 6 groups, behind one mutex. The functions
 * in the locked namespace touch the grid directly and expect the mutex to be held; the outer ones
 * of the same name take it and forward. The mutex is not recursive, so a thread that already holds
 * it must call the locked form.
 */
#include "src/vov/core/module/group_table.h"

#include "platform/process_long.h"
#include "src/vov/core/module/device_group.h"

namespace vov {

namespace {

// Module workers may still run while the process exits; the table and its lock outlive them.
struct GroupTable {
	std::mutex mutex;
	Module *modules[kMaxDevices][kMaxGroups] = {};
};

GroupTable &table()
{
	static plat::NeverDestroyed<GroupTable> instance;
	return *instance;
}

bool in_table(int dev_id, int grp_index)
{
	return dev_id >= 0 && dev_id < kMaxDevices && grp_index >= 0 && grp_index < kMaxGroups;
}

} // namespace

std::mutex &bind_mutex()
{
	return table().mutex;
}

namespace locked {

Module *group_get_module(int dev_id, int grp_index)
{
	return in_table(dev_id, grp_index) ? table().modules[dev_id][grp_index] : nullptr;
}

int group_find_module(const Module *module, int *dev_id, int *grp_index)
{
	for (int dev = 0; dev < kMaxDevices; dev++) {
		for (int grp = 0; grp < kMaxGroups; grp++) {
			// Without the null test, a null module would match the first empty cell; with it the
			// search ends in -1.
			if (module && table().modules[dev][grp] == module) {
				if (dev_id)
					*dev_id = dev;
				if (grp_index)
					*grp_index = grp;
				return 0;
			}
		}
	}
	return -1;
}

void group_set_module(int dev_id, int grp_index, Module *module)
{
	// Unlike the getter, this does not check the range: create_group tests both indices
	// beforehand. Null empties the cell.
	table().modules[dev_id][grp_index] = module;
}

} // namespace locked

Module *group_get_module(int dev_id, int grp_index)
{
	std::lock_guard lock(bind_mutex());
	return locked::group_get_module(dev_id, grp_index);
}

int group_find_module(Module *module, int *dev_id, int *grp_index)
{
	std::lock_guard lock(bind_mutex());
	return locked::group_find_module(module, dev_id, grp_index);
}

void group_table_clear()
{
	std::lock_guard lock(bind_mutex());
	for (auto &row : table().modules) {
		// Drops the pointers only; the modules themselves are not freed.
		for (auto &module : row)
			module = nullptr;
	}
}

} // namespace vov
