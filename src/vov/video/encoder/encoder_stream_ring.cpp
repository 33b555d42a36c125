#include "src/vov/video/encoder/encoder_stream_ring.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <new>
#include <vector>

#include "vov_log.h"

namespace vov::encoder {

namespace {

constexpr uint64_t kDropWarnPeriodMs = 1000;

} // namespace

StreamRing::OpenResult StreamRing::open(int32_t chn, int32_t count)
{
	std::unique_ptr<EncStreamSlot[]> slots(new (std::nothrow) EncStreamSlot[size_t(count)]());
	if (!slots)
		return OpenResult::no_memory;
	plat::UniqueFd fd(eventfd(0, EFD_CLOEXEC | EFD_SEMAPHORE));
	if (!fd.valid())
		return OpenResult::no_descriptor;
	std::lock_guard lock(mutex_);
	slots_ = std::move(slots);
	count_ = count;
	readIdx_ = takeIdx_ = writeIdx_ = 0;
	filled_ = 0;
	eventFd_ = std::move(fd);
	fdGiven_ = false;
	fdCount_ = 0;
	chn_ = chn;
	closing_ = false;
	dropped_ = dropsUntold_ = lastDropWarnMs_ = 0;
	dropWarned_ = false;
	return OpenResult::opened;
}

void StreamRing::free()
{
	std::lock_guard lock(mutex_);
	slots_.reset();
	count_ = 0;
	eventFd_.reset();
}

bool StreamRing::enter()
{
	std::lock_guard lock(mutex_);
	if (closing_)
		return false;
	readers_++;
	return true;
}

void StreamRing::leave()
{
	std::lock_guard lock(mutex_);
	readers_--;
	// The close waits on the same condition for the last reader.
	if (closing_)
		changed_.notify_all();
}

void StreamRing::close()
{
	std::unique_lock lock(mutex_);
	closing_ = true;
	changed_.notify_all();
	changed_.wait(lock, [this] { return readers_ == 0; });
}

int32_t StreamRing::readers()
{
	std::lock_guard lock(mutex_);
	return readers_;
}

EncStreamSlot &StreamRing::slot_at(int32_t index)
{
	return slots_[uint32_t(index) % uint32_t(count_)];
}

EncStreamSlot *StreamRing::reserve()
{
	std::lock_guard lock(mutex_);
	if (!slots_ || writeIdx_ - readIdx_ >= count_)
		return nullptr;
	EncStreamSlot *slot = &slot_at(writeIdx_++);
	slot->state = ENC_SLOT_RESERVED;
	return slot;
}

void StreamRing::unreserve(EncStreamSlot *slot)
{
	std::lock_guard lock(mutex_);
	writeIdx_--;
	slot->state = ENC_SLOT_FREE;
}

void StreamRing::publish(EncStreamSlot *slot)
{
	{
		std::lock_guard lock(mutex_);
		slot->state = ENC_SLOT_FILLED;
		filled_++;
		if (fdGiven_)
			count_on_fd(1);
	}
	changed_.notify_all();
}

bool StreamRing::wait_filled(std::optional<std::chrono::milliseconds> timeout)
{
	std::unique_lock lock(mutex_);
	auto there = [this] { return filled_ > 0 || closing_; };
	if (timeout)
		changed_.wait_for(lock, *timeout, there);
	else
		changed_.wait(lock, there);
	return filled_ > 0 && !closing_;
}

EncStreamSlot *StreamRing::take_now()
{
	std::lock_guard lock(mutex_);
	if (filled_ == 0 || closing_)
		return nullptr;
	// Streams are published in the order their slots were reserved.
	EncStreamSlot *slot = &slot_at(takeIdx_++);
	slot->state = ENC_SLOT_TAKEN;
	filled_--;
	take_off_fd();
	return slot;
}

EncStreamSlot *StreamRing::start_release(const EncStream &stream)
{
	std::lock_guard lock(mutex_);
	for (int32_t i = 0; i < count_; i++) {
		EncStreamSlot &slot = slots_[size_t(i)];
		// A stream taken back at a destruction leaves a slot that a later stream may fill
		// at the same place: its address and number must match too.
		if (slot.packs != stream.pack || slot.state != ENC_SLOT_TAKEN ||
		    slot.virAddr != stream.virAddr || slot.seq != stream.seq)
			continue;
		slot.state = ENC_SLOT_RELEASING;
		return &slot;
	}
	return nullptr;
}

int StreamRing::finish_release(EncStreamSlot *slot)
{
	std::lock_guard lock(mutex_);
	slot->state = ENC_SLOT_RELEASED;
	if (slot != &slot_at(readIdx_))
		return -1;
	// The oldest goes, and with it every slot released early behind it.
	while (readIdx_ != writeIdx_ && slot_at(readIdx_).state == ENC_SLOT_RELEASED) {
		slot_at(readIdx_).state = ENC_SLOT_FREE;
		readIdx_++;
	}
	return 0;
}

uint32_t StreamRing::reclaim(const std::function<void(EncStreamSlot *)> &give_back)
{
	std::vector<EncStreamSlot *> out;
	uint32_t held = 0;
	{
		std::lock_guard lock(mutex_);
		for (int32_t i = readIdx_; i != writeIdx_; i++) {
			EncStreamSlot &slot = slot_at(i);
			if (slot.state != ENC_SLOT_FILLED && slot.state != ENC_SLOT_TAKEN)
				continue;
			held += slot.state == ENC_SLOT_TAKEN;
			slot.state = ENC_SLOT_RELEASING;
			out.push_back(&slot);
		}
		// Nobody takes them any more: the descriptor and the count forget them, and the
		// next to take is past them, where the streams still owed will be published.
		takeIdx_ += int32_t(filled_);
		while (filled_ > 0) {
			take_off_fd();
			filled_--;
		}
	}
	for (EncStreamSlot *slot : out) {
		give_back(slot);
		finish_release(slot);
	}
	return held;
}

bool StreamRing::wait_published(std::chrono::milliseconds timeout)
{
	std::unique_lock lock(mutex_);
	return changed_.wait_for(lock, timeout, [this] { return filled_ > 0; });
}

int StreamRing::hand_out_fd()
{
	std::lock_guard lock(mutex_);
	if (!fdGiven_ && filled_ > 0)
		count_on_fd(filled_);
	fdGiven_ = true;
	return eventFd_.get();
}

uint32_t StreamRing::ready()
{
	std::lock_guard lock(mutex_);
	return filled_;
}

int32_t StreamRing::in_use()
{
	std::lock_guard lock(mutex_);
	return writeIdx_ - readIdx_;
}

int32_t StreamRing::unpublished()
{
	std::lock_guard lock(mutex_);
	// Streams are published in the order their slots were reserved: the ones past the
	// published run are the ones still owed.
	return writeIdx_ - takeIdx_ - int32_t(filled_);
}

uint64_t StreamRing::count_drop(uint64_t now_ms)
{
	std::lock_guard lock(mutex_);
	dropped_++;
	dropsUntold_++;
	if (dropWarned_ && now_ms - lastDropWarnMs_ < kDropWarnPeriodMs)
		return 0;
	dropWarned_ = true;
	lastDropWarnMs_ = now_ms;
	uint64_t told = dropsUntold_;
	dropsUntold_ = 0;
	return told;
}

uint64_t StreamRing::dropped()
{
	std::lock_guard lock(mutex_);
	return dropped_;
}

// Under the lock: the descriptor holds one count for every stream not yet taken.
void StreamRing::count_on_fd(uint64_t streams)
{
	if (write(eventFd_.get(), &streams, sizeof(streams)) != sizeof(streams)) {
		VOV_LOG(VOV_LOG_ERROR, "Encoder", "Channel%d eventfd write failed\n", chn_);
		return;
	}
	fdCount_ += streams;
}

// Only what was counted on it is taken off: a read of an empty descriptor would wait under the
// lock.
void StreamRing::take_off_fd()
{
	if (fdCount_ == 0)
		return;
	uint64_t taken = 0;
	if (read(eventFd_.get(), &taken, sizeof(taken)) == sizeof(taken))
		fdCount_--;
}

} // namespace vov::encoder
