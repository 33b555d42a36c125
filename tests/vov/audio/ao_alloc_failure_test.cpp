// Audio output through a shortage at every allocation of its calls.
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/alloc_failure_walk.h"
#include "tests/support/temp_root.h"
#include "tests/vov/audio/ao_fixture.h"

namespace zercam::test {
namespace {

using namespace std::chrono_literals;

// What the client library does with audio output: set up, a few frames, shut down. The disables
// run whatever came before, as a caller tidies up after a failed call. With FILTERED, the
// high-pass filter's plug-in is loaded first and the frames pass through it.
ScenarioEnd enable_send_disable(bool filtered)
{
	VOVAudioPubAttr attr = client_attr();
	// One frame of the client's attributes, on the stack: the scenario's own allocations would
	// be counted with the calls'.
	std::array<int16_t, 640> samples;
	samples.fill(1000);
	VOVAudioPcmFrame frame{};
	frame.virAddr = samples.data();
	frame.len = static_cast<int32_t>(sizeof samples);

	int result = VOV_AO_SetPubAttr(0, &attr);
	if (result == 0 && filtered)
		result = VOV_AO_EnableHpf(&attr);
	if (result == 0)
		result = VOV_AO_Enable(0);
	if (result == 0)
		result = VOV_AO_EnableChn(0, 0);
	for (int sent = 0; sent < 3 && result == 0; sent++)
		result = VOV_AO_SendFrame(0, 0, &frame, 1);
	VOV_AO_DisableChn(0, 0);
	const int disabled = VOV_AO_Disable(0);
	if (filtered)
		VOV_AO_DisableHpf();
	return scenario_end(result ? result : disabled, -1);
}

TEST_F(AoTest, EveryShortageFailsItsCallAndLeavesOutputUsable)
{
	walk_allocation_failures({[] { return enable_send_disable(false); }, 20s});
}

// The plug-in is found through LD_LIBRARY_PATH, whose every directory the loader tries.
TEST_F(AoTest, EveryShortageOfAFilteredOutputFailsItsCallAndLeavesOutputUsable)
{
	TempRoot root;
	const std::string plugins = root.path() + "/plugins";
	std::filesystem::create_directories(plugins);
	std::filesystem::copy_file(ZERCAM_HPF_PLUGIN, plugins + "/libhpf.so");
	setenv("LD_LIBRARY_PATH", (root.path() + "/empty:" + plugins).c_str(), 1);
	walk_allocation_failures({[] { return enable_send_disable(true); }, 20s});
	unsetenv("LD_LIBRARY_PATH");
}

} // namespace
} // namespace zercam::test
