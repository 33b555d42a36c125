/*
 * Each request is handled under one lock and moves its channel between two states: nothing owed,
 * or one frame out awaiting its fill. An empty body is answered with a record, any other body gets
 * no reply.
 */
#include "tools/mediasim/audio_sink.h"

#include <cstring>

#include "vov_sync.h"

namespace mediasim {

void AudioSink::handle(Service &service, const Request &request)
{
	std::lock_guard lock(mutex_);
	Channel &channel = channels_[request.chn_type];
	auto memory = service.memory(request.chn_type);
	// A frame handed out of the old memory can no longer be filled, so it is dropped without
	// counting a violation.
	if (memory != channel.memory) {
		channel.memory = std::move(memory);
		channel.awaiting_fill = false;
	}
	if (request.body.empty()) {
		// A frame handed out before and never filled is abandoned.
		violations_ += channel.awaiting_fill;
		VOVAudioPcmFrame empty{};
		if (channel.memory &&
		    channel.memory->bytes().size() >= static_cast<size_t>(capacity_))
			empty = channel.memory->audio_record(0, capacity_);
		channel.awaiting_fill = empty.len != 0;
		service.reply(request, std::span(reinterpret_cast<const unsigned char *>(&empty),
		                                 sizeof empty));
		return;
	}
	VOVAudioPcmFrame filled{};
	if (!channel.awaiting_fill || request.body.size() != sizeof filled) {
		violations_++;
		return;
	}
	channel.awaiting_fill = false;
	std::memcpy(&filled, request.body.data(), sizeof filled);
	if (filled.len < 0 || filled.len > capacity_) {
		violations_++;
		return;
	}
	// awaiting_fill implies memory of at least capacity_ bytes, and the frame was handed out at
	// offset 0, so this range stays inside it.
	auto bytes = channel.memory->bytes();
	channel.frames.emplace_back(bytes.begin(), bytes.begin() + filled.len);
}

std::vector<std::vector<unsigned char>> AudioSink::frames(unsigned chn_type) const
{
	std::lock_guard lock(mutex_);
	return channels_.at(chn_type).frames;
}

size_t AudioSink::violations() const
{
	std::lock_guard lock(mutex_);
	return violations_;
}

} // namespace mediasim
