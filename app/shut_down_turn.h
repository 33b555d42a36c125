// One shut-down of the client library at a time: the owner and callbacks may call Qv_SystemDeinit
// at once. The first call runs it: at once from outside, or, from a callback, on the callback's
// thread once its body is over. A later call from outside waits until that shut-down is finished;
// one from a callback has nothing to wait for and only asks the threads to stop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qv {

class ShutDownTurn {
public:
	enum class Role { run_now, run_at_thread_end, none };

	// For a deinit: what the caller does. From outside, NONE comes back once the shut-down
	// under way is finished.
	Role take();
	// For a thread whose body is over: whether a callback of it left it the shut-down to run.
	bool take_deferred();
	// The shut-down taken is done.
	void finish();

private:
	std::mutex mutex_;
	std::condition_variable finished_changed_;
	bool running_ = false;
	std::thread::id deferred_to_;
	uint64_t finished_ = 0;
};

// The turn of the process.
ShutDownTurn &shut_down_turn();

} // namespace qv
