#include "app/client_channels.h"

#include <array>
#include <atomic>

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

std::array<std::atomic<bool>, VOV_SYNC_CHN_COUNT> &created_table()
{
	static plat::NeverDestroyed<std::array<std::atomic<bool>, VOV_SYNC_CHN_COUNT>> table;
	return *table;
}

} // namespace

void client_channel_set_created(int index, bool created)
{
	if (tracked(index))
		created_table()[static_cast<size_t>(index)].store(created);
}

bool client_channel_created(int index)
{
	return tracked(index) && created_table()[static_cast<size_t>(index)].load();
}

int client_channel_route(int index)
{
	if (tracked(index) && !client_channel_created(index))
		return kSystemChannel;
	return index;
}

void client_channel_stop(int index)
{
	client_thread(index).stop();
	if (!client_channel_created(index))
		return;
	client_channel_set_created(index, false);
	VOV_Sync_Client_ChannelDestroy(index);
}

} // namespace qv
