/*
 * Hands out memory slots as numbered records and queues the fetches that find none free. fetch()
 * and release() lock, refresh the channel through channel_locked() and answer through
 * serve_locked(). A release frees the slot holding its sequence number, then serves waiting
 * fetches in arrival order; prepare_next_locked() fills a slot ahead.
 */
#include "tools/mediasim/slot_source.h"

#include <algorithm>

namespace mediasim {

SlotSource::SlotSource(Shape shape) : shape_(std::move(shape)) {}

bool SlotSource::fits(const Channel &channel) const
{
	// Widened to 64 bits so the product cannot wrap where size_t has 32.
	return channel.memory &&
	       channel.memory->bytes().size() >= uint64_t{shape_.slots} * shape_.slot_bytes;
}

uint32_t SlotSource::offset_of(uint32_t slot) const
{
	return static_cast<uint32_t>(slot * shape_.slot_bytes);
}

SlotSource::Channel &SlotSource::channel_locked(Service &service, unsigned chn_type)
{
	Channel &channel = channels_[chn_type];
	auto memory = service.memory(chn_type);
	// The pointer held here keeps the old object's address from being reused, so a difference does
	// mean other memory. Waiting fetches are dropped and numbering restarts at 1.
	if (memory != channel.memory) {
		channel = Channel{};
		channel.memory = std::move(memory);
		channel.slots.resize(shape_.slots);
		if (fits(channel))
			for (uint32_t slot = 0; slot < shape_.slots; slot++)
				shape_.fill(*channel.memory, offset_of(slot), slot);
	}
	return channel;
}

bool SlotSource::serve_locked(Service &service, Channel &channel, const Request &request)
{
	// Uses up neither a slot nor a sequence number.
	if (!fits(channel) || service.faults().withholds_next(request.code, request.chn_type)) {
		// Nothing to hand out: an invalid, empty record.
		service.reply(request, std::vector<unsigned char>(shape_.record_size));
		return true;
	}
	// The prepared slot must go first: it already holds next_seq's content.
	auto free_slot = channel.prepared ? channel.slots.begin() + *channel.prepared
	                                  : std::find(channel.slots.begin(), channel.slots.end(),
	                                              std::nullopt);
	if (free_slot == channel.slots.end())
		return false;
	uint64_t seq = channel.next_seq++;
	*free_slot = seq;
	auto slot = static_cast<uint32_t>(free_slot - channel.slots.begin());
	// Nothing was written ahead, as on a channel's first fetch, so the content is written now.
	if (shape_.prepare && !channel.prepared)
		shape_.prepare(*channel.memory, offset_of(slot), seq);
	channel.prepared.reset();
	auto record = shape_.produce(*channel.memory, offset_of(slot), slot, seq);
	service.reply(request, record);
	return true;
}

void SlotSource::prepare_next_locked(Channel &channel)
{
	if (!shape_.prepare || channel.prepared || !fits(channel))
		return;
	auto free_slot = std::find(channel.slots.begin(), channel.slots.end(), std::nullopt);
	if (free_slot == channel.slots.end())
		return;
	auto slot = static_cast<uint32_t>(free_slot - channel.slots.begin());
	shape_.prepare(*channel.memory, offset_of(slot), channel.next_seq);
	channel.prepared = slot;
}

void SlotSource::fetch(Service &service, const Request &request)
{
	std::lock_guard lock(mutex_);
	Channel &channel = channel_locked(service, request.chn_type);
	// A fetch queues behind earlier ones even if a slot is free.
	if (!channel.waiting.empty() || !serve_locked(service, channel, request))
		channel.waiting.push_back(request);
	prepare_next_locked(channel);
}

void SlotSource::release(Service &service, const Request &request)
{
	std::lock_guard lock(mutex_);
	Channel &channel = channel_locked(service, request.chn_type);
	auto seq = request.body.size() == shape_.record_size ? shape_.seq_of(request.body)
	                                                     : std::nullopt;
	// Without the test, an empty seq would equal a free slot's nullopt and match it.
	auto slot = seq ? std::find(channel.slots.begin(), channel.slots.end(), seq)
	                : channel.slots.end();
	if (slot == channel.slots.end()) {
		bogus_releases_++;
		return;
	}
	*slot = std::nullopt;
	bool served = false;
	// One freed slot can answer several fetches, since withheld ones take no slot.
	while (!channel.waiting.empty() &&
	       serve_locked(service, channel, channel.waiting.front())) {
		channel.waiting.pop_front();
		served = true;
	}
	if (served)
		prepare_next_locked(channel);
}

size_t SlotSource::outstanding(unsigned chn_type) const
{
	std::lock_guard lock(mutex_);
	const auto &slots = channels_.at(chn_type).slots;
	return static_cast<size_t>(std::count_if(
	        slots.begin(), slots.end(), [](const auto &slot) { return slot.has_value(); }));
}

size_t SlotSource::bogus_releases() const
{
	std::lock_guard lock(mutex_);
	return bogus_releases_;
}

} // namespace mediasim
