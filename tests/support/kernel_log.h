// The simulated kernel log device for tests that read back what the libraries logged.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/sim/kernel_log.h"

namespace zercam::test {

// Registers the simulated "/dev/log_main" on first use and returns it. The log writer opens the
// device once per process, so call this before the first log call (e.g. in SetUp).
std::shared_ptr<plat::sim::KernelLogDevice> kernel_log();

// Messages of the records written since FIRST (an index into the device's record list).
std::vector<std::string> log_messages(size_t first = 0);

} // namespace zercam::test
