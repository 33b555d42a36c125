// OSD groups and regions through a shortage at every allocation of their calls.
#include <chrono>

#include "tests/support/alloc_failure_walk.h"
#include "tests/vov/osd/osd_fixture.h"

namespace vov::osd {
namespace {

using namespace std::chrono_literals;
using zercam::test::ScenarioEnd;

// What a camera program does with a group: create it, put a rectangle on it, take both away. The
// removals run whatever came before, as a caller tidies up after a refused call.
ScenarioEnd group_with_region()
{
	int result = VOV_OSD_CreateGroup(0);
	VOVRgnHandle handle = -1;
	if (result == 0) {
		handle = VOV_OSD_CreateRgn(rgn(OSD_RGN_RECT, 2, 2, 40, 30));
		result = handle < 0 ? handle : 0;
	}
	if (result == 0)
		result = VOV_OSD_RegisterRgn(handle, 0, nullptr);
	if (handle >= 0) {
		VOV_OSD_UnRegisterRgn(handle, 0);
		VOV_OSD_DeleteRgn(handle);
	}
	const int destroyed = VOV_OSD_DestroyGroup(0);
	return zercam::test::scenario_end(result ? result : destroyed, -1);
}

using OsdAllocFailureTest = OsdFixture;

TEST_F(OsdAllocFailureTest, EveryShortageFailsItsCallAndLeavesTheGroupsUsable)
{
	zercam::test::walk_allocation_failures({group_with_region, 20s});
}

} // namespace
} // namespace vov::osd
