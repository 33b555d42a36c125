// Records handed out of fixed slots of a channel's memory (frames, audio-input frames): each
// fetch takes a free slot, each release gives back the slot of the record it names. A fetch with
// no free slot waits, without holding up the service, until a release frees one.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "tools/mediasim/channel_memory.h"
#include "tools/mediasim/protocol.h"
#include "tools/mediasim/service.h"

namespace mediasim {

class SlotSource {
public:
	struct Shape {
		size_t slots;
		size_t slot_bytes;
		size_t record_size;
		// Writes the content of slot SLOT, once per slot of a channel's memory.
		std::function<void(const ChannelMemory &, uint32_t slot_offset, uint32_t slot)>
		        fill;
		// Writes the content of record SEQ into a free slot; null when a slot's content
		// is written once by fill. The source calls it once a fetch's answer is out, for
		// the record the next fetch hands out, so a whole frame is copied while the client
		// is busy with the one it just got, not while it waits for the next.
		std::function<void(const ChannelMemory &, uint32_t slot_offset, uint64_t seq)>
		        prepare;
		// Stamps slot SLOT for record SEQ and returns the record: per fetch, only a few
		// bytes are written, so the service costs little beside the client it serves.
		std::function<std::vector<unsigned char>(
		        const ChannelMemory &, uint32_t slot_offset, uint32_t slot, uint64_t seq)>
		        produce;
		// The sequence number a released record carries, in fields no translation changes.
		std::function<std::optional<uint64_t>(std::span<const unsigned char>)> seq_of;
	};

	explicit SlotSource(Shape shape);

	void fetch(Service &service, const Request &request);
	void release(Service &service, const Request &request);

	size_t outstanding(unsigned chn_type) const;
	size_t bogus_releases() const;

private:
	struct Channel {
		std::shared_ptr<ChannelMemory> memory;
		std::vector<std::optional<uint64_t>> slots;
		std::deque<Request> waiting;
		uint64_t next_seq = 1;
		// The free slot that holds record next_seq's content, written ahead of its fetch.
		std::optional<uint32_t> prepared;
	};

	// True when the channel's memory holds every slot.
	bool fits(const Channel &channel) const;
	uint32_t offset_of(uint32_t slot) const;
	// The state of the channel as it is now; a channel created anew starts afresh.
	Channel &channel_locked(Service &service, unsigned chn_type);
	// Answers REQUEST from a free slot; false when every slot is out.
	bool serve_locked(Service &service, Channel &channel, const Request &request);
	// Writes the next record's content into a free slot, unless it is there already.
	void prepare_next_locked(Channel &channel);

	Shape shape_;
	mutable std::mutex mutex_;
	std::array<Channel, kChannelTypes> channels_;
	size_t bogus_releases_ = 0;
};

} // namespace mediasim
