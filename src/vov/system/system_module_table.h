// The media system's module table: six entries started in order by system_init and stopped in
// table order by system_exit.
#pragma once

#include <cstdint>

namespace vov {

inline constexpr int kSysModules = 6;
inline constexpr int kSysModuleNameMax = 32;

struct SysModuleEntry {
	char name[kSysModuleNameMax + 1];
	int (*init)();
	int (*exit)();
	uint32_t flags;
};

// The table itself, kSysModules entries; tests replace entries to make a start fail.
SysModuleEntry *sys_modules();

int system_init();
int system_exit();

} // namespace vov
