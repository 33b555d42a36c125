// Replies the service still owes the client for requests whose caller stopped waiting. The
// protocol has no request ids: the service answers each type word in order, so a late reply would
// be taken by the next request of its word as its own. Counted here, it is dropped instead.
#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace sync_client {

class OwedReplies {
public:
	OwedReplies() { owed_.reserve(8); }

	// The replies are owed on QUEUE from now on: those owed on another (a service since
	// replaced) never come.
	void use_queue(int queue);
	// COUNT more replies of WORD will arrive that nobody waits for.
	void owe(uint32_t word, int count);
	// Takes the replies owed for WORD off the books; the caller drops them.
	int take(uint32_t word);
	// A channel of type CHNTYPE was created anew: the service answered everything it took
	// before the creation, so what was owed on that type came (and is dropped now) or never
	// comes.
	void forget_channel(int chnType);

private:
	std::mutex mutex_;
	int queue_ = -1;
	std::vector<std::pair<uint32_t, int>> owed_;
};

// Drops up to COUNT messages of WORD already waiting on QUEUE; returns how many of them have not
// arrived yet.
int drop_arrived(int queue, uint32_t word, int count);

} // namespace sync_client
