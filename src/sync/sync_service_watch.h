// Watches the media service on behalf of one client: the service's pid is the last receiver on the
// request queue, and a pid that no longer exists means the service died (SIGKILL leaves its queues
// behind, so nothing else would ever wake a client blocked on them). On a death every waiter gets a
// wake message of its own type word, a sender blocked on a full request queue gets room, and every
// later exchange fails at once. A living service costs the exchanges nothing but a lock around
// their bookkeeping.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/stoppable_thread.h"

namespace sync_client {

class ServiceWatch {
public:
	ServiceWatch(int requestQueue, int replyQueue);
	~ServiceWatch() { stop(); }
	ServiceWatch(const ServiceWatch &) = delete;
	ServiceWatch &operator=(const ServiceWatch &) = delete;

	// Starts the watch: 0, or the system's error number when its thread cannot be made.
	int start();
	void stop();

	// The pid of the service once it is known to be dead, else 0.
	pid_t gone() const { return gone_.load(std::memory_order_acquire); }

	// Around a blocking receive of WORD on the reply queue: false (and nothing to leave) when
	// the service is gone already.
	bool enter_receive(uint32_t word);
	void leave_receive(uint32_t word);
	// Around a send on the request queue.
	bool enter_send();
	void leave_send();

private:
	void watch(plat::StoppableThread &self);
	// The service's pid as the request queue last saw it, or 0.
	pid_t last_receiver() const;
	void bury(pid_t pid, plat::StoppableThread &self);

	const int requestQueue_;
	const int replyQueue_;
	std::atomic<pid_t> gone_{0};
	std::mutex mutex_;
	// Type words of the receives under way, with their counts.
	std::vector<std::pair<uint32_t, int>> receivers_;
	int senders_ = 0;
	plat::StoppableThread thread_;
};

} // namespace sync_client
