// Audio output through a shortage at every allocation of its calls.
#include <array>

#include "tests/support/alloc_failure_walk.h"
#include "tests/vov/audio/ao_fixture.h"

namespace zercam::test {
namespace {

using namespace std::chrono_literals;

// What the client library does with audio output: set up, a few frames, shut down. The disables
// run whatever came before, as a caller tidies up after a failed call.
ScenarioEnd enable_send_disable()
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
	if (result == 0)
		result = VOV_AO_Enable(0);
	if (result == 0)
		result = VOV_AO_EnableChn(0, 0);
	for (int sent = 0; sent < 3 && result == 0; sent++)
		result = VOV_AO_SendFrame(0, 0, &frame, 1);
	VOV_AO_DisableChn(0, 0);
	const int disabled = VOV_AO_Disable(0);
	return scenario_end(result ? result : disabled, -1);
}

TEST_F(AoTest, EveryShortageFailsItsCallAndLeavesOutputUsable)
{
	walk_allocation_failures({enable_send_disable, 20s});
}

} // namespace
} // namespace zercam::test
