// main() of every test program. Before any thread starts, the program takes private user, IPC
// and network namespaces (so its System V keys, shared-memory names and loopback ports are its
// own, whatever else runs on the machine), then attaches the simulated camera as the host program
// does, and puts the simulated kernel log behind "/dev/log_main" before anything logs.
#include <gtest/gtest.h>

#include "platform/sim/simulator.h"
#include "tests/support/kernel_log.h"
#include "tests/support/namespaces.h"

int main(int argc, char **argv)
{
	zercam::test::enter_program_namespaces();
	plat::sim::register_simulator();
	zercam::test::kernel_log();
	testing::InitGoogleTest(&argc, argv);
	return RUN_ALL_TESTS();
}
