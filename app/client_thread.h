// One worker thread of the client library. Its owner starts it, and stop() asks it to end, wakes
// it and joins it; the body lets a stop take effect where it waits (sleep_for) or where it checks
// stop_requested().
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class ClientThread {
public:
	ClientThread() = default;
	~ClientThread() { stop(); }
	ClientThread(const ClientThread &) = delete;
	ClientThread &operator=(const ClientThread &) = delete;

	// Starts BODY in a new thread: 0, or the system's error number when no thread can be made.
	int start(std::function<void(ClientThread &)> body);
	// Asks the body to end and joins it; nothing happens for a thread never started.
	void stop();
	bool started() const { return thread_.joinable(); }

	// Waits DURATION, or less when a stop is asked: false once the body should return.
	bool sleep_for(std::chrono::milliseconds duration);
	bool stop_requested();

private:
	std::mutex mutex_;
	std::condition_variable wake_;
	bool stop_ = false;
	std::thread thread_;
};

// The client library's thread table, one slot per client channel index (0 system, 1 and 2 the
// video streams, 5 file playback, 6 audio input).
inline constexpr int kClientThreadSlots = 7;
ClientThread &client_thread(int slot);
