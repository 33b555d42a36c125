// The record each channel type's last fetch took. Replies are matched to requests by type word
// alone, so a service that answers one fetch twice would hand its second copy to the next fetch as
// that fetch's own answer: the same frame or stream twice, and one release too many. A record
// handed out is never handed out again while its channel lives (its sequence number and place
// differ), so a copy is told apart from a new record by its bytes.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>
#include <span>

#include "vov_sync.h"

namespace sync_client {

class TakenRecords {
public:
	// True when RECORD, a handed-out record that a fetch of CODE on CHNTYPE received, is the
	// one the last such fetch took; otherwise it is taken and remembered as the last.
	bool seen_again(int chnType, uint32_t code, std::span<const unsigned char> record);
	// A channel created anew hands its records out from the start again.
	void forget_channel(int chnType);

private:
	struct Last {
		uint32_t code = 0;
		size_t size = 0;
		std::array<unsigned char, VOV_SYNC_MSG_MAX_BODY> bytes{};
	};
	std::mutex mutex_;
	std::array<Last, VOV_SYNC_CHN_COUNT> last_{};
};

// The process's table: a fetch may still run while the program exits.
TakenRecords &taken_records();

} // namespace sync_client
