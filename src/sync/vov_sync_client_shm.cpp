// Wall 3: System V shared-memory segments, named in records by their ids. Each segment is attached
// once and shared by the channels that looked it up; when the last of them exits, the segment is
// detached and its slot freed, so a service that makes fresh segments never exhausts the cache. A
// record is held against the segment's size before anything is attached, so a record that names
// memory it does not fit (or another process's segment) leaves that segment alone.
#include <algorithm>
#include <array>
#include <cstdio>
#include <mutex>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <vector>

#include "platform/process_long.h"
#include "src/sync/sync_wall.h"

namespace {

constexpr size_t kSlotCount = 32;

class ShmAttachCache {
public:
	// Where [OFFSET, OFFSET + LENGTH) of segment ID lies in this process, the segment attached
	// for OWNER (a channel, or null for an attachment of no channel); null when the range does
	// not lie inside the segment, the segment cannot be attached or the cache is full.
	unsigned char *attach(int id, const SyncClientChn *owner, uint64_t offset, uint64_t length)
	{
		std::lock_guard lock(mutex_);
		auto cached = std::find_if(slots_.begin(), slots_.end(), [id](const Slot &slot) {
			return slot.address && slot.id == id;
		});
		if (cached != slots_.end()) {
			if (!inside(cached->size, offset, length))
				return nullptr;
			cached->add_user(owner);
			return cached->address + offset;
		}
		auto free_slot = std::find_if(slots_.begin(), slots_.end(),
		                              [](const Slot &slot) { return !slot.address; });
		struct shmid_ds info {};
		if (free_slot == slots_.end() || shmctl(id, IPC_STAT, &info) != 0 ||
		    !inside(info.shm_segsz, offset, length))
			return nullptr;
		void *address = shmat(id, nullptr, 0);
		if (address == reinterpret_cast<void *>(-1))
			return nullptr;
		*free_slot =
		        Slot{id, static_cast<unsigned char *>(address), info.shm_segsz, {}, false};
		free_slot->add_user(owner);
		return free_slot->address + offset;
	}

	// OWNER no longer uses its segments; those nobody else uses are marked for removal (the
	// service's own attachment keeps them alive for it) and detached.
	void release(const SyncClientChn *owner)
	{
		std::lock_guard lock(mutex_);
		for (auto &slot : slots_) {
			if (!slot.address)
				continue;
			std::erase(slot.users, owner);
			if (!slot.users.empty() || slot.unowned)
				continue;
			shmctl(slot.id, IPC_RMID, nullptr);
			shmdt(slot.address);
			slot = Slot{};
		}
	}

	void mark_all_for_removal()
	{
		std::lock_guard lock(mutex_);
		for (const auto &slot : slots_)
			if (slot.address)
				shmctl(slot.id, IPC_RMID, nullptr);
	}

	void detach_all()
	{
		std::lock_guard lock(mutex_);
		for (auto &slot : slots_) {
			if (slot.address)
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
		std::vector<const SyncClientChn *> users;
		// Attached for no channel: stays until the client goes.
		bool unowned = false;

		void add_user(const SyncClientChn *owner)
		{
			if (!owner)
				unowned = true;
			else if (std::find(users.begin(), users.end(), owner) == users.end())
				users.push_back(owner);
		}
	};

	static bool inside(uint64_t size, uint64_t offset, uint64_t length)
	{
		return offset <= size && length <= size - offset;
	}

	mutable std::mutex mutex_;
	std::array<Slot, kSlotCount> slots_{};
};

// Stream threads look segments up here until the exit hooks stop them. The cache is first used
// after the exit handler is installed, so a plain static would be destroyed before the hooks run.
ShmAttachCache &cache()
{
	static plat::NeverDestroyed<ShmAttachCache> instance;
	return *instance;
}

// On this wall an audio frame's length word holds the buffer's offset in its segment in bits
// 12-31 and the byte count in bits 0-11.
constexpr uint32_t kAudioOffsetShift = 12;
constexpr uint32_t kAudioLengthMask = 0xfff;

} // namespace

namespace sync_shm {

void detach_all()
{
	cache().detach_all();
}

int cached_segments()
{
	return cache().used();
}

} // namespace sync_shm

extern "C" {

int VOV_Sync_Client_Shm_CacheInit(SyncClientChn *chn)
{
	return chn ? 0 : -1;
}

int VOV_Sync_Client_Shm_CacheExit(SyncClientChn *chn)
{
	if (!chn)
		return -1;
	cache().release(chn);
	return 0;
}

int VOV_Sync_Client_Shm_WorkInWall_EncStream(SyncClientChn *chn, SyncEncStream *stream)
{
	if (!chn || !stream)
		return -1;
	int id = static_cast<int>(stream->phyAddr);
	unsigned char *ring = cache().attach(id, chn, 0, stream->ringSize);
	if (!ring) {
		std::printf("error ddr %s, %d, %x, %d\n", __func__, 109, 0u, id);
		return -1;
	}
	stream->virAddr = ring;
	return 0;
}

int VOV_Sync_Client_Shm_WorkInWall_FsFrame(SyncClientChn *chn, FrameInfo *frame)
{
	if (!chn || !frame || frame->pool_idx < 0 || frame->size < 0)
		return -1;
	unsigned char *data = cache().attach(static_cast<int>(frame->phyAddr), chn,
	                                     static_cast<uint64_t>(frame->pool_idx),
	                                     static_cast<uint64_t>(frame->size));
	if (!data)
		return -1;
	frame->virAddr = data;
	return 0;
}

int VOV_Sync_Client_Shm_WorkInWall_AudioFrame(SyncClientChn *chn, VOVAudioPcmFrame *frame)
{
	if (!chn || !frame)
		return -1;
	uint32_t word = static_cast<uint32_t>(frame->len);
	uint32_t offset = word >> kAudioOffsetShift;
	uint32_t length = word & kAudioLengthMask;
	// A word with an offset and no bytes was handed out all the same: it fails here and goes
	// back.
	if (length == 0)
		return -1;
	unsigned char *data = cache().attach(static_cast<int>(frame->phyAddr), chn, offset, length);
	if (!data)
		return -1;
	frame->len = static_cast<int32_t>(length);
	frame->virAddr = data;
	frame->phyAddr = 0;
	return 0;
}

// The service finds stream and frame records by their own fields: nothing to undo.
int VOV_Sync_Client_Shm_WorkOutWall_EncStream(SyncClientChn *chn, SyncEncStream *stream)
{
	return chn && stream ? 0 : -1;
}

int VOV_Sync_Client_Shm_WorkOutWall_FsFrame(SyncClientChn *chn, FrameInfo *frame)
{
	return chn && frame ? 0 : -1;
}

int VOV_Sync_Client_Shm_WorkOutWall_AudioFrame(SyncClientChn *chn, VOVAudioPcmFrame *frame)
{
	if (!chn || !frame)
		return -1;
	frame->virAddr = nullptr;
	return 0;
}

void *VOV_Sync_Client_Shm_Phy_To_Vir(int *shmId)
{
	return shmId ? shm_cache_attach(*shmId) : nullptr;
}

void *shm_cache_attach(int shmId)
{
	return cache().attach(shmId, nullptr, 0, 0);
}

void shm_cache_release_all(void)
{
	cache().mark_all_for_removal();
}

} // extern "C"
