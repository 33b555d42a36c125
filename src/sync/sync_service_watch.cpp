#include "src/sync/sync_service_watch.h"

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/unique_fd.h"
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

int channel_type_of(uint32_t word)
{
	return static_cast<int>(word >> VOV_SYNC_MSG_CHN_SHIFT & VOV_SYNC_MSG_CHN_MASK);
}

// The first bytes of /proc/PID/FILE into BUF, NUL-terminated; 0 when it cannot be read. Read
// without allocating: the client's calls and its watch thread both ask, and a shortage must not
// make either throw.
size_t read_proc(pid_t pid, const char *file, std::array<char, 1024> &buf)
{
	char path[64];
	std::snprintf(path, sizeof path, "/proc/%d/%s", static_cast<int>(pid), file);
	plat::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
	if (!fd.valid())
		return 0;
	const ssize_t n = read(fd.get(), buf.data(), buf.size() - 1);
	const size_t length = n > 0 ? static_cast<size_t>(n) : 0;
	buf[length] = '\0';
	return length;
}

// The process thread TID belongs to, or 0 once the thread is gone. The real /proc, not one
// under the simulated root: the service is a process of this host.
pid_t process_of_thread(pid_t tid)
{
	std::array<char, 1024> status;
	if (read_proc(tid, "status", status) == 0)
		return 0;
	const char *tgid = std::strstr(status.data(), "\nTgid:");
	return tgid ? static_cast<pid_t>(std::strtol(tgid + 6, nullptr, 10)) : 0;
}

// Whether the process PID is stopped by a signal or a tracer ('T', 't' in its stat line), from the
// real /proc like the above. Its name in parentheses may hold any character: the state follows
// the last closing one.
bool process_stopped(pid_t pid)
{
	std::array<char, 1024> stat;
	const size_t length = read_proc(pid, "stat", stat);
	const char *end_of_name = std::strrchr(stat.data(), ')');
	if (!end_of_name || end_of_name + 2 >= stat.data() + length)
		return false;
	const char state = end_of_name[2];
	return state == 'T' || state == 't';
}

} // namespace

ServiceWatch::ServiceWatch(int requestQueue, int replyQueue)
        : requestQueue_(requestQueue), replyQueue_(replyQueue)
{
	receivers_.reserve(2 * VOV_SYNC_CHN_COUNT);
}

int ServiceWatch::start()
{
	return thread_.start("sync-watch", [this](plat::StoppableThread &self) { watch(self); });
}

void ServiceWatch::stop()
{
	thread_.stop();
}

bool ServiceWatch::enter_receive(WatchedReceive &receive)
{
	std::lock_guard lock(mutex_);
	if (gone() || closing())
		return false;
	receivers_.push_back(&receive);
	// Begun under a cancel, while the service is stopped: what it takes first is a reply
	// already queued, else its wake.
	wake_cancelled_locked();
	return true;
}

bool ServiceWatch::leave_receive(WatchedReceive &receive)
{
	std::lock_guard lock(mutex_);
	std::erase(receivers_, &receive);
	return receive.woken.load(std::memory_order_relaxed);
}

bool ServiceWatch::woken(const WatchedReceive &receive)
{
	// The flag is set under the lock right after the wake went out.
	std::lock_guard lock(mutex_);
	return receive.woken.load(std::memory_order_relaxed);
}

bool ServiceWatch::enter_send()
{
	std::lock_guard lock(mutex_);
	if (gone() || closing())
		return false;
	senders_++;
	return true;
}

void ServiceWatch::leave_send()
{
	std::lock_guard lock(mutex_);
	senders_--;
}

void ServiceWatch::cancel(int chnType)
{
	// Whether the service is stopped is asked of its process.
	learn_service();
	std::lock_guard lock(mutex_);
	cancels_[chnType]++;
	wake_cancelled_locked();
}

bool ServiceWatch::service_stopped() const
{
	const pid_t pid = service_.load(std::memory_order_relaxed);
	return pid > 0 && process_stopped(pid);
}

void ServiceWatch::wake_cancelled_locked()
{
	const auto cancelled = [this](const WatchedReceive *receive) {
		const int type = channel_type_of(receive->word);
		return type < VOV_SYNC_CHN_COUNT && cancels_[type] > 0 &&
		       !receive->woken.load(std::memory_order_relaxed);
	};
	// A running service answers every receive, however late: a record it hands out reaches
	// the stopping thread, which releases it. Only a stopped one is not waited for. The
	// service is asked only while such a receive waits.
	if (std::none_of(receivers_.begin(), receivers_.end(), cancelled) || !service_stopped())
		return;
	// A stopped service may be continued: no reply of anyone else's may make room for a wake.
	for (WatchedReceive *receive : receivers_)
		if (cancelled(receive))
			wake_locked(*receive, false);
}

void ServiceWatch::resume(int chnType)
{
	std::lock_guard lock(mutex_);
	if (cancels_[chnType] > 0)
		cancels_[chnType]--;
}

void ServiceWatch::close()
{
	{
		std::lock_guard lock(mutex_);
		closing_.store(true, std::memory_order_release);
		wake_all_locked();
	}
	drain_for_senders([] {
		std::this_thread::sleep_for(kDrainPeriod);
		return true;
	});
}

pid_t ServiceWatch::last_receiver() const
{
	struct msqid_ds info {};
	if (msgctl(requestQueue_, IPC_STAT, &info) != 0)
		return 0;
	return info.msg_lrpid;
}

void ServiceWatch::learn_service()
{
	if (service_.load(std::memory_order_relaxed) == 0)
		look();
}

void ServiceWatch::look()
{
	// The queue names the thread that received last, and a service's threads come and go:
	// the service is the process that thread belongs to, learned while it lives. A thread
	// already gone when first seen tells nothing.
	const pid_t seen = last_receiver();
	std::lock_guard lock(look_mutex_);
	if (seen == 0 || seen == receiver_)
		return;
	if (pid_t process = process_of_thread(seen)) {
		receiver_ = seen;
		service_.store(process, std::memory_order_relaxed);
	}
}

void ServiceWatch::watch(plat::StoppableThread &self)
{
	while (self.sleep_for(kLookPeriod)) {
		look();
		{
			std::lock_guard lock(mutex_);
			wake_cancelled_locked();
		}
		const pid_t pid = service_.load(std::memory_order_relaxed);
		// EPERM: the pid lives under another user.
		if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) {
			bury(pid, self);
			return;
		}
	}
}

void ServiceWatch::bury(pid_t pid, plat::StoppableThread &self)
{
	{
		// From here on no exchange starts; those under way are woken now.
		std::lock_guard lock(mutex_);
		gone_.store(pid, std::memory_order_release);
		wake_all_locked();
	}
	drain_for_senders([&self] { return self.sleep_for(kDrainPeriod); });
}

void ServiceWatch::wake_all_locked()
{
	for (WatchedReceive *receive : receivers_)
		wake_locked(*receive, true);
}

void ServiceWatch::wake_locked(WatchedReceive &receive, bool make_room)
{
	if (receive.woken.load(std::memory_order_relaxed))
		return;
	// A wake carries no body; the receiver sees why it was woken and fails. No signal: the
	// queue layer retries interrupted calls.
	struct {
		long mtype;
	} wake{static_cast<long>(receive.word)};
	bool sent = msgsnd(replyQueue_, &wake, 0, IPC_NOWAIT) == 0;
	if (!sent && errno == EAGAIN && make_room) {
		// A full queue holds replies nobody will act on now: the oldest makes room.
		AnyMessage oldest;
		msgrcv(replyQueue_, &oldest, sizeof oldest.mtext, 0, IPC_NOWAIT | MSG_NOERROR);
		sent = msgsnd(replyQueue_, &wake, 0, IPC_NOWAIT) == 0;
	}
	// Marked only when sent: the receiver counts its wake among the messages it leaves owed.
	if (sent)
		receive.woken.store(true, std::memory_order_relaxed);
}

template <class KeepGoing>
void ServiceWatch::drain_for_senders(KeepGoing keep_going)
{
	// Nobody reads the request queue for this client any more: what is in it goes, so a sender
	// blocked on it gets its message in and returns.
	AnyMessage stale;
	for (;;) {
		{
			std::lock_guard lock(mutex_);
			if (senders_ == 0)
				return;
		}
		while (msgrcv(requestQueue_, &stale, sizeof stale.mtext, 0,
		              IPC_NOWAIT | MSG_NOERROR) >= 0) {
		}
		if (!keep_going())
			return;
	}
}

} // namespace sync_client
