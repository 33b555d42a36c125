// A program that returns from main while stream 0 runs: the stream thread fetches from the media
// service until the exit stages stop it, so nothing it reaches may be destroyed before then.
#include <chrono>

#include "qv_video.h"
#include "tests/app/media_fixture.h"
#include "tests/support/child_deadline.h"

namespace qv_test {
namespace {

// The exit races the thread's fetches; a fault that shows in one exit of three shows in a few.
// Each exit is a case of its own, within the case's time limit however busy the machine is.
constexpr int kExitRuns = 10;

class StreamExitTest : public MediaTest, public testing::WithParamInterface<int> {};

TEST_P(StreamExitTest, ReturningFromMainWhileStreamZeroRunsEndsCleanly)
{
	start_media();
	zercam::test::expect_child_succeeds_within(60s, [] {
		using zercam::test::holds;
		return holds(Qv_VideoStreamStart(0, 800, collect_stream) == 0, "start failed") &&
		       holds(Collector::instance().wait_bytes(0, 1, 10s),
		             "no record reached the callback");
	});
}

INSTANTIATE_TEST_SUITE_P(Exits, StreamExitTest, testing::Range(0, kExitRuns));

} // namespace
} // namespace qv_test
