#include "app/client_channels.h"

#include <array>
#include <atomic>

#include "app/callback_scope.h"
#include "app/client_thread.h"
#include "platform/process_long.h"
#include "vov_sync.h"

namespace qv {

namespace {

constexpr int kSystemChannel = 0;
// The channels whose creation the client library tracks: streams 1 and 2, audio input 6.
constexpr std::array<int, 3> kTracked = {1, 2, 6};

bool tracked(int index)
{
	for (int tracked_index : kTracked)
		if (index == tracked_index)
			return true;
	return false;
}

struct ChannelSlot {
	std::atomic<bool> created{false};
	// The stops under way; guarded by the channel's start lock.
	int stoppers = 0;
	// A stop was asked that no join has finished (a callback asked the thread to end): the
	// thread destroys its channel as it ends, the next start or stop from outside joins it. Set
	// before the thread is asked, so whoever sees the thread asked to end sees this too.
	std::atomic<bool> stop_unfinished{false};
};

ChannelSlot &slot(int index)
{
	static plat::NeverDestroyed<std::array<ChannelSlot, VOV_SYNC_CHN_COUNT>> table;
	return (*table)[static_cast<size_t>(index)];
}

} // namespace

void client_channel_set_created(int index, bool created)
{
	if (tracked(index))
		slot(index).created.store(created);
}

bool client_channel_created(int index)
{
	return tracked(index) && slot(index).created.load();
}

int client_channel_route(int index)
{
	if (tracked(index) && !client_channel_created(index))
		return kSystemChannel;
	return index;
}

bool client_channel_stopping(int index)
{
	return slot(index).stoppers > 0 || slot(index).stop_unfinished.load();
}

void client_channel_stop(int index, std::mutex &start_lock)
{
	{
		std::lock_guard lock(start_lock);
		slot(index).stoppers++;
		slot(index).stop_unfinished = true;
	}
	// A fetch waiting on a stopped service would hold the join up for good: the cancel marks
	// the channel's exchanges, so such a fetch is woken and fails, and its reply is dropped
	// when it comes. One that the service answers ends with its record, which the thread
	// releases. Asked first, the thread fetches no more. The index is the channel's type.
	client_thread(index).request_stop();
	VOV_Sync_Client_ChannelCancelRecv(index);
	const bool joined = stop_unless_in_callback(client_thread(index));
	VOV_Sync_Client_ChannelResumeRecv(index);
	std::lock_guard lock(start_lock);
	slot(index).stoppers--;
	if (!joined)
		return;
	slot(index).stop_unfinished = false;
	client_channel_destroy(index);
}

void client_channel_finish_own_stop(int index, std::mutex &start_lock)
{
	if (!in_callback() && slot(index).stop_unfinished.exchange(false))
		client_channel_stop(index, start_lock);
}

void client_channel_thread_ends(int index, std::mutex &start_lock)
{
	// Only set under START_LOCK, and a start holding it while it replaces this thread has seen
	// it clear: so the thread never waits here for a start that waits for the thread.
	if (!slot(index).stop_unfinished.load())
		return;
	std::lock_guard lock(start_lock);
	client_channel_destroy(index);
}

void client_channel_destroy(int index)
{
	if (tracked(index) && slot(index).created.exchange(false))
		VOV_Sync_Client_ChannelDestroy(index);
}

} // namespace qv
