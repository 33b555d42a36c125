// Paces a firmware upgrade by the relay's own receive queue and tells whether every frame reached
// the relay's socket. The kernel drops a datagram silently when the relay's buffer is full, so the
// sender keeps the queue below a safe share of the buffer, and compares the socket's drop count
// before and after. Frames the relay process itself discards, or the chip loses, are not seen.
#pragma once

#include <chrono>
#include <cstdint>

#include "app/wifi/relay_queue.h"

namespace qv {

// How long the relay's queue may stay full before the upgrade gives up.
inline constexpr std::chrono::milliseconds kRelayStallLimit{10000};
// Test seam: replaces kRelayStallLimit; zero restores it.
void hichannel_set_relay_stall_limit(std::chrono::milliseconds limit);

struct RelayVerdict {
	enum Kind {
		ok,
		not_listening, // no socket on the command port
		restarted,     // another socket than at the start
		stalled,       // AMOUNT: milliseconds the queue stayed full
		lost,          // AMOUNT: datagrams the kernel dropped at the relay's socket
	};
	Kind kind = ok;
	long amount = 0;
};

class RelayPacer {
public:
	// Reads the queue and the drop count before the first frame. Where the queue cannot be
	// read, or several sockets may get the frames, the pacer falls back to a fixed gap and says
	// once that the upgrade is not verified.
	RelayVerdict begin();
	// Returns once the relay has room; FRAMES is set to how many frames fit before the next
	// look.
	RelayVerdict wait_for_room(uint64_t &frames);
	// Waits for the queue to drain (or a short settle) and compares the drop count with the one
	// read at the start.
	RelayVerdict check_drops();

private:
	// The relay's queue, or the verdict when it has none; an unreadable queue falls back.
	RelayVerdict read(RelayQueue &queue);
	// As read, and the socket must be the one of the start.
	RelayVerdict look(RelayQueue &queue);
	// LINE: what keeps the queue from being watched, and that the upgrade is not verified.
	void fall_back(const char *line);
	uint64_t limit(const RelayQueue &queue) const;

	bool verified_ = true;
	uint64_t inode_ = 0;
	uint64_t drops_at_start_ = 0;
};

} // namespace qv
