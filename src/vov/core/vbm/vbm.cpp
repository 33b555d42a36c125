// The video buffer manager's pools: creation over the producer's callbacks, frame fetch, fill,
// drain, flush, dumps and destruction; the reference counts live in the frame volumes.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/process_long.h"
#include "src/vov/core/vbm/vbm_frame_size.h"
#include "src/vov/core/vbm/vbm_log.h"
#include "src/vov/core/vbm/vbm_pipeline.h"
#include "src/vov/core/vbm/vbm_pool_mark.h"
#include "src/vov/core/vbm/vbm_volumes.h"
#include "vov_mempool.h"
#include "vov_vbm.h"

namespace vov {

namespace {

static_assert(sizeof(FramePriv) == 944, "the private area is 944 bytes on every build");
#if ZERCAM_TARGET_POINTER_BYTES == 4
static_assert(sizeof(VBMFrame) == 1000, "a frame record is 1000 bytes on the camera");
#endif
static_assert(offsetof(FramePriv, ae_zone_valid) == 12,
              "the pipeline reads the AE-zone flag at 12");
static_assert(offsetof(FramePriv, ae_zone) == 44, "the pipeline reads the AE-zone data at 44");

// The frame source marks the unused pool id 5 with this value in the instance table.
VBMPool *const kFrameSourceMarker = reinterpret_cast<VBMPool *>(1);

// Flush may wait 1000 times 10 ms for the whole pool; it waits for the frames' release rather
// than in steps, so a frame that comes back ends its wait at once.
constexpr auto kFlushBudget = std::chrono::milliseconds(10) * 1000;

struct PoolState {
	VBMPool pool{};
	std::vector<VBMFrame> frames;
};

class Vbm {
public:
	int create(int pool_id, const VBMPoolConfig *config, const VBMInterface *iface, void *user);
	int destroy(int pool_id);
	int mark_unused(int pool_id);
	int get_frame(int pool_id, VBMFrame **out);
	int fill(int pool_id);
	int drain(int pool_id);
	int flush(int pool_id);
	VBMFrame *frame_by_index(int pool_id, int index);
	void dump(int pool_id);
	void dump_info();
	VBMPool **instance() { return table_; }
	bool is_mode2_copy(const VBMFrame *frame) const { return frame == &mode2_copy_; }
	// A retired pool's frame lost its last reference: the pool goes once all of its have.
	void forget_retired_frame(VBMFrame *frame);

private:
	VBMPool *find(int pool_id);
	std::unique_ptr<PoolState> make_frames(VBMPool &pool);

	std::mutex mutex_;
	// Destroyed pools whose frames are still referenced, freed at their frames' last unlock.
	// Taken before the volumes' locks and never under one.
	std::mutex retired_mutex_;
	std::vector<std::unique_ptr<PoolState>> retired_;
	// The public instance table: what VBMGetInstance hands out.
	VBMPool *table_[VBM_MAX_POOLS] = {};
	std::unique_ptr<PoolState> owned_[VBM_MAX_POOLS];
	// The one copy of mode-2 frames, shared by every pool and thread by design: a later mode-2
	// fetch overwrites it, so its users read it before the next fetch of such a frame.
	std::mutex copy_mutex_;
	VBMFrame mode2_copy_{};
};

Vbm &vbm()
{
	static plat::NeverDestroyed<Vbm> instance;
	static const bool sink_set = [] {
		frame_volumes().set_retired_sink(
		        [](VBMFrame *frame) { instance->forget_retired_frame(frame); });
		return true;
	}();
	(void)sink_set;
	return *instance;
}

bool valid_vbm_pool_id(int pool_id)
{
	return pool_id >= 0 && pool_id < VBM_MAX_POOLS;
}

VBMPool *Vbm::find(int pool_id)
{
	if (!valid_vbm_pool_id(pool_id))
		return nullptr;
	std::lock_guard lock(mutex_);
	VBMPool *pool = table_[pool_id];
	return pool == kFrameSourceMarker ? nullptr : pool;
}

// Takes the pool's memory: from the memory pool bound to it, else from the general allocator.
int take_memory(VBMPool &pool, int64_t total)
{
	pool.fs_pool_id = vbm_pipeline().get_pool(static_cast<unsigned>(pool.pool_id));
	int ret = -1;
	// Sizes a caller's record cannot hold are never asked for.
	if (total > 0 && total <= INT32_MAX) {
		int size = static_cast<int>(total);
		ret = pool.fs_pool_id >= 0
		              ? VOV_PoolAlloc(pool.fs_pool_id, &pool.alloc, size, pool.alloc.owner)
		              : VOV_Alloc(&pool.alloc, size, pool.alloc.owner);
	}
	VBM_LOG_AS("VBMCreatePool", VOV_LOG_ERROR, "%s()-%d: sizeimage=%d\n", "VBMCreatePool",
	           pool.pool_id, static_cast<int>(total));
	if (ret != 0) {
		std::printf("%s[%d] poolid = %d VOV_ALLOC failed size = %d \n", "VBMCreatePool",
		            __LINE__, pool.pool_id, static_cast<int>(total));
		return -1;
	}
	pool.vaddr = pool.alloc.vaddr;
	pool.paddr = pool.alloc.paddr;
	return 0;
}

void give_memory_back(VBMPool &pool)
{
	if (pool.fs_pool_id >= 0)
		VOV_PoolFree(pool.fs_pool_id, &pool.alloc, pool.alloc.vaddr);
	else
		VOV_Free(&pool.alloc, pool.alloc.vaddr);
}

int Vbm::create(int pool_id, const VBMPoolConfig *config, const VBMInterface *iface, void *user)
{
	if (!valid_vbm_pool_id(pool_id) || !config)
		return -1;
	if (!iface) {
		VBM_LOG(VOV_LOG_ERROR, "%s(): Invalid interface\n", "VBMCreatePool");
		return -1;
	}
	if (config->nr_frames < 1) {
		VBM_LOG(VOV_LOG_ERROR, "%s(): Invalid frame count %d\n", "VBMCreatePool",
		        config->nr_frames);
		return -1;
	}
	std::lock_guard create_lock(mutex_);
	if (table_[pool_id]) {
		VBM_LOG(VOV_LOG_ERROR, "%s(): pool %d is in use\n", "VBMCreatePool", pool_id);
		return -1;
	}
	auto state = std::make_unique<PoolState>();
	VBMPool &pool = state->pool;
	pool.pool_id = pool_id;
	pool.user = user;
	pool.config = *config;
	pool.dequeue = iface->dequeue;
	pool.queue = iface->queue;
	std::snprintf(pool.alloc.owner, sizeof pool.alloc.owner, "VBMPool%d", pool_id);

	const v4l2_pix_format &pix = pool.config.fmt.fmt.pix;
	int32_t pixfmt = static_cast<int32_t>(pix.pixelformat);
	int64_t computed = vbm_frame_bytes(pixfmt, pix.width, pix.height);
	VBM_LOG_AS("VBMCreatePool", VOV_LOG_ERROR, "%s()-%d: w=%d h=%d f=%d\n", "VBMCreatePool",
	           pool_id, static_cast<int>(pix.width), static_cast<int>(pix.height), pixfmt);
	VBM_LOG_AS("VBMCreatePool", VOV_LOG_ERROR,
	           "%s()-%d: pool->config.fmt.fmt.pix.sizeimage=%d sizeimage=%d\n", "VBMCreatePool",
	           pool_id, static_cast<int>(pix.sizeimage), static_cast<int>(computed));
	// A format without a size fails: as an unsigned size it exceeds anything configured.
	int64_t frame_size = computed < 0 ? -1 : std::max<int64_t>(computed, pix.sizeimage);
	int64_t total =
	        frame_size < 0 || frame_size > INT32_MAX ? -1 : frame_size * config->nr_frames;
	if (take_memory(pool, total) != 0)
		return -1;

	state->frames.resize(static_cast<size_t>(config->nr_frames));
	pool.frames = state->frames.data();
	for (int i = 0; i < config->nr_frames; i++) {
		VBMFrame &frame = state->frames[static_cast<size_t>(i)];
		uintptr_t offset = static_cast<uintptr_t>(i) * static_cast<uintptr_t>(frame_size);
		frame.info.index = i;
		frame.info.pool_idx = pool_id;
		frame.info.width = static_cast<int32_t>(pix.width);
		frame.info.height = static_cast<int32_t>(pix.height);
		frame.info.pixfmt = pixfmt;
		frame.info.size = static_cast<int32_t>(frame_size);
		frame.info.phyAddr = pool.paddr + static_cast<uint32_t>(offset);
		frame.info.virAddr = reinterpret_cast<void *>(pool.vaddr + offset);
		VBM_LOG(VOV_LOG_INFO,
		        "PoolId:%d, frame=%p, frame->priv=%p, frame[%d].virAddr=%x, "
		        "frame[%d].phyAddr=%x\n",
		        pool_id, static_cast<void *>(&frame), static_cast<void *>(&frame.priv), i,
		        static_cast<unsigned>(pool.vaddr + offset), i, frame.info.phyAddr);
		// A frame beyond the free volumes stays without one: it cannot be locked, and fill,
		// flush, dump and destroy pass over it.
		frame_volumes().add(&frame, pool.queue, pool.user);
	}
	table_[pool_id] = &pool;
	owned_[pool_id] = std::move(state);
	return 0;
}

int Vbm::destroy(int pool_id)
{
	std::unique_ptr<PoolState> state;
	{
		std::lock_guard lock(mutex_);
		if (!valid_vbm_pool_id(pool_id) || !owned_[pool_id] ||
		    table_[pool_id] != &owned_[pool_id]->pool)
			return -1;
		state = std::move(owned_[pool_id]);
		table_[pool_id] = nullptr;
	}
	int held = 0;
	{
		// Under the retired lock, so a frame released during the retirement finds its pool.
		std::lock_guard lock(retired_mutex_);
		for (VBMFrame &frame : state->frames) {
			if (frame_volumes().retire(&frame)) {
				held++;
				continue;
			}
			std::free(frame.priv.heap_buffer);
			frame.priv.heap_buffer = nullptr;
		}
		if (held > 0) {
			// A consumer still reads these frames: their memory stays until it lets go.
			VBM_LOG(VOV_LOG_WARN,
			        "%s(): pool %d has %d frames held, freed at their release\n",
			        "VBMDestroyPool", pool_id, held);
			retired_.push_back(std::move(state));
			return 0;
		}
	}
	give_memory_back(state->pool);
	return 0;
}

void Vbm::forget_retired_frame(VBMFrame *frame)
{
	std::unique_ptr<PoolState> done;
	{
		std::lock_guard lock(retired_mutex_);
		for (auto it = retired_.begin(); it != retired_.end(); ++it) {
			std::vector<VBMFrame> &frames = (*it)->frames;
			if (frame < frames.data() || frame >= frames.data() + frames.size())
				continue;
			std::free(frame->priv.heap_buffer);
			frame->priv.heap_buffer = nullptr;
			bool any_held = std::any_of(frames.begin(), frames.end(), [](VBMFrame &f) {
				return frame_volumes().has(&f);
			});
			if (!any_held) {
				done = std::move(*it);
				retired_.erase(it);
			}
			break;
		}
	}
	if (done)
		give_memory_back(done->pool);
}

int Vbm::mark_unused(int pool_id)
{
	if (!valid_vbm_pool_id(pool_id))
		return -1;
	std::lock_guard lock(mutex_);
	if (owned_[pool_id])
		return -1;
	table_[pool_id] = kFrameSourceMarker;
	return 0;
}

int Vbm::get_frame(int pool_id, VBMFrame **out)
{
	VBMPool *pool = find(pool_id);
	if (!pool || !out || !pool->dequeue)
		return -1;
	VBMFrame scratch{};
	scratch.info.pool_idx = pool_id;
	if (pool->dequeue(&scratch, pool->user) < 0)
		return -1;
	if (scratch.info.index < 0 || scratch.info.index >= pool->config.nr_frames) {
		VBM_LOG(VOV_LOG_ERROR, "%s(): frame index %d outside pool %d\n", "VBMGetFrame",
		        scratch.info.index, pool_id);
		return -1;
	}
	VBMFrame &frame = pool->frames[scratch.info.index];
	if (scratch.mode == 2) {
		std::lock_guard lock(copy_mutex_);
		mode2_copy_ = frame;
		mode2_copy_.mode = 2;
		mode2_copy_.mode_ext = scratch.mode_ext;
		mode2_copy_.line_reg = scratch.line_reg;
		*out = &mode2_copy_;
		return 0;
	}
	frame.mode = scratch.mode;
	frame.mode_ext = scratch.mode_ext;
	frame.line_reg = scratch.line_reg;
	frame.info.timeStamp = scratch.info.timeStamp;
	if (pool_id == 0) {
		bool valid = vbm_pipeline().get_ae_zone(frame.priv.ae_zone) == 0;
		frame.priv.ae_zone_valid = valid ? 1 : 0;
		if (!valid)
			VBM_LOG(VOV_LOG_DEBUG, "%s(%d):Get Ae_Zone failed!\n", "VBMGetFrame",
			        __LINE__);
	}
	*out = &frame;
	return 0;
}

int Vbm::fill(int pool_id)
{
	VBMPool *pool = find(pool_id);
	if (!pool)
		return -1;
	for (int i = 0; i < pool->config.nr_frames; i++) {
		VBMFrame &frame = pool->frames[i];
		if (!frame_volumes().hand_back(&frame, "VBMFillPool"))
			VBM_LOG(VOV_LOG_ERROR, VBM_NO_VOLUME, frame.info.pool_idx,
			        frame.info.index);
	}
	return 0;
}

int Vbm::drain(int pool_id)
{
	VBMPool *pool = find(pool_id);
	if (!pool)
		return -1;
	for (int i = 0; i < pool->config.nr_frames && pool->dequeue; i++) {
		VBMFrame scratch{};
		scratch.info.pool_idx = pool_id;
		pool->dequeue(&scratch, pool->user);
	}
	return 0;
}

int Vbm::flush(int pool_id)
{
	VBMPool *pool = find(pool_id);
	if (!pool)
		return -1;
	auto deadline = std::chrono::steady_clock::now() + kFlushBudget;
	for (int i = 0; i < pool->config.nr_frames; i++) {
		VBMFrame &frame = pool->frames[i];
		std::optional<int> ref = frame_volumes().wait_unreferenced(&frame, deadline);
		if (!ref) {
			VBM_LOG(VOV_LOG_ERROR,
			        "frame:pool_idx=%d, index=%d, virAddr=%x can't find\n",
			        frame.info.pool_idx, frame.info.index,
			        static_cast<unsigned>(
			                reinterpret_cast<uintptr_t>(frame.info.virAddr)));
			return -1;
		}
		if (*ref > 0) {
			VBM_LOG(VOV_LOG_WARN,
			        "frame:pool_idx=%d, index=%d, ref=%d, virAddr=%x maybe "
			        "deadlocked\n",
			        frame.info.pool_idx, frame.info.index, *ref,
			        static_cast<unsigned>(
			                reinterpret_cast<uintptr_t>(frame.info.virAddr)));
			return -1;
		}
	}
	return 0;
}

VBMFrame *Vbm::frame_by_index(int pool_id, int index)
{
	VBMPool *pool = find(pool_id);
	if (!pool || index < 0 || index >= pool->config.nr_frames)
		return nullptr;
	return &pool->frames[index];
}

void Vbm::dump(int pool_id)
{
	VBMPool *pool = find(pool_id);
	if (!pool)
		return;
	for (int i = 0; i < pool->config.nr_frames; i++) {
		VBMFrame &frame = pool->frames[i];
		std::optional<int> ref = frame_volumes().ref(&frame);
		if (ref)
			VBM_LOG(VOV_LOG_DEBUG,
			        "%s(%d):frame->pool_idx=%d, frame->index=%d, frameVol->ref=%d\n",
			        "VBMDumpPool", __LINE__, frame.info.pool_idx, frame.info.index,
			        *ref);
	}
}

void Vbm::dump_info()
{
	// Pool 5 is the frame source's and is never listed.
	for (int id = 0; id < VBM_MAX_POOLS - 1; id++) {
		VBMPool *pool = find(id);
		if (!pool)
			continue;
		VBM_LOG(VOV_LOG_DEBUG, "GROUP:%d\n", id);
		for (int i = 0; i < pool->config.nr_frames; i++)
			VBM_LOG(VOV_LOG_DEBUG, "FRAME:%d  qcount:%d dqcount:%d\n", i,
			        static_cast<int>(std::atomic_ref(pool->frames[i].qcount)
			                                 .load(std::memory_order_relaxed)),
			        static_cast<int>(std::atomic_ref(pool->frames[i].dqcount)
			                                 .load(std::memory_order_relaxed)));
	}
}

} // namespace

int vbm_mark_unused_pool(int pool_id)
{
	return vbm().mark_unused(pool_id);
}

} // namespace vov

using vov::frame_volumes;
using vov::vbm;

extern "C" {

int VBMCreatePool(int pool_id, VBMPoolConfig *config, VBMInterface *iface, void *user)
{
	return vbm().create(pool_id, config, iface, user);
}

int VBMDestroyPool(int pool_id)
{
	return vbm().destroy(pool_id);
}

int VBMGetFrame(int pool_id, VBMFrame **frame)
{
	return vbm().get_frame(pool_id, frame);
}

int VBMLockFrame(VBMFrame *frame)
{
	return frame ? frame_volumes().lock(frame) : -1;
}

int VBMUnLockFrame(VBMFrame *frame)
{
	if (!frame)
		return -1;
	// A mode-2 frame is a copy outside reference counting; any other record is looked up
	// before it is read, as it may be a stranger's or gone.
	if (vbm().is_mode2_copy(frame))
		return 0;
	return frame_volumes().unlock(frame);
}

int VBMReleaseFrame(VBMFrame *frame)
{
	return VBMUnLockFrame(frame);
}

int VBMLockFrameByVaddr(uintptr_t vaddr)
{
	return frame_volumes().lock_by_vaddr(vaddr);
}

int VBMUnlockFrameByVaddr(uintptr_t vaddr)
{
	return frame_volumes().unlock_by_vaddr(vaddr);
}

int VBMLockFrameByPaddr(uint32_t paddr)
{
	return frame_volumes().lock_by_paddr(paddr);
}

int VBMUnlockFrameByPaddr(uint32_t paddr)
{
	return frame_volumes().unlock_by_paddr(paddr);
}

int VBMFillPool(int pool_id)
{
	return vbm().fill(pool_id);
}

int VBMDrainPool(int pool_id)
{
	return vbm().drain(pool_id);
}

int VBMFlushFrame(int pool_id)
{
	return vbm().flush(pool_id);
}

VBMFrame *VBMGetFrameByIndex(int pool_id, int index)
{
	return vbm().frame_by_index(pool_id, index);
}

VBMFrame *VBMGetPoolFrame(int pool_id, int index)
{
	return vbm().frame_by_index(pool_id, index);
}

VBMPool **VBMGetInstance(void)
{
	return vbm().instance();
}

void VBMDumpPool(int pool_id)
{
	vbm().dump(pool_id);
}

void VBMDumpPoolInfo(void)
{
	vbm().dump_info();
}

} // extern "C"
