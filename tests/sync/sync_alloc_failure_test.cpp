// The media-service client through a shortage at every allocation of its calls.
#include <cstdint>

#include "tests/support/alloc_failure_walk.h"
#include "tests/sync/request_fixture.h"

namespace sync_test {
namespace {

using zercam::test::ScenarioEnd;

// The client made, the system channel made, one request answered, both destroyed again. The
// destroys run whatever came before, as a caller tidies up after a refused call.
ScenarioEnd create_channel_request()
{
	int result = VOV_Sync_Client_Create();
	if (result == 0)
		result = VOV_Sync_Client_ChannelCreate(kSystem, kSystem, nullptr, nullptr);
	int32_t mode = 0;
	if (result == 0)
		result = VOV_Sync_Client_ISP_Get_Running_Mode(
		        kSystem, VOV_SYNC_MSG_ISP_GETRUNNINGMODE, &mode, sizeof mode);
	VOV_Sync_Client_ChannelDestroy(kSystem);
	VOV_Sync_Client_Destory();
	return zercam::test::scenario_end(result, -1);
}

TEST_F(SyncRequestTest, EveryShortageFailsItsCallAndLeavesTheClientUsable)
{
	handlers_ = std::make_unique<mediasim::MediaHandlers>();
	handlers_->install(start_service());
	zercam::test::walk_allocation_failures({create_channel_request, 30s});
}

} // namespace
} // namespace sync_test
