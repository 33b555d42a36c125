// The frame source's functions of the debug-function registry: the channel overview, the picture
// capture, the module-tree status and the small command interpreter.
#pragma once

#include "src/vov/core/dsys/dsys.h"

namespace vov::fs {

// Registers the four functions; FrameSourceInit calls it, FrameSourceExit takes them back.
void register_debug_functions();
void unregister_debug_functions();

int fs_info(DsysRequest *request, int size, void **pri);
int misc_save_pic(DsysReply *reply, void **pri);
int misc_system_info(DsysRequest *request, int size, void **pri);
int misc_simple_cmd(DsysRequest *request, int size, void **pri);

// Captures one picture of channel 0 in pixel format CODE into PATH; 0 or -1.
int snap_pic(const char *path, int code);

// What misc_save_pic captures with: snap_pic, or a stand-in a test puts in place (null restores).
using SnapPicFn = int (*)(const char *path, int code);
void set_snap_pic(SnapPicFn fn);

} // namespace vov::fs
