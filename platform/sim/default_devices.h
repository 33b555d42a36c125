// The simulated camera that ZERCAM_SIM=1 puts behind the device paths.
#pragma once

namespace plat::sim {

// Registers one instance of every simulated device for its camera path. A device a test has
// already registered for a path is kept.
void install_default_devices();

} // namespace plat::sim
