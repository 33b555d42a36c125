// The process-wide group table: the module of every group by (device id, group index). One mutex
// guards the table and every bind relation, so a lookup never meets a half-made bind or a group
// being destroyed.
#pragma once

#include <mutex>

#include "src/vov/core/module/module.h"

namespace vov {

inline constexpr int kMaxDevices = 24;
inline constexpr int kMaxGroups = 6;

// Null for a cell outside the table.
Module *group_get_module(int dev_id, int grp_index);
// The module's place in the table, rows first; each out pointer may be null. 0 or -1.
int group_find_module(Module *module, int *dev_id, int *grp_index);
void group_table_clear();

std::mutex &bind_mutex();

// The same, for callers that hold bind_mutex.
namespace locked {
Module *group_get_module(int dev_id, int grp_index);
int group_find_module(const Module *module, int *dev_id, int *grp_index);
// Stores MODULE in a cell inside the table.
void group_set_module(int dev_id, int grp_index, Module *module);
// Calls VISIT(device id, group index, module) for every group, rows first.
template <class Visit>
void for_each_group(Visit visit)
{
	for (int dev = 0; dev < kMaxDevices; dev++) {
		for (int grp = 0; grp < kMaxGroups; grp++) {
			if (Module *module = group_get_module(dev, grp))
				visit(dev, grp, module);
		}
	}
}
} // namespace locked

} // namespace vov
