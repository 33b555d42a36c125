#include "tools/mediasim/road_streams.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "tools/mediasim/pipeline_road.h"
#include "vov_alloc.h"
#include "vov_sync.h"

namespace mediasim {

namespace {

// How long one wait for a picture lasts before the worker looks whether it should stop.
constexpr uint32_t kPollMs = 100;
// The client gives a fetch 2 s. A fetch with no picture by this time is answered empty, so the
// client hears "none" instead of timing out, and the next fetch is not queued behind it.
constexpr auto kLongestFetch = std::chrono::milliseconds(1500);

std::span<const unsigned char> bytes_of(const SyncEncStream &record)
{
	return {reinterpret_cast<const unsigned char *>(&record), sizeof record};
}

// The record of STREAM: up to five sections, the last of them running to the picture's end.
SyncEncStream record_of(const EncStream &stream)
{
	SyncEncStream record{};
	if (!stream.packCount || !stream.pack)
		return record;
	const EncPack &last = stream.pack[stream.packCount - 1];
	const uint64_t end = uint64_t{last.offset} + last.length;
	const uint32_t phys = VOV_Virt_to_Phys(stream.virAddr);
	if (!phys || end == 0 || end > UINT32_MAX)
		return record;
	record.phyAddr = phys;
	record.ringSize = static_cast<uint32_t>(end);
	record.packCount = std::min<uint32_t>(stream.packCount, SYNC_ENC_PACK_MAX);
	for (uint32_t i = 0; i < record.packCount; i++) {
		record.pack[i].offset = stream.pack[i].offset;
		record.pack[i].length = stream.pack[i].length;
	}
	SyncEncPack &fifth = record.pack[record.packCount - 1];
	fifth.length = static_cast<uint32_t>(end - fifth.offset);
	record.seq = stream.seq;
	return record;
}

} // namespace

int road_encoder(unsigned chn_type)
{
	if (chn_type == 1)
		return kMainEncoder;
	if (chn_type == 2)
		return kSubEncoder;
	if (chn_type == 3)
		return kJpegEncoder;
	return -1;
}

RoadStreams::RoadStreams()
{
	for (unsigned type : {1u, 2u, 3u})
		workers_[type] = std::make_unique<RequestWorker>("mediasim-stream");
}

void RoadStreams::fetch(Service &service, const Request &request)
{
	const int encoder = road_encoder(request.chn_type);
	if (encoder < 0) {
		service.reply(request, bytes_of(SyncEncStream{}));
		return;
	}
	workers_[request.chn_type]->post(
	        [this, &service, request, encoder](plat::StoppableThread &self) {
		        serve(self, service, request, encoder);
	        });
}

void RoadStreams::serve(plat::StoppableThread &self, Service &service, const Request &request,
                        int encoder)
{
	// A channel that is not there fails each wait at once: it is answered, not waited on.
	EncChnStat stat{};
	if (VOV_Encoder_Query(encoder, &stat) != 0 || !stat.registered) {
		service.reply(request, bytes_of(SyncEncStream{}));
		return;
	}
	EncStream stream{};
	const auto deadline = std::chrono::steady_clock::now() + kLongestFetch;
	bool got = false;
	while (!got && !self.stop_requested() && std::chrono::steady_clock::now() < deadline)
		got = VOV_Encoder_PollingStream(encoder, kPollMs) == 0 &&
		      VOV_Encoder_GetStream(encoder, &stream, 0) == 0;
	if (!got) {
		if (!self.stop_requested())
			service.reply(request, bytes_of(SyncEncStream{}));
		return;
	}
	const SyncEncStream record = record_of(stream);
	if (!record.ringSize) {
		// A picture the client cannot reach goes back at once.
		VOV_Encoder_ReleaseStream(encoder, &stream);
		service.reply(request, bytes_of(record));
		return;
	}
	{
		std::lock_guard lock(mutex_);
		held_[request.chn_type][stream.seq] = stream;
		handed_[request.chn_type]++;
	}
	if (!service.reply(request, bytes_of(record))) {
		std::lock_guard lock(mutex_);
		held_[request.chn_type].erase(stream.seq);
		VOV_Encoder_ReleaseStream(encoder, &stream);
	}
}

void RoadStreams::release(Service &, const Request &request)
{
	SyncEncStream record{};
	const int encoder = road_encoder(request.chn_type);
	std::lock_guard lock(mutex_);
	if (encoder < 0 || request.body.size() != sizeof record) {
		bogus_releases_++;
		return;
	}
	std::memcpy(&record, request.body.data(), sizeof record);
	auto &held = held_[request.chn_type];
	auto found = held.find(record.seq);
	if (found == held.end()) {
		bogus_releases_++;
		return;
	}
	VOV_Encoder_ReleaseStream(encoder, &found->second);
	held.erase(found);
}

void RoadStreams::stop()
{
	for (auto &worker : workers_)
		if (worker)
			worker->stop();
	std::lock_guard lock(mutex_);
	for (unsigned type = 0; type < kChannelTypes; type++) {
		for (auto &[seq, stream] : held_[type])
			VOV_Encoder_ReleaseStream(road_encoder(type), &stream);
		held_[type].clear();
	}
}

size_t RoadStreams::outstanding(unsigned chn_type) const
{
	std::lock_guard lock(mutex_);
	return held_.at(chn_type).size();
}

size_t RoadStreams::handed(unsigned chn_type) const
{
	std::lock_guard lock(mutex_);
	return handed_.at(chn_type);
}

size_t RoadStreams::bogus_releases() const
{
	std::lock_guard lock(mutex_);
	return bogus_releases_;
}

} // namespace mediasim
