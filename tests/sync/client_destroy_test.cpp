// The client destroyed while other threads' calls wait on a stopped service: each of them returns
// -1 before the destruction does, and nothing touches the freed client once the service answers.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <thread>
#include <unistd.h>

#include "tests/support/task_watch.h"
#include "tests/sync/service_process.h"
#include "vov_sync.h"

namespace {

using namespace std::chrono_literals;
using zercam::test::holds;
using zercam::test::wait_until_blocked;

constexpr int kDestroySystem = 0, kDestroyStream = 1, kDestroyFrames = 4;

class SyncClientDestroyTest : public sync_test::SyncServiceProcessTest {};

// A call of another thread, watched until it returns.
struct DestroyedCaller {
	// Starts at 1, so a call that has not returned cannot pass for one that failed with -1.
	std::atomic<int> result{1};
	std::atomic<pid_t> tid{0};
	// Set last, after the result is stored, so a reader that sees it true also sees the final
	// result.
	std::atomic<bool> done{false};
	std::thread thread;

	void start(const std::function<int()> &call)
	{
		// The call is copied into the thread, but the thread writes through this, so the struct
		// must stay in place until the join.
		thread = std::thread([this, call] {
			tid = gettid();
			result = call();
			done = true;
		});
	}
};

TEST_F(SyncClientDestroyTest, EndsTheCallsUnderWayBeforeFreeingTheClient)
{
	expect_child_succeeds_within(60s, [this] {
		start_process();
		if (!holds(VOV_Sync_Client_Create() == 0, "no client"))
			return false;
		for (int type : {kDestroySystem, kDestroyFrames})
			if (!holds(VOV_Sync_Client_ChannelCreate(type, type, nullptr, nullptr) == 0,
			           "no channel"))
				return false;
		// Paused only now, because each creation above needs the service's reply.
		process_->pause();
		const std::function<int()> calls[] = {
		        [] {
			        FrameInfo frame{};
			        return VOV_Sync_Client_Proc(kDestroyFrames,
			                                    VOV_SYNC_MSG_FS_GETFRAME, &frame,
			                                    sizeof frame, 2000);
		        },
		        [] {
			        int32_t mode = 0;
			        return VOV_Sync_Client_Proc(kDestroySystem,
			                                    VOV_SYNC_MSG_ISP_GETRUNNINGMODE, &mode,
			                                    sizeof mode, 2000);
		        },
		        [] {
			        // A failed send returns 0, not -1, so that the final check counts only a
			        // failure of the receive itself.
			        int32_t flip = 0;
			        if (VOV_Sync_Client_ChannelSendMsg(kDestroyFrames,
			                                           VOV_SYNC_MSG_FS_GETFLIP, &flip,
			                                           sizeof flip) != 0)
				        return 0;
			        return VOV_Sync_Client_ChannelRecvMsg(kDestroyFrames,
			                                              VOV_SYNC_MSG_FS_GETFLIP |
			                                                      VOV_SYNC_MSG_REPLY,
			                                              &flip, sizeof flip);
		        },
		        [] {
			        // This type was not created above, so the call has to ask the service and
			        // waits for its answer.
			        return VOV_Sync_Client_ChannelCreate(kDestroyStream, kDestroyStream,
			                                             nullptr, nullptr);
		        },
		};
		std::array<DestroyedCaller, std::size(calls)> callers;
		for (size_t i = 0; i < callers.size(); i++)
			callers[i].start(calls[i]);
		bool all_blocked = true;
		for (auto &caller : callers) {
			wait_until_blocked(caller.tid, caller.done);
			all_blocked = all_blocked && !caller.done;
		}
		const int destroyed = VOV_Sync_Client_Destory();
		// Read before any join: a join would wait for the call to return and hide one that
		// outlived the destruction.
		bool all_failed_first = true;
		for (auto &caller : callers)
			all_failed_first = all_failed_first && caller.done && caller.result == -1;

		// The service answers what it took; those replies find no client.
		process_->resume();
		// Waits for two replies, for at least 10 s in all (10000 sleeps of 1 ms) if they do not
		// come; running out is not counted as a failure.
		for (int i = 0; i < 10000 && replies_queued() < 2; i++)
			std::this_thread::sleep_for(1ms);
		// A std::thread destroyed while joinable terminates the process, so each is joined before
		// the array goes and before the result is given.
		for (auto &caller : callers)
			caller.thread.join();
		return holds(all_blocked, "a call did not block on the stopped service") &&
		       holds(destroyed == 0, "the destruction failed") &&
		       holds(all_failed_first,
		             "a call had not failed when the destruction returned");
	});
}

} // namespace
