// Watches the media service on behalf of one client: the service's pid is the process of the last
// receiving thread on the request queue, and a pid that no longer exists means the service died
// (SIGKILL leaves its queues behind, so nothing else would ever wake a client blocked on them). On
// a death every waiter gets a wake message of its own type word, a sender blocked on a full request
// queue gets room, and every later exchange fails at once. The client's destruction ends the
// exchanges the same way, and a stop that cancels a channel's receives ends those of its exchanges
// that a stopped (SIGSTOP) service holds up. A living service costs the exchanges nothing but a
// lock around their bookkeeping.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/stoppable_thread.h"
#include "vov_sync.h"

namespace sync_client {

// One receive under way, registered with the watch for as long as it may block.
struct WatchedReceive {
	explicit WatchedReceive(uint32_t type_word) : word(type_word) {}
	const uint32_t word;
	// Set, under the watch's lock, once a wake message of WORD was sent for this receive: what
	// it takes next may be that wake, and it must not wait again.
	std::atomic<bool> woken{false};
};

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
	// True once the client closes: no exchange starts any more.
	bool closing() const { return closing_.load(std::memory_order_acquire); }

	// Around a blocking receive on the reply queue: false (and nothing to leave) when the
	// service is gone or the client closing. Leaving tells whether the receive was woken.
	bool enter_receive(WatchedReceive &receive);
	bool leave_receive(WatchedReceive &receive);
	// Whether RECEIVE was woken; for a receive that took an empty message, which may be its
	// wake even while the flag is being set.
	bool woken(const WatchedReceive &receive);
	// Around a send on the request queue.
	bool enter_send();
	void leave_send();

	// Until as many resumes as cancels were made, the exchanges of channel type CHNTYPE (the
	// stopping thread's fetch, sent before the stop or received after it) are marked: each of
	// their receives still waiting is woken while the service is stopped, and only then. A
	// running service answers them, and the stopping thread takes its reply as before.
	void cancel(int chnType);
	void resume(int chnType);

	// After an exchange the service answered: the thread that took the request has just
	// worked, so the service is learned from it now if it is not known yet.
	void learn_service();

	// For the client's destruction: every exchange from now on fails, each receive under way is
	// woken, and the request queue is emptied until no sender is blocked on it. Returns once
	// no sender is left.
	void close();

private:
	void watch(plat::StoppableThread &self);
	// The thread that last received on the request queue, or 0.
	pid_t last_receiver() const;
	// Learns the service's process from a receiving thread not seen before.
	void look();
	void bury(pid_t pid, plat::StoppableThread &self);
	// Wakes every receive registered now; a full reply queue loses its oldest message for it.
	void wake_all_locked();
	// True while the service's process is stopped: it answers nothing until it is continued.
	bool service_stopped() const;
	// Wakes the receives of cancelled types when the service is stopped.
	void wake_cancelled_locked();
	// Sends RECEIVE its wake; with MAKE_ROOM a full queue loses its oldest message for it.
	void wake_locked(WatchedReceive &receive, bool make_room);
	// Empties the request queue while a sender is blocked on it; KEEP_GOING paces the rounds
	// and may end them early.
	template <class KeepGoing>
	void drain_for_senders(KeepGoing keep_going);

	const int requestQueue_;
	const int replyQueue_;
	std::atomic<pid_t> gone_{0};
	// The service's process once learned, and the receiving thread it was learned from.
	std::atomic<pid_t> service_{0};
	std::mutex look_mutex_;
	pid_t receiver_ = 0;
	std::atomic<bool> closing_{false};
	std::mutex mutex_;
	// The receives under way.
	std::vector<WatchedReceive *> receivers_;
	int senders_ = 0;
	// Cancels in force per channel type.
	std::array<int, VOV_SYNC_CHN_COUNT> cancels_{};
	plat::StoppableThread thread_;
};

} // namespace sync_client
