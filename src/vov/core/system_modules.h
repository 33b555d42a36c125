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

// The entries of the devices: each creates its device (id, name, group count) once and frees it
// on exit, a missing device included. The frame source's, the IVS's, the OSD's and the encoder's
// belong to their libraries.
int FrameSourceInit();
int FrameSourceExit();
int IVSInit();
int IVSExit();
int OSDInit();
int OSDExit();
int EncoderInit();
int EncoderExit();
int FBInit();
int FBExit();

} // namespace vov
