// Encoded streams served through a ring in the channel's memory: the units of a file (the NAL
// units of an Annex-B stream, or a whole JPEG picture) are written one after the other, wrapping
// at the ring's end, up to five to a record. Bytes still held by a record are never overwritten:
// a fetch that does not fit waits for releases, without holding up the service. Paced, a channel
// hands out a record no sooner than one interval after the one before, as an encoder delivers at
// its frame rate: a fetch that comes early waits for its time in a pacing thread.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/stoppable_thread.h"
#include "tools/mediasim/channel_memory.h"
#include "tools/mediasim/protocol.h"
#include "tools/mediasim/service.h"

namespace mediasim {

using Unit = std::vector<unsigned char>;

// The NAL units of an Annex-B stream, each with its start code; anything else is one unit.
std::vector<Unit> split_units(const std::vector<unsigned char> &file);

// The most bytes one record of UNITS takes, UNITS_PER_RECORD (1 to 5) units to a record, over
// every unit a record may start at: a ring must hold this much for every record to be served.
uint64_t largest_record_bytes(const std::vector<Unit> &units, uint32_t units_per_record);

class StreamSource {
public:
	struct Options {
		// A record larger than the ring is never handed out: its fetch waits for room that
		// cannot come. The program sizes the ring to its files.
		uint32_t ring_size = 4096;
		// Units per record, 1 to 5.
		uint32_t units_per_record = 3;
		// Time between the records of a channel; 0 hands them out as fast as asked.
		std::chrono::microseconds record_interval{0};
	};

	explicit StreamSource(Options options);

	// Serves UNITS on CHN_TYPE, from the first, over and over.
	void set_units(unsigned chn_type, std::vector<Unit> units);

	void fetch(Service &service, const Request &request);
	void release(Service &service, const Request &request);
	// Ends the pacing; fetches still waiting for their time get no answer.
	void stop_pacing();

	size_t outstanding(unsigned chn_type) const;
	size_t bogus_releases() const;

private:
	struct Held {
		uint32_t start;
		uint32_t length;
	};
	struct Channel {
		std::shared_ptr<ChannelMemory> memory;
		uint32_t cursor = 0;
		size_t next_unit = 0;
		uint32_t next_seq = 1;
		// Bytes of records not yet released, by sequence number (oldest first).
		std::map<uint32_t, Held> held;
		std::deque<Request> waiting;
		std::chrono::steady_clock::time_point next_due{};
	};

	Channel &channel_locked(Service &service, unsigned chn_type);
	bool serve_locked(Service &service, unsigned chn_type, Channel &channel,
	                  const Request &request);
	uint32_t free_bytes(const Channel &channel) const;
	// Answers the waiting fetches of the channel whose time has come, while the ring has room.
	void drain_locked(Service &service, unsigned chn_type, Channel &channel);
	void pace(plat::StoppableThread &self);

	Options options_;
	mutable std::mutex mutex_;
	std::array<std::vector<Unit>, kChannelTypes> units_;
	std::array<Channel, kChannelTypes> channels_;
	size_t bogus_releases_ = 0;
	// The service the waiting fetches came from; set while pacing may answer them.
	Service *service_ = nullptr;
	std::condition_variable_any waiting_changed_;
	bool waiting_added_ = false;
	plat::StoppableThread pacer_;
};

} // namespace mediasim
