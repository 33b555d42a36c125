// Audio output's two-step exchange: a request without body gets an empty frame of the channel's
// memory, the filled frame comes back as a second request of the same type word. What arrives is
// kept for tests, frame by frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "tools/mediasim/channel_memory.h"
#include "tools/mediasim/protocol.h"
#include "tools/mediasim/service.h"

namespace mediasim {

class AudioSink {
public:
	explicit AudioSink(int32_t capacity) : capacity_(capacity) {}

	void handle(Service &service, const Request &request);

	// The PCM bytes of every filled frame received on CHN_TYPE (an empty one for a frame sent
	// back unused).
	std::vector<std::vector<unsigned char>> frames(unsigned chn_type) const;
	// Requests that did not fit the exchange (a filled frame never asked for, a bad length).
	size_t violations() const;

private:
	struct Channel {
		std::shared_ptr<ChannelMemory> memory;
		bool awaiting_fill = false;
		std::vector<std::vector<unsigned char>> frames;
	};

	int32_t capacity_;
	mutable std::mutex mutex_;
	std::array<Channel, kChannelTypes> channels_;
	size_t violations_ = 0;
};

} // namespace mediasim
