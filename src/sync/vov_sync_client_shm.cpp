// Wall 3: System V shared-memory segments, named in records by their ids. Each segment is attached
// once and shared by the channel types that looked it up; when the last of them exits, the segment
// is detached and its slot freed, so a service that makes fresh segments never exhausts the cache.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdio>
#include <mutex>
#include <optional>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "src/sync/sync_wall.h"

namespace {

constexpr size_t kSlotCount = 32;

struct Segment {
	unsigned char *address;
	uint64_t size;

	// Where [offset, offset + length) of the segment lies, or null unless all of it is inside.
	unsigned char *span(uint64_t offset, uint64_t length) const
	{
		return offset <= size && length <= size - offset ? address + offset : nullptr;
	}
};

class ShmAttachCache {
public:
	// The segment ID attached for CHNTYPE; none when it cannot be attached or the cache is
	// full.
	std::optional<Segment> attach(int id, int chnType)
	{
		std::lock_guard lock(mutex_);
		for (auto &slot : slots_) {
			if (slot.address && slot.id == id) {
				slot.users.set(static_cast<size_t>(chnType));
				return Segment{slot.address, slot.size};
			}
		}
		auto free_slot = std::find_if(slots_.begin(), slots_.end(),
		                              [](const Slot &slot) { return !slot.address; });
		if (free_slot == slots_.end())
			return std::nullopt;
		struct shmid_ds info {};
		if (shmctl(id, IPC_STAT, &info) != 0)
			return std::nullopt;
		void *address = shmat(id, nullptr, 0);
		if (address == reinterpret_cast<void *>(-1))
			return std::nullopt;
		*free_slot = Slot{id, static_cast<unsigned char *>(address), info.shm_segsz, {}};
		free_slot->users.set(static_cast<size_t>(chnType));
		return Segment{free_slot->address, free_slot->size};
	}

	// CHNTYPE no longer uses its segments; those nobody else uses are marked for removal (the
	// service's own attachment keeps them alive for it) and detached.
	void release(int chnType)
	{
		std::lock_guard lock(mutex_);
		for (auto &slot : slots_) {
			if (!slot.address)
				continue;
			slot.users.reset(static_cast<size_t>(chnType));
			if (slot.users.any())
				continue;
			shmctl(slot.id, IPC_RMID, nullptr);
			shmdt(slot.address);
			slot = Slot{};
		}
	}

	int used() const
	{
		std::lock_guard lock(mutex_);
		return static_cast<int>(
		        std::count_if(slots_.begin(), slots_.end(),
		                      [](const Slot &slot) { return slot.address; }));
	}

private:
	struct Slot {
		int id = -1;
		unsigned char *address = nullptr;
		uint64_t size = 0;
		std::bitset<VOV_SYNC_CHN_COUNT> users;
	};

	mutable std::mutex mutex_;
	std::array<Slot, kSlotCount> slots_{};
};

ShmAttachCache &cache()
{
	static ShmAttachCache instance;
	return instance;
}

// On this wall an audio frame's length word holds the buffer's offset in its segment in bits
// 12-31 and the byte count in bits 0-11.
constexpr uint32_t kAudioOffsetShift = 12;
constexpr uint32_t kAudioLengthMask = 0xfff;

} // namespace

namespace sync_shm {

int cache_init(int)
{
	return 0;
}

int cache_exit(int chnType)
{
	cache().release(chnType);
	return 0;
}

int work_in(int chnType, SyncEncStream *stream)
{
	int id = static_cast<int>(stream->phyAddr);
	auto segment = cache().attach(id, chnType);
	if (!segment) {
		std::printf("error ddr %s, %d, %x, %d\n",
		            "VOV_Sync_Client_Shm_WorkInWall_EncStream", 109, 0u, id);
		return -1;
	}
	unsigned char *ring = segment->span(0, stream->ringSize);
	if (!ring)
		return -1;
	stream->virAddr = ring;
	return 0;
}

int work_in(int chnType, FrameInfo *frame)
{
	auto segment = cache().attach(static_cast<int>(frame->phyAddr), chnType);
	if (!segment || frame->pool_idx < 0 || frame->size < 0)
		return -1;
	unsigned char *data = segment->span(static_cast<uint64_t>(frame->pool_idx),
	                                    static_cast<uint64_t>(frame->size));
	if (!data)
		return -1;
	frame->virAddr = data;
	return 0;
}

int work_in(int chnType, VOVAudioPcmFrame *frame)
{
	uint32_t word = static_cast<uint32_t>(frame->len);
	uint32_t offset = word >> kAudioOffsetShift;
	uint32_t length = word & kAudioLengthMask;
	auto segment = cache().attach(static_cast<int>(frame->phyAddr), chnType);
	unsigned char *data = segment ? segment->span(offset, length) : nullptr;
	if (!data)
		return -1;
	frame->len = static_cast<int32_t>(length);
	frame->virAddr = data;
	frame->phyAddr = 0;
	return 0;
}

int work_out(VOVAudioPcmFrame *frame)
{
	frame->virAddr = nullptr;
	return 0;
}

int cached_segments()
{
	return cache().used();
}

} // namespace sync_shm
