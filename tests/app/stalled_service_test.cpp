// A media service that stalls (stopped, not dead) is waited for by every request, as the service
// protocol wants; but the stops of the client library's streams and its shut-down still return,
// and once the service goes on, the library starts again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "qv_system.h"
#include "qv_video.h"
#include "tests/app/media_fixture.h"
#include "tests/sync/service_process.h"

namespace qv_test {
namespace {

using namespace std::chrono_literals;
using zercam::test::holds;

constexpr int32_t kStalledMain = 0, kStalledSub = 1;

class StalledServiceTest : public sync_test::SyncServiceProcessTest {};

// This process's threads named NAME.
std::vector<pid_t> stalled_threads_named(const std::string &name)
{
	std::vector<pid_t> tids;
	for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
		std::ifstream comm(task.path() / "comm");
		std::string task_name;
		if (std::getline(comm, task_name) && task_name == name)
			tids.push_back(static_cast<pid_t>(std::stoi(task.path().filename())));
	}
	return tids;
}

// Returns once each of the COUNT threads named NAME sleeps in a message-queue receive.
void wait_until_stalled_receiving(const std::string &name, size_t count)
{
	for (;;) {
		size_t receiving = 0;
		for (pid_t tid : stalled_threads_named(name)) {
			std::ifstream wchan("/proc/self/task/" + std::to_string(tid) + "/wchan");
			std::string where;
			receiving += std::getline(wchan, where) && where == "do_msgrcv";
		}
		if (receiving >= count)
			return;
		std::this_thread::sleep_for(1ms);
	}
}

bool start_stalled_streams(std::initializer_list<int32_t> streams)
{
	Collector::instance().clear();
	for (int32_t stream : streams)
		if (Qv_VideoStreamStart(stream, 800, collect_stream) != 0 ||
		    !Collector::instance().wait_bytes(stream, 1, 10s))
			return false;
	return true;
}

TEST_F(StalledServiceTest, StopAndDeinitReturnAndTheLibraryStartsAgainOnceItGoesOn)
{
	expect_child_succeeds_within(120s, [this] {
		const std::string stream = std::string(ZERCAM_APP_FIXTURES) + "/stream.h264";
		start_process({"--stream", "1:" + stream, "--stream", "2:" + stream});
		if (!holds(Qv_SystemInit() == 0, "init failed") ||
		    !holds(start_stalled_streams({kStalledMain, kStalledSub}),
		           "the streams did not run"))
			return false;
		process_->pause();
		// Each stream's thread waits for the service in its fetch before the stops.
		wait_until_stalled_receiving("clientGetStream", 2);
		const int stopped = Qv_VideoStreamStop(kStalledMain);
		Qv_SystemDeinit();
		process_->resume();
		const bool restarted =
		        Qv_SystemInit() == 0 && start_stalled_streams({kStalledMain});
		Qv_SystemDeinit();
		return holds(stopped == 0, "the stop failed") &&
		       holds(restarted, "no stream after the service went on");
	});
}

} // namespace
} // namespace qv_test
