/*
 * Cuts files into units and plays them round and round through a ring buffer, one record per
 * fetch. A fetch joins its channel's queue, and drain_locked answers from the front while a record
 * is due and fits; a release gives bytes back and drains again. With pacing on, a background
 * thread drains for fetches that came early. One mutex guards the shared state, and functions
 * ending in _locked expect the caller to hold it.
 */
#include "tools/mediasim/stream_source.h"

#include <algorithm>
#include <cstring>

#include "vov_sync.h"

namespace mediasim {

namespace {

// Marks the service's own words of a stream record, beside its sequence number.
constexpr uint32_t kStreamMark = 0x5354524d;

size_t start_code_at(const std::vector<unsigned char> &bytes, size_t at)
{
	if (at + 3 <= bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1)
		return 3;
	if (at + 4 <= bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 0 &&
	    bytes[at + 3] == 1)
		return 4;
	return 0;
}

// Units in one record: the count asked (1 to 5), or every unit when there are fewer.
uint32_t record_units(uint32_t units_per_record, size_t units)
{
	return std::min<uint32_t>(std::clamp<uint32_t>(units_per_record, 1, SYNC_ENC_PACK_MAX),
	                          static_cast<uint32_t>(std::min<size_t>(units, UINT32_MAX)));
}

// The bytes of the COUNT units from FIRST on, wrapping at the last.
uint64_t record_bytes(const std::vector<Unit> &units, size_t first, uint32_t count)
{
	uint64_t total = 0;
	for (uint32_t i = 0; i < count; i++)
		total += units[(first + i) % units.size()].size();
	return total;
}

} // namespace

std::vector<Unit> split_units(const std::vector<unsigned char> &file)
{
	if (file.empty())
		return {};
	if (start_code_at(file, 0) == 0)
		return {file};
	std::vector<Unit> units;
	size_t begin = 0;
	// Starts behind the first code, or an empty unit would come out first. For 00 00 01 65 00 00
	// 00 01 41 the search starts at 3, finds a code at 4, stores bytes 0 to 3 and goes on at 8;
	// the last unit is bytes 4 to 8.
	for (size_t at = start_code_at(file, 0); at < file.size(); at++) {
		if (start_code_at(file, at) == 0)
			continue;
		units.emplace_back(file.begin() + static_cast<long>(begin),
		                   file.begin() + static_cast<long>(at));
		begin = at;
		// Skips the code just found; otherwise the last three bytes of a four-byte code would
		// count as another start.
		at += start_code_at(file, at) - 1;
	}
	units.emplace_back(file.begin() + static_cast<long>(begin), file.end());
	return units;
}

uint64_t largest_record_bytes(const std::vector<Unit> &units, uint32_t units_per_record)
{
	const uint32_t count = record_units(units_per_record, units.size());
	uint64_t largest = 0;
	for (size_t first = 0; first < units.size(); first++)
		largest = std::max(largest, record_bytes(units, first, count));
	return largest;
}

StreamSource::StreamSource(Options options) : options_(options)
{
	options_.units_per_record =
	        std::clamp<uint32_t>(options_.units_per_record, 1, SYNC_ENC_PACK_MAX);
}

void StreamSource::set_units(unsigned chn_type, std::vector<Unit> units)
{
	std::lock_guard lock(mutex_);
	units_.at(chn_type) = std::move(units);
}

StreamSource::Channel &StreamSource::channel_locked(Service &service, unsigned chn_type)
{
	Channel &channel = channels_[chn_type];
	auto memory = service.memory(chn_type);
	// Ring position, held records, waiting fetches and sequence numbers belong to one memory, so a
	// different memory drops them together.
	if (memory != channel.memory) {
		channel = Channel{};
		channel.memory = std::move(memory);
	}
	return channel;
}

uint32_t StreamSource::free_bytes(const Channel &channel) const
{
	if (channel.held.empty())
		return options_.ring_size;
	// Space is reclaimed in ring order: up to the oldest bytes still held.
	uint32_t oldest = channel.held.begin()->second.start;
	// With a ring of 4096, the oldest start at 1000 and the cursor at 3000, 2096 bytes are free.
	// Equal positions mean a full ring, because the case of nothing held has returned above.
	return (oldest + options_.ring_size - channel.cursor) % options_.ring_size;
}

// True means the request was answered, if only with a zeroed record, and may leave the queue;
// false means it has to wait for room and the channel is unchanged.
bool StreamSource::serve_locked(Service &service, unsigned chn_type, Channel &channel,
                                const Request &request)
{
	const auto &units = units_[chn_type];
	SyncEncStream stream{};
	if (!channel.memory || units.empty() ||
	    channel.memory->bytes().size() < options_.ring_size ||
	    service.faults().withholds_next(request.code, request.chn_type)) {
		service.reply(request, std::span(reinterpret_cast<const unsigned char *>(&stream),
		                                 sizeof stream));
		return true;
	}
	const uint32_t count = record_units(options_.units_per_record, units.size());
	const uint64_t total = record_bytes(units, channel.next_unit, count);
	if (total > free_bytes(channel) || total > options_.ring_size)
		return false;

	stream = channel.memory->stream_record(options_.ring_size);
	auto ring = channel.memory->bytes().first(options_.ring_size);
	uint32_t start = channel.cursor;
	for (uint32_t i = 0; i < count; i++) {
		const Unit &unit = units[channel.next_unit];
		channel.next_unit = (channel.next_unit + 1) % units.size();
		// A unit may run over the ring's end: in a ring of 4096, 10 bytes at 4090 get offset 4090
		// and length 10, with the last 4 at 0 to 3. The reader has to wrap the same way.
		stream.pack[i].offset = channel.cursor;
		stream.pack[i].length = static_cast<uint32_t>(unit.size());
		for (unsigned char byte : unit) {
			ring[channel.cursor] = byte;
			channel.cursor = (channel.cursor + 1) % options_.ring_size;
		}
	}
	stream.packCount = count;
	// Counting from now keeps idle time from building up into a burst: at 40 ms a record, one due
	// at 100 but served at 130 makes the next due at 170, not 140.
	if (options_.record_interval.count() > 0)
		channel.next_due = std::max(channel.next_due, std::chrono::steady_clock::now()) +
		                   options_.record_interval;
	stream.seq = channel.next_seq++;
	stream.serviceWords0[0] = stream.seq;
	stream.serviceWords0[1] = kStreamMark;
	channel.held[stream.seq] = Held{start, static_cast<uint32_t>(total)};
	service.reply(request,
	              std::span(reinterpret_cast<const unsigned char *>(&stream), sizeof stream));
	return true;
}

void StreamSource::drain_locked(Service &service, unsigned chn_type, Channel &channel)
{
	// A fetch leaves the queue after its answer, and one that does not fit holds back those behind
	// it, so answers keep the order of the fetches.
	while (!channel.waiting.empty() && channel.next_due <= std::chrono::steady_clock::now() &&
	       serve_locked(service, chn_type, channel, channel.waiting.front()))
		channel.waiting.pop_front();
}

void StreamSource::fetch(Service &service, const Request &request)
{
	std::lock_guard lock(mutex_);
	Channel &channel = channel_locked(service, request.chn_type);
	channel.waiting.push_back(request);
	drain_locked(service, request.chn_type, channel);
	// Without pacing a fetch left here lacks room, and the next release drains it, so no thread is
	// needed.
	if (channel.waiting.empty() || options_.record_interval.count() == 0)
		return;
	service_ = &service;
	waiting_added_ = true;
	waiting_changed_.notify_all();
	if (!pacer_.started())
		pacer_.start("mediasim-pace", [this](plat::StoppableThread &self) { pace(self); });
}

void StreamSource::pace(plat::StoppableThread &self)
{
	std::unique_lock lock(mutex_);
	while (!self.stop_requested()) {
		auto wake = std::chrono::steady_clock::time_point::max();
		for (unsigned type = 0; type < kChannelTypes && service_; type++) {
			Channel &channel = channel_locked(*service_, type);
			drain_locked(*service_, type, channel);
			if (!channel.waiting.empty())
				wake = std::min(wake, channel.next_due);
		}
		// Cleared under the mutex, which the wait gives up as it begins, so a fetch added from
		// then on sets the flag and is noticed.
		waiting_added_ = false;
		waiting_changed_.wait_until(lock, self.stop_token(), wake,
		                            [this] { return waiting_added_; });
	}
}

void StreamSource::stop_pacing()
{
	// Comes before taking the mutex, which the thread needs to get out of its wait.
	pacer_.stop();
	std::lock_guard lock(mutex_);
	service_ = nullptr;
}

void StreamSource::release(Service &service, const Request &request)
{
	std::lock_guard lock(mutex_);
	Channel &channel = channel_locked(service, request.chn_type);
	SyncEncStream stream{};
	bool known = false;
	if (request.body.size() == sizeof stream) {
		std::memcpy(&stream, request.body.data(), sizeof stream);
		// A second release of the same record finds no entry to erase and counts as bogus.
		known = stream.serviceWords0[1] == kStreamMark &&
		        channel.held.erase(stream.serviceWords0[0]) == 1;
	}
	if (!known) {
		bogus_releases_++;
		return;
	}
	drain_locked(service, request.chn_type, channel);
}

size_t StreamSource::outstanding(unsigned chn_type) const
{
	std::lock_guard lock(mutex_);
	return channels_.at(chn_type).held.size();
}

size_t StreamSource::bogus_releases() const
{
	std::lock_guard lock(mutex_);
	return bogus_releases_;
}

} // namespace mediasim
