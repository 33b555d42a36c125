// A channel's ring of stream slots and the readers that wait on it: the frame path reserves a
// slot, the stream thread fills and publishes it, readers take and release it, and a destruction
// closes the ring, waits for its readers and takes back what they still hold.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "al_buffer.h"
#include "platform/unique_fd.h"
#include "vov_encoder.h"

inline constexpr int kEncSlotPacks = 10;

// Where a ring slot is in its life; a taken slot released out of order waits as released until
// the ones before it go.
enum EncSlotState : uint32_t {
	ENC_SLOT_FREE = 0,
	ENC_SLOT_RESERVED,
	ENC_SLOT_FILLED,
	ENC_SLOT_TAKEN,
	// A reader is giving it back.
	ENC_SLOT_RELEASING,
	ENC_SLOT_RELEASED,
};

// One entry of a channel's stream ring: 352 bytes on the camera.
struct EncStreamSlot {
	uint32_t phyAddr;
	uintptr_t virAddr;
	uint32_t streamSize;
	uint32_t seq;
	TBuffer *stream;
	TBuffer *source;
	uint32_t packCount;
	// EncSlotState, changed under the ring's lock only; the spare word of the camera's record.
	uint32_t state;
	EncPack packs[kEncSlotPacks];
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(EncStreamSlot) == 352, "a stream slot is 352 bytes on the camera");
#endif

namespace vov::encoder {

class StreamRing {
public:
	enum class OpenResult { opened, no_memory, no_descriptor };

	// COUNT slots and the readers' descriptor of channel CHN; nothing is kept when either
	// cannot be had.
	OpenResult open(int32_t chn, int32_t count);
	// Frees the slots and the descriptor, once closed and every slot was given back.
	void free();

	// Readers: every wait and take happens between a successful enter and its leave, so that a
	// close can wake them and wait for them to go. Enter fails once the ring is closing.
	bool enter();
	void leave();
	// Wakes every reader, lets no new one in and returns once the last has left.
	void close();
	int32_t readers();

	// A reserved slot, or null when every slot is in use.
	EncStreamSlot *reserve();
	// Gives back the newest reservation, which a refused frame did not use.
	void unreserve(EncStreamSlot *slot);
	// The stream thread wrote SLOT's stream: readers may take it.
	void publish(EncStreamSlot *slot);

	// Waits until a stream is there for at most TIMEOUT (none: without limit); false at the
	// time-out or a close. For a reader between enter and leave.
	bool wait_filled(std::optional<std::chrono::milliseconds> timeout);
	// The oldest published stream, taken, or null when none is there or the ring is closing.
	EncStreamSlot *take_now();
	// The taken slot whose packs STREAM names, now being given back; null when there is none.
	EncStreamSlot *start_release(const EncStream &stream);
	// SLOT's buffers went back to the library; -1 when an older taken slot is still out.
	int finish_release(EncStreamSlot *slot);

	// After a close: every published or taken slot is handed to GIVE_BACK and released, the
	// readers' descriptor emptied. Returns how many of them a reader had taken.
	uint32_t reclaim(const std::function<void(EncStreamSlot *)> &give_back);
	// After a close: waits at most TIMEOUT for the stream thread to publish another stream.
	bool wait_published(std::chrono::milliseconds timeout);

	// The descriptor readers poll, counting the streams not yet taken from the first hand-out.
	int hand_out_fd();
	// Published streams not yet taken.
	uint32_t ready();
	// Reserved and not yet gone back, in ring order (what the frame path cannot reuse).
	int32_t in_use();
	// Reserved for a frame handed to the library and not yet published: streams it owes.
	int32_t unpublished();

	// One more frame lost to a full ring: the count to tell now (the drops since the last
	// warning), or 0 while the last warning is less than a second old.
	uint64_t count_drop(uint64_t now_ms);
	uint64_t dropped();

	std::mutex &mutex() { return mutex_; }

private:
	EncStreamSlot &slot_at(int32_t index);
	void count_on_fd(uint64_t streams);
	void take_off_fd();

	std::mutex mutex_;
	std::condition_variable changed_;
	std::unique_ptr<EncStreamSlot[]> slots_;
	int32_t count_ = 0;
	// readIdx: the oldest slot in use (released in order); takeIdx: the next to give a reader;
	// writeIdx: the next to reserve.
	int32_t readIdx_ = 0;
	int32_t takeIdx_ = 0;
	int32_t writeIdx_ = 0;
	// Published and not taken: what the readers wait for and the descriptor counts.
	uint32_t filled_ = 0;
	plat::UniqueFd eventFd_;
	// Until GetFd hands out the descriptor nobody can poll it, so its count is left alone and
	// the first hand-out sets it to the streams waiting.
	bool fdGiven_ = false;
	// Counts written to the descriptor and not read back.
	uint64_t fdCount_ = 0;
	int32_t chn_ = -1;
	int32_t readers_ = 0;
	bool closing_ = true;
	uint64_t dropped_ = 0;
	uint64_t dropsUntold_ = 0;
	uint64_t lastDropWarnMs_ = 0;
	bool dropWarned_ = false;
};

// A reader's stay in a ring, left at the end of its scope.
class RingReader {
public:
	explicit RingReader(StreamRing &ring) : ring_(ring), entered_(ring.enter()) {}
	~RingReader()
	{
		if (entered_)
			ring_.leave();
	}
	RingReader(const RingReader &) = delete;
	RingReader &operator=(const RingReader &) = delete;
	explicit operator bool() const { return entered_; }

private:
	StreamRing &ring_;
	bool entered_;
};

} // namespace vov::encoder
