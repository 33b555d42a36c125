// The simulated camera's attachment to the device seam. A program that runs against the simulator
// (the host build of the maintenance program, every test program) calls this once from its main,
// before the first device access: the call is also what links the simulator in. A C program
// calls zercam_sim_attach ("zercam_sim.h"), which does the same.
#pragma once

namespace plat::sim {

void register_simulator();

} // namespace plat::sim
