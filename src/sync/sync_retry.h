// The queue layer's patience: lookups of objects the service has not created yet and calls
// interrupted by a signal are tried again, a bounded number of times.
#pragma once

#include <chrono>
#include <thread>

namespace sync_ipc {

inline constexpr int kMaxAttempts = 200;
inline constexpr auto kRetryPause = std::chrono::milliseconds(5);

// Added to a failed client lookup whose object does not exist yet.
inline constexpr const char *kStartServiceAdvice = ", you should first startup servce";

inline void pause_before_retry()
{
	std::this_thread::sleep_for(kRetryPause);
}

} // namespace sync_ipc
