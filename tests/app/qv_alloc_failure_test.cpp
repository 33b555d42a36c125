// The client library through a shortage at every allocation of its calls.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "qv_system.h"
#include "qv_video.h"
#include "tests/support/alloc_failure_walk.h"
#include "tests/sync/request_fixture.h"

namespace qv_test {
namespace {

using namespace std::chrono_literals;
using zercam::test::ScenarioEnd;

// Whether the main stream's callback has run since the last reset. The callback is a plain
// function, so the flag is the process's.
class FirstBytes {
public:
	void reset()
	{
		std::lock_guard lock(mutex_);
		arrived_ = false;
	}
	void arrive()
	{
		std::lock_guard lock(mutex_);
		arrived_ = true;
		changed_.notify_all();
	}
	bool wait()
	{
		std::unique_lock lock(mutex_);
		return changed_.wait_for(lock, 10s, [this] { return arrived_; });
	}

private:
	std::mutex mutex_;
	std::condition_variable changed_;
	bool arrived_ = false;
};

FirstBytes first_bytes;

void note_bytes(int32_t, void *, int32_t, int32_t)
{
	first_bytes.arrive();
}

// The library started, the main stream running until its first bytes, the stream stopped and the
// library shut down: a camera program's life. The stop and the shut-down run whatever came before,
// as a program tidies up after a refused call.
ScenarioEnd init_stream_deinit()
{
	first_bytes.reset();
	int result = Qv_SystemInit();
	if (result == 0)
		result = Qv_VideoStreamStart(0, 800, note_bytes);
	const bool streamed = result != 0 || first_bytes.wait();
	Qv_VideoStreamStop(0);
	Qv_SystemDeinit();
	return streamed ? zercam::test::scenario_end(result, -1) : ScenarioEnd::broken;
}

// mediasim with every handler, the main stream's units served; the library makes its own client.
// Each try is a child bounded by its own deadline; under an emulator the walk takes far longer
// than the fixture's limit for one case.
class QvAllocFailureTest : public sync_test::SyncRequestTest {
protected:
	QvAllocFailureTest() { case_limit_ = std::chrono::seconds(400); }
};

TEST_F(QvAllocFailureTest, EveryShortageFailsItsCallAndLeavesTheLibraryUsable)
{
	handlers_ = std::make_unique<mediasim::MediaHandlers>(mediasim::MediaOptions{});
	handlers_->install(start_service());
	handlers_->streams().set_units(1, sync_test::stream_units());
	zercam::test::walk_allocation_failures({init_stream_deinit, 60s});
}

} // namespace
} // namespace qv_test
