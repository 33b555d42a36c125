/*
 * Lends frames of the frame source to the client and takes them back by physical address. A fetch
 * waits on the worker until the channel receives and a frame arrives, then notes the frame in
 * held_ and replies; a release looks it up there and returns it. Handlers and worker share this
 * state under mutex_, which is not held while waiting for a frame.
 */
#include "tools/mediasim/road_frames.h"

#include <cstring>

#include "tools/mediasim/pipeline_road.h"
#include "vov_framesource.h"

namespace mediasim {

namespace {

std::span<const unsigned char> bytes_of(const FrameInfo &record)
{
	return {reinterpret_cast<const unsigned char *>(&record), sizeof record};
}

} // namespace

void RoadFrames::start(Service &, const Request &request)
{
	if (request.chn_type != kFrameType)
		return;
	FrameSourceChnAttr attr{};
	std::lock_guard lock(mutex_);
	// A start cancels a stop still waiting for releases, or the last release would remove the
	// queue just set up again.
	stopping_ = false;
	if (VOV_FrameSource_GetChnAttr(kFrameChannel, &attr) == 0 &&
	    VOV_FrameSource_SetFrameDepth(kFrameChannel, attr.nrVBs) == 0) {
		receiving_ = true;
		receiving_changed_.notify_all();
	}
}

// A frame the client still holds stays its own: the queue goes with the last release.
void RoadFrames::stop_frames(Service &, const Request &request)
{
	if (request.chn_type != kFrameType)
		return;
	std::lock_guard lock(mutex_);
	receiving_ = false;
	stopping_ = !held_.empty();
	if (!stopping_)
		VOV_FrameSource_SetFrameDepth(kFrameChannel, 0);
}

void RoadFrames::fetch(Service &service, const Request &request)
{
	if (request.chn_type != kFrameType) {
		// Another channel type gets a zeroed record, so its fetch is still answered.
		service.reply(request, bytes_of(FrameInfo{}));
		return;
	}
	// The request is copied into the job, which may run after this handler has returned; the
	// service is only referenced and must stay alive.
	worker_.post([this, &service, request](plat::StoppableThread &self) {
		serve(self, service, request);
	});
}

void RoadFrames::serve(plat::StoppableThread &self, Service &service, const Request &request)
{
	FrameInfo *frame = nullptr;
	// Each wait is the frame source's own, of at most two seconds; between a stop and the next
	// start there is nothing to wait for.
	while (!frame && wait_receiving(self))
		if (VOV_FrameSource_GetFrame(kFrameChannel, &frame) != 0)
			frame = nullptr;
	if (!frame)
		return;
	FrameInfo record = *frame;
	// The client knows the frame by phyAddr; the pointer is of use in this process only.
	record.virAddr = nullptr;
	{
		std::lock_guard lock(mutex_);
		// Noted before the reply, because the client may release the frame as soon as it has the
		// record.
		held_[record.phyAddr] = frame;
		handed_++;
	}
	// A reply that fails means no release will come, so the frame goes back here.
	if (!service.reply(request, bytes_of(record))) {
		std::lock_guard lock(mutex_);
		held_.erase(record.phyAddr);
		VOV_FrameSource_ReleaseFrame(kFrameChannel, frame);
	}
}

bool RoadFrames::wait_receiving(plat::StoppableThread &self)
{
	std::unique_lock lock(mutex_);
	return receiving_changed_.wait(lock, self.stop_token(), [this] { return receiving_; });
}

void RoadFrames::release(Service &, const Request &request)
{
	FrameInfo record{};
	std::lock_guard lock(mutex_);
	// A wrong type, a wrong size and an unknown address all leave this at the end and count as
	// bogus.
	auto found = held_.end();
	if (request.chn_type == kFrameType && request.body.size() == sizeof record) {
		std::memcpy(&record, request.body.data(), sizeof record);
		found = held_.find(record.phyAddr);
	}
	if (found == held_.end()) {
		bogus_releases_++;
		return;
	}
	VOV_FrameSource_ReleaseFrame(kFrameChannel, found->second);
	held_.erase(found);
	if (stopping_ && held_.empty()) {
		stopping_ = false;
		VOV_FrameSource_SetFrameDepth(kFrameChannel, 0);
	}
}

void RoadFrames::stop()
{
	// The worker ends first, so no fetch adds a frame once held_ is emptied. It is stopped without
	// mutex_, which a running fetch may need.
	worker_.stop();
	std::lock_guard lock(mutex_);
	for (auto &[phys, frame] : held_)
		VOV_FrameSource_ReleaseFrame(kFrameChannel, frame);
	held_.clear();
}

size_t RoadFrames::outstanding() const
{
	std::lock_guard lock(mutex_);
	return held_.size();
}

size_t RoadFrames::handed() const
{
	std::lock_guard lock(mutex_);
	return handed_;
}

size_t RoadFrames::bogus_releases() const
{
	std::lock_guard lock(mutex_);
	return bogus_releases_;
}

} // namespace mediasim
