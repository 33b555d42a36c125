/*
 * Keeps a count of unclaimed replies for each message word and takes late ones off the System V
 * queue. The counts belong to one queue at a time, and the mutex guards both. A caller takes a
 * word's count, passes it to drop_arrived, and can owe the remainder again.
 */
#include "src/sync/sync_owed_replies.h"

#include <algorithm>
#include <sys/ipc.h>
#include <sys/msg.h>

#include "vov_sync.h"

namespace sync_client {

void OwedReplies::use_queue(int queue)
{
	std::lock_guard lock(mutex_);
	if (queue != queue_)
		owed_.clear();
	queue_ = queue;
}

void OwedReplies::owe(uint32_t word, int count)
{
	if (count <= 0)
		return;
	std::lock_guard lock(mutex_);
	auto it = std::find_if(owed_.begin(), owed_.end(),
	                       [word](const auto &entry) { return entry.first == word; });
	if (it == owed_.end())
		owed_.emplace_back(word, count);
	else
		it->second += count;
}

int OwedReplies::take(uint32_t word)
{
	std::lock_guard lock(mutex_);
	auto it = std::find_if(owed_.begin(), owed_.end(),
	                       [word](const auto &entry) { return entry.first == word; });
	if (it == owed_.end())
		return 0;
	int count = it->second;
	owed_.erase(it);
	return count;
}

void OwedReplies::forget_channel(int chnType)
{
	std::lock_guard lock(mutex_);
	std::erase_if(owed_, [this, chnType](const auto &entry) {
		const auto [word, count] = entry;
		// The shift binds tighter than the mask, so the channel bits come down first and are then
		// cut out.
		if (static_cast<int>(word >> VOV_SYNC_MSG_CHN_SHIFT & VOV_SYNC_MSG_CHN_MASK) !=
		    chnType)
			return false;
		drop_arrived(queue_, word, count);
		return true;
	});
}

int drop_arrived(int queue, uint32_t word, int count)
{
	struct {
		long mtype;
		char mtext[VOV_SYNC_MSG_MAX_BODY];
	} late;
	// Whatever its size: a late reply is never read, only taken off the queue.
	while (count > 0 && msgrcv(queue, &late, sizeof late.mtext, static_cast<long>(word),
	                           IPC_NOWAIT | MSG_NOERROR) >= 0)
		count--;
	// An empty queue ends the loop without waiting: COUNT 3 with two messages queued returns 1.
	return count;
}

} // namespace sync_client
