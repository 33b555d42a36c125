#include "app/wifi/relay_pacer.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace qv {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The kernel charges a datagram its whole buffer, not its bytes: a 211-byte frame takes about
// 1,280 bytes of the relay's receive buffer, so room is counted in that charge.
constexpr uint64_t kFrameCharge = 1280;
// The queue read lags the relay's reads by up to a quarter of the buffer (the kernel gives freed
// memory back in batches), which only makes the queue look fuller than it is; half the buffer
// leaves the other half for that lag and for other senders.
constexpr uint64_t kSafeShareDivisor = 2;
// The /proc tables give no buffer size; this much charge fits in any buffer the relay may run
// with (the kernel's default is 208 KiB).
constexpr uint64_t kProcQueueLimit = 64 * 1024;
// How long the sender waits before it looks at a full queue again.
constexpr auto kRoomPollStep = std::chrono::microseconds(250);
// Without a queue to read, frames go out this far apart: a relay that reads continuously with
// the kernel's default buffer (about 160 frames) may then be kept off the CPU for about 150 ms.
constexpr auto kFixedFrameGap = milliseconds(1);
// The kernel may still be delivering the last frames when the sender is done with them; once the
// queue is empty, or after this long, the drop count is final.
constexpr auto kDrainSettle = milliseconds(500);

std::atomic<milliseconds::rep> stall_limit_ms{kRelayStallLimit.count()};

} // namespace

void hichannel_set_relay_stall_limit(milliseconds limit)
{
	stall_limit_ms.store(limit.count() > 0 ? limit.count() : kRelayStallLimit.count());
}

void RelayPacer::fall_back(const char *line)
{
	if (!verified_)
		return;
	verified_ = false;
	puts(line);
}

RelayVerdict RelayPacer::read(RelayQueue &queue)
{
	const RelayQueueResult result = read_relay_queue();
	switch (result.read) {
	case RelayQueueRead::unreadable:
		fall_back("upg relay queue unreadable, upgrade not verified");
		return {};
	case RelayQueueRead::ambiguous:
		// Pacing by one of several sockets could let the kernel drop frames at another.
		fall_back("upg relay socket not unique, upgrade not verified");
		return {};
	case RelayQueueRead::absent:
		return {RelayVerdict::not_listening};
	case RelayQueueRead::found:
		break;
	}
	queue = result.queue;
	return {};
}

RelayVerdict RelayPacer::look(RelayQueue &queue)
{
	const RelayVerdict verdict = read(queue);
	if (verdict.kind == RelayVerdict::ok && verified_ && queue.inode != inode_)
		return {RelayVerdict::restarted};
	return verdict;
}

RelayVerdict RelayPacer::begin()
{
	RelayQueue queue;
	const RelayVerdict verdict = read(queue);
	inode_ = queue.inode;
	drops_at_start_ = queue.drops;
	return verdict;
}

uint64_t RelayPacer::limit(const RelayQueue &queue) const
{
	return queue.buffer ? *queue.buffer / kSafeShareDivisor : kProcQueueLimit;
}

RelayVerdict RelayPacer::wait_for_room(uint64_t &frames)
{
	std::optional<Clock::time_point> full_since;
	for (;;) {
		RelayQueue queue;
		if (verified_) {
			const RelayVerdict verdict = look(queue);
			if (verdict.kind != RelayVerdict::ok)
				return verdict;
		}
		if (!verified_) {
			std::this_thread::sleep_for(kFixedFrameGap);
			frames = 1;
			return {};
		}
		const uint64_t room = queue.queued < limit(queue) ? limit(queue) - queue.queued : 0;
		if (room >= kFrameCharge) {
			frames = room / kFrameCharge;
			return {};
		}
		const auto now = Clock::now();
		if (!full_since)
			full_since = now;
		const auto full_for = std::chrono::duration_cast<milliseconds>(now - *full_since);
		if (full_for.count() > stall_limit_ms.load())
			return {RelayVerdict::stalled, static_cast<long>(full_for.count())};
		std::this_thread::sleep_for(kRoomPollStep);
	}
}

RelayVerdict RelayPacer::check_drops()
{
	if (!verified_)
		return {};
	const auto settled = Clock::now() + kDrainSettle;
	for (;;) {
		RelayQueue queue;
		const RelayVerdict verdict = look(queue);
		if (verdict.kind != RelayVerdict::ok || !verified_)
			return verdict;
		if (queue.queued == 0 || Clock::now() >= settled) {
			if (queue.drops == drops_at_start_)
				return {};
			return {RelayVerdict::lost,
			        static_cast<long>(queue.drops - drops_at_start_)};
		}
		std::this_thread::sleep_for(kRoomPollStep);
	}
}

} // namespace qv
