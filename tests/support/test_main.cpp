// main() of every test program. Before any thread starts, the program takes private user, IPC
// and network namespaces (so its System V keys, shared-memory names and loopback ports are its
// own, whatever else runs on the machine), then attaches the simulated camera as the host program
// does, and puts the simulated kernel log behind "/dev/log_main" before anything logs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/simulator.h"
#include "tests/support/kernel_log.h"
#include "tests/support/namespaces.h"
#include "tests/support/target_program.h"

int main(int argc, char **argv)
{
	zercam::test::enter_program_namespaces();
	plat::sim::register_simulator();
	zercam::test::kernel_log();
	// A death test of the "threadsafe" style starts this program afresh from the words it was
	// started with: on a cross build, with the emulator's words ahead, so that no binfmt
	// handler is needed for it.
	std::vector<std::string> words = zercam::test::target_emulator();
	words.insert(words.end(), argv, argv + argc);
	std::vector<char *> args;
	for (auto &word : words)
		args.push_back(word.data());
	args.push_back(nullptr);
	int count = static_cast<int>(words.size());
	testing::InitGoogleTest(&count, args.data());
	return RUN_ALL_TESTS();
}
