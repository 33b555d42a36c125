#include "src/sync/sync_service_watch.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <sys/ipc.h>
#include <sys/msg.h>

#include "vov_sync.h"

namespace sync_client {

namespace {

// A client blocked on a dead service returns within a second: a few looks per second find it.
constexpr auto kLookPeriod = std::chrono::milliseconds(100);
// While a sender is still blocked after the queue was emptied, it is emptied again this often.
constexpr auto kDrainPeriod = std::chrono::milliseconds(1);

struct AnyMessage {
	long mtype;
	char mtext[VOV_SYNC_MSG_MAX_BODY];
};

} // namespace

ServiceWatch::ServiceWatch(int requestQueue, int replyQueue)
        : requestQueue_(requestQueue), replyQueue_(replyQueue)
{
	receivers_.reserve(VOV_SYNC_CHN_COUNT);
}

int ServiceWatch::start()
{
	return thread_.start("sync-watch", [this](plat::StoppableThread &self) { watch(self); });
}

void ServiceWatch::stop()
{
	thread_.stop();
}

bool ServiceWatch::enter_receive(uint32_t word)
{
	std::lock_guard lock(mutex_);
	if (gone())
		return false;
	auto it = std::find_if(receivers_.begin(), receivers_.end(),
	                       [word](const auto &entry) { return entry.first == word; });
	if (it == receivers_.end())
		receivers_.emplace_back(word, 1);
	else
		it->second++;
	return true;
}

void ServiceWatch::leave_receive(uint32_t word)
{
	std::lock_guard lock(mutex_);
	auto it = std::find_if(receivers_.begin(), receivers_.end(),
	                       [word](const auto &entry) { return entry.first == word; });
	if (it != receivers_.end() && --it->second == 0)
		receivers_.erase(it);
}

bool ServiceWatch::enter_send()
{
	std::lock_guard lock(mutex_);
	if (gone())
		return false;
	senders_++;
	return true;
}

void ServiceWatch::leave_send()
{
	std::lock_guard lock(mutex_);
	senders_--;
}

pid_t ServiceWatch::last_receiver() const
{
	struct msqid_ds info {};
	if (msgctl(requestQueue_, IPC_STAT, &info) != 0)
		return 0;
	return info.msg_lrpid;
}

void ServiceWatch::watch(plat::StoppableThread &self)
{
	pid_t pid = 0;
	while (self.sleep_for(kLookPeriod)) {
		if (pid_t seen = last_receiver())
			pid = seen;
		// EPERM: the pid lives under another user.
		if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) {
			bury(pid, self);
			return;
		}
	}
}

void ServiceWatch::bury(pid_t pid, plat::StoppableThread &self)
{
	std::vector<std::pair<uint32_t, int>> waiting;
	{
		// From here on no exchange starts; those under way are woken below.
		std::lock_guard lock(mutex_);
		gone_.store(pid, std::memory_order_release);
		waiting = receivers_;
	}
	// A wake carries no body; the receiver sees the service gone and fails. No signal: the
	// queue layer retries interrupted calls.
	struct {
		long mtype;
	} wake;
	for (const auto &[word, count] : waiting) {
		wake.mtype = static_cast<long>(word);
		for (int i = 0; i < count; i++) {
			if (msgsnd(replyQueue_, &wake, 0, IPC_NOWAIT) == 0 || errno != EAGAIN)
				continue;
			// A full queue holds replies nobody will act on now: the oldest makes room.
			AnyMessage oldest;
			msgrcv(replyQueue_, &oldest, sizeof oldest.mtext, 0,
			       IPC_NOWAIT | MSG_NOERROR);
			msgsnd(replyQueue_, &wake, 0, IPC_NOWAIT);
		}
	}
	// Nobody reads the request queue any more: what is in it goes, so a sender blocked on it
	// gets its message in and returns.
	AnyMessage stale;
	for (;;) {
		while (msgrcv(requestQueue_, &stale, sizeof stale.mtext, 0,
		              IPC_NOWAIT | MSG_NOERROR) >= 0) {
		}
		{
			std::lock_guard lock(mutex_);
			if (senders_ == 0)
				return;
		}
		if (!self.sleep_for(kDrainPeriod))
			return;
	}
}

} // namespace sync_client
