/*
 * Maps registered frames to reference-counted slots in a fixed array and returns a frame to its
 * producer when its last reference goes. Callers name a frame by pointer, virtual address or
 * physical address; find() turns that into a slot and the frame it held. The lock, unlock, count,
 * wait and hand-back steps then take the slot's own mutex and compare the frame again, because the
 * slot can be reused between the two locks. A failed comparison is treated as not found.
 */
#include "src/vov/core/vbm/vbm_volumes.h"

#include "platform/process_long.h"
#include "src/vov/core/vbm/vbm_log.h"

namespace vov {

FrameVolumes &frame_volumes()
{
	static plat::NeverDestroyed<FrameVolumes> instance;
	return *instance;
}

// Takes the first free volume and copies the frame's addresses, so later address lookups read the
// table and not the frame. The retired flag needs no reset here, since clear() leaves it false.
bool FrameVolumes::add(VBMFrame *frame, Queue queue, void *user)
{
	std::lock_guard table(table_mutex_);
	for (Volume &volume : volumes_) {
		std::lock_guard lock(volume.mutex);
		if (volume.frame)
			continue;
		volume.frame = frame;
		volume.vaddr = reinterpret_cast<uintptr_t>(frame->info.virAddr);
		volume.paddr = frame->info.phyAddr;
		volume.ref = 0;
		volume.queue = queue;
		volume.user = user;
		return true;
	}
	return false;
}

// The caller holds the table lock and this volume's lock. The wake-up is for wait_unreferenced():
// its waiter sees that the frame has changed and returns no count, rather than sleeping on until
// its deadline.
void FrameVolumes::clear(Volume &volume)
{
	volume.frame = nullptr;
	volume.vaddr = 0;
	volume.paddr = 0;
	volume.ref = 0;
	volume.retired = false;
	volume.queue = nullptr;
	volume.user = nullptr;
	volume.released.notify_all();
}

void FrameVolumes::remove(VBMFrame *frame)
{
	std::lock_guard table(table_mutex_);
	for (Volume &volume : volumes_) {
		std::lock_guard lock(volume.mutex);
		if (volume.frame == frame)
			clear(volume);
	}
}

bool FrameVolumes::retire(VBMFrame *frame)
{
	std::lock_guard table(table_mutex_);
	for (Volume &volume : volumes_) {
		std::lock_guard lock(volume.mutex);
		if (volume.frame != frame)
			continue;
		if (volume.ref <= 0) {
			clear(volume);
			return false;
		}
		// Its producer is gone: the last unlock must not hand the frame to it.
		volume.retired = true;
		volume.queue = nullptr;
		volume.user = nullptr;
		return true;
	}
	return false;
}

void FrameVolumes::drop_retired(VBMFrame *frame)
{
	{
		std::lock_guard table(table_mutex_);
		bool dropped = false;
		for (Volume &volume : volumes_) {
			std::lock_guard lock(volume.mutex);
			// A lock taken since the count reached 0 makes it nonzero again, and that holder's
			// unlock will come back here. If two unlocks both arrive, the first clears the volume
			// and the second finds no match, so the sink is told once.
			if (volume.frame == frame && volume.retired && volume.ref == 0) {
				clear(volume);
				dropped = true;
			}
		}
		if (!dropped)
			return;
	}
	if (RetiredSink sink = retired_sink_.load())
		sink(frame);
}

template <class Match>
FrameVolumes::Volume *FrameVolumes::find(Match &&match, VBMFrame *&frame)
{
	// The frame and addresses may be read under the table lock alone, but not the count, so a
	// match must test only those. The frame goes out with the pointer because the volume may be
	// reused once this lock is released.
	std::lock_guard table(table_mutex_);
	// Only a volume holding a frame can match: a free one has address 0 and nothing to count.
	for (Volume &volume : volumes_) {
		if (volume.frame && match(volume)) {
			frame = volume.frame;
			return &volume;
		}
	}
	return nullptr;
}

bool FrameVolumes::has(const VBMFrame *frame)
{
	VBMFrame *found = nullptr;
	return frame && find([frame](const Volume &v) { return v.frame == frame; }, found);
}

int FrameVolumes::lock_volume(Volume *volume, VBMFrame *frame)
{
	if (!volume)
		return -1;
	std::lock_guard lock(volume->mutex);
	// The volume may have changed hands between the lookup and this lock.
	if (volume->frame != frame)
		return -1;
	volume->ref++;
	return 0;
}

// Runs with the volume's lock held, so a producer callback that locks or unlocks the same frame
// would deadlock. A missing or failing callback is logged but not reported to the caller.
void FrameVolumes::give_back(Volume &volume, const char *caller)
{
	if (!volume.queue || volume.queue(volume.frame, volume.user) < 0)
		VBM_LOG(VOV_LOG_ERROR, VBM_RELEASE_FAILED, caller, volume.frame->info.pool_idx,
		        volume.frame->info.index);
}

int FrameVolumes::unlock_volume(Volume *volume, VBMFrame *frame)
{
	if (!volume)
		return -1;
	{
		std::lock_guard lock(volume->mutex);
		if (volume->frame != frame)
			return -1;
		if (volume->ref <= 0) {
			VBM_LOG_AS("vbm_unlock_vol", VOV_LOG_ERROR,
			           "%s(%d):fvol->ref=%d, fvol->frame->pool_idx=%d, "
			           "fvol->frame->index=%d\n",
			           "vbm_unlock_vol", __LINE__, volume->ref, frame->info.pool_idx,
			           frame->info.index);
			return -1;
		}
		// With a count of 2, the first unlock leaves 1 and stops here; the second reaches 0 and
		// goes on to the hand-back.
		if (--volume->ref > 0)
			return 0;
		volume->released.notify_all();
		// The producer takes the frame back under the volume's lock, so a new lock of the
		// frame waits until the producer holds it again.
		if (!volume->retired) {
			give_back(*volume, "vbm_unlock_vol");
			return 0;
		}
	}
	// Freeing the volume takes the table lock, which is never taken under a volume's.
	drop_retired(frame);
	return 0;
}

int FrameVolumes::lock(const VBMFrame *frame)
{
	VBMFrame *found = nullptr;
	Volume *volume = find([frame](const Volume &v) { return v.frame == frame; }, found);
	return lock_volume(volume, found);
}

int FrameVolumes::unlock(const VBMFrame *frame)
{
	VBMFrame *found = nullptr;
	Volume *volume = find([frame](const Volume &v) { return v.frame == frame; }, found);
	if (!volume) {
		// An address with no volume may be anything, even freed: it is never read.
		VBM_LOG(VOV_LOG_ERROR, VBM_NO_VOLUME, -1, -1);
		return -1;
	}
	return unlock_volume(volume, found);
}

int FrameVolumes::lock_by_vaddr(uintptr_t vaddr)
{
	VBMFrame *found = nullptr;
	Volume *volume = find([vaddr](const Volume &v) { return v.vaddr == vaddr; }, found);
	if (!volume)
		dump_once();
	return lock_volume(volume, found);
}

int FrameVolumes::unlock_by_vaddr(uintptr_t vaddr)
{
	VBMFrame *found = nullptr;
	Volume *volume = find([vaddr](const Volume &v) { return v.vaddr == vaddr; }, found);
	if (!volume) {
		dump_once();
		VBM_LOG(VOV_LOG_VERBOSE, "vaddr=%x failed to get fvol\n",
		        static_cast<unsigned>(vaddr));
		return -1;
	}
	return unlock_volume(volume, found);
}

int FrameVolumes::lock_by_paddr(uint32_t paddr)
{
	VBMFrame *found = nullptr;
	Volume *volume = find([paddr](const Volume &v) { return v.paddr == paddr; }, found);
	return lock_volume(volume, found);
}

int FrameVolumes::unlock_by_paddr(uint32_t paddr)
{
	VBMFrame *found = nullptr;
	Volume *volume = find([paddr](const Volume &v) { return v.paddr == paddr; }, found);
	return unlock_volume(volume, found);
}

std::optional<int> FrameVolumes::ref(const VBMFrame *frame)
{
	VBMFrame *found = nullptr;
	Volume *volume = find([frame](const Volume &v) { return v.frame == frame; }, found);
	if (!volume)
		return std::nullopt;
	std::lock_guard lock(volume->mutex);
	if (volume->frame != found)
		return std::nullopt;
	return volume->ref;
}

std::optional<int> FrameVolumes::wait_unreferenced(const VBMFrame *frame,
                                                   std::chrono::steady_clock::time_point deadline)
{
	VBMFrame *found = nullptr;
	Volume *volume = find([frame](const Volume &v) { return v.frame == frame; }, found);
	if (!volume)
		return std::nullopt;
	std::unique_lock lock(volume->mutex);
	// Waiting releases the volume's lock, so unlocks can proceed. The condition is tested before
	// the first sleep, so a deadline already past still gives the present count at once.
	volume->released.wait_until(lock, deadline,
	                            [&] { return volume->frame != found || volume->ref <= 0; });
	if (volume->frame != found)
		return std::nullopt;
	return volume->ref;
}

bool FrameVolumes::hand_back(VBMFrame *frame, const char *caller)
{
	VBMFrame *found = nullptr;
	Volume *volume = find([frame](const Volume &v) { return v.frame == frame; }, found);
	if (!volume)
		return false;
	std::lock_guard lock(volume->mutex);
	if (volume->frame != found)
		return false;
	// The count is neither tested nor changed. A retired volume has no callback, so this only logs
	// a failure; true means just that the volume was found.
	give_back(*volume, caller);
	return true;
}

void FrameVolumes::dump_once()
{
	// The exchange lets one caller through even when several miss at the same moment. Callers must
	// hold neither the table lock nor a volume's, as both are taken below.
	if (dumped_.exchange(true))
		return;
	std::lock_guard table(table_mutex_);
	for (size_t i = 0; i < volumes_.size(); i++) {
		Volume &volume = volumes_[i];
		std::lock_guard lock(volume.mutex);
		int index = static_cast<int>(i);
		VBM_LOG_AS("vaddr_to_vol", VOV_LOG_INFO, "fval[%d].frame=%p\n", index,
		           static_cast<void *>(volume.frame));
		VBM_LOG_AS("vaddr_to_vol", VOV_LOG_INFO, "fval[%d].vaddr=0x%x\n", index,
		           static_cast<unsigned>(volume.vaddr));
		VBM_LOG_AS("vaddr_to_vol", VOV_LOG_INFO, "fval[%d].paddr=0x%x\n", index,
		           volume.paddr);
		VBM_LOG_AS("vaddr_to_vol", VOV_LOG_INFO, "fval[%d].ref=%d\n", index, volume.ref);
	}
}

} // namespace vov
