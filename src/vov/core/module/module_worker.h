// The worker thread of a module.
#pragma once

#include "src/vov/core/module/module.h"

namespace vov {

// While this file exists, the worker logs the time of every message it handles; a file put in
// place is noticed within DebugFileProbe::kRecheck.
inline constexpr const char *kModuleTimingMarker = "/tmp/module";

// Starts the module's worker; 0 or the system's error number.
int start_module_worker(Module &module);
// Stops and joins the worker; a message it is handling is finished first.
void stop_module_worker(Module &module);

} // namespace vov
