// The optional processing steps run on every full period before the volume: the high-pass
// filter, then the automatic gain control, each switched on by loading its plug-in
// (VOV_AO_EnableHpf, VOV_AO_EnableAgc). Defined in ao_processing.cpp, with the switches of
// ao_ops.h.
#pragma once

#include <cstddef>

namespace vov::audio {

// Runs the enabled steps in place over one period; 0 when they succeeded or none is enabled.
int process_period(unsigned char *period, size_t bytes);

// Unloads both plug-in libraries, as the device stop does.
void unload_processing_libraries();

} // namespace vov::audio
