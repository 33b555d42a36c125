// The entries of the media system's module table: each creates its device (id, name, group count)
// once and frees it on exit, a missing device included. They are declared down here because each
// module's library defines its own pair; the table that calls them sits above the modules, in
// vov_system (src/vov/system/system_module_table.h), so the core never links upward.
#pragma once

namespace vov {

// The frame source's, the IVS's, the OSD's and the encoder's belong to their libraries; the frame
// buffer has no device and its pair is the core's.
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
