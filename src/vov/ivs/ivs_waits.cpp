// The calls that wait without the channel's lock: polling for a result and stopping the receiving.
// Each registers as a waiter, so a destruction wakes it and waits for it to leave before the
// semaphores go.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>

#include "src/vov/ivs/ivs_device.h"

namespace {

// A stop waits at most 100 rounds of 10 ms, about one second in all.
constexpr int kStopRounds = 100;
constexpr long kStopRoundNs = 10'000'000;
constexpr int kPollDefaultSeconds = 10;

// Takes the channel's lock in its constructor, its destructor and closing(), so the caller must
// not hold that lock at any of these points. A channel that is no longer live is not counted, and
// the destructor then leaves the count alone.
class Waiter {
public:
	explicit Waiter(IVSChannel &channel) : channel_(channel)
	{
		std::lock_guard lock(channel_.lock);
		entered_ = ivs_channel_live(channel_);
		channel_.waiting += entered_;
	}
	~Waiter()
	{
		if (!entered_)
			return;
		std::lock_guard lock(channel_.lock);
		channel_.waiting--;
		channel_.waiter_left.notify_all();
	}
	Waiter(const Waiter &) = delete;
	Waiter &operator=(const Waiter &) = delete;

	bool entered() const { return entered_; }
	bool closing()
	{
		std::lock_guard lock(channel_.lock);
		return channel_.closing;
	}

private:
	IVSChannel &channel_;
	bool entered_ = false;
};

timespec poll_deadline(int timeout_ms)
{
	timespec now{};
	clock_gettime(CLOCK_REALTIME, &now);
	// The nanoseconds are dropped, so the default wait lasts between 9 and 10 seconds: called at
	// 100.7 s it ends at 110.0 s.
	if (timeout_ms < 0)
		return {now.tv_sec + kPollDefaultSeconds, 0};
	// The carry keeps tv_nsec below one second, as sem_timedwait requires: 1500 ms from 100.7 s
	// gives 1.2e9 ns, so the deadline is 102 s and 200,000,000 ns.
	const int64_t ns =
	        static_cast<int64_t>(now.tv_nsec) + int64_t{timeout_ms % 1000} * 1'000'000;
	return {now.tv_sec + timeout_ms / 1000 + static_cast<time_t>(ns / 1'000'000'000),
	        static_cast<long>(ns % 1'000'000'000)};
}

} // namespace

extern "C" int VOV_IVS_PollingResult(int ChnNum, int timeoutMs)
{
	IVSChannel *channel = ivs_created_channel(ChnNum, __func__);
	if (!channel)
		return -1;
	Waiter waiter(*channel);
	if (!waiter.entered())
		return -1;
	if (timeoutMs == 0)
		return sem_trywait(&channel->sem_result) == 0 && !waiter.closing() ? 0 : -1;
	const timespec deadline = poll_deadline(timeoutMs);
	int ret;
	// The deadline is absolute, so a retry after a signal does not lengthen the wait.
	do {
		ret = sem_timedwait(&channel->sem_result, &deadline);
	} while (ret != 0 && errno == EINTR);
	// A destruction's wake-up is no result.
	if (waiter.closing())
		return -1;
	if (ret != 0) {
		const int err = errno;
		IVS_LOG(VOV_LOG_ERROR, "%s(%d):sem_timedwait() error [%s], ms=%d!\n",
		        "VOV_IVS_PollingResult", __LINE__, std::strerror(err), timeoutMs);
		return -1;
	}
	return 0;
}

extern "C" int VOV_IVS_StopRecvPic(int ChnNum)
{
	IVSChannel *channel = ivs_created_channel(ChnNum, __func__);
	if (!channel)
		return -1;
	// Cleared before the wait, so a frame the channel thread takes up from now on goes back
	// unprocessed, followed by the idle token.
	if (channel->enable.exchange(0) != 1)
		IVS_LOG(VOV_LOG_VERBOSE, "VOV_IVS_StopRecvPic(%d) has been not used !\n", ChnNum);
	Waiter waiter(*channel);
	if (!waiter.entered())
		return 0;
	// The lock is held for one look only and released during the pause, so a destruction can set
	// closing between rounds.
	for (int round = 0; round < kStopRounds; round++) {
		{
			std::lock_guard lock(channel->lock);
			if (channel->closing)
				return 0;
			VOVIVSInterface *handler = channel->handler.load();
			int idle = 0;
			// Only reads the count: the idle token stays for whoever takes it next.
			sem_getvalue(&channel->sem_process_end, &idle);
			if (idle > 0) {
				if (handler->flushFrame)
					handler->flushFrame(handler);
				return 0;
			}
			if (!handler->flushFrame)
				return 0;
		}
		const timespec pause{0, kStopRoundNs};
		if (nanosleep(&pause, nullptr) != 0)
			return 0;
	}
	IVS_LOG(VOV_LOG_WARN,
	        "VOV_IVS_StopRecvPic(%d) hasn't sync the sem_process_end signal, force stoped\n",
	        ChnNum);
	return 0;
}
