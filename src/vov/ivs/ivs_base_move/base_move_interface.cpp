// The base-move interface: the IVS algorithm record around the base-move detector, and its
// six-slot result ring whose slots own their block maps.
#include <cstdlib>
#include <cstring>

#include "src/vov/ivs/ivs_base_move/base_move_debug.h"
#include "src/vov/ivs/ivs_base_move/base_move_detector.h"
#include "src/vov/ivs/ivs_base_move/base_move_log.h"
#include "src/vov/ivs/ivs_frame.h"
#include "vov_ivs_base_move.h"

// Wraps the base-move detector in a table of callbacks driven through one interface record.
// Creation copies the parameters and fills the table; init then builds the detector and its result
// ring and keeps the detector in priv, which the per-frame and parameter callbacks need. For each
// frame, preprocess copies the luma in, then process runs the schedule and fills the slot at the
// write index. getResult hands the slots out in the same order by a separate read index.
std::atomic<int32_t> g_base_move_debug{0};

namespace {

constexpr int32_t kPixfmtNv12 = 10;

// The record and the copy of the parameter block behind it, one allocation.
struct BaseMoveInterfaceBlock {
	// Must stay the first member: callers hold its address, and destroy frees the whole allocation
	// through it.
	VOVIVSInterface iface;
	base_move_param_input_t param;
};

// The ring control and its six results, one allocation.
struct BaseMoveRing {
	// Must stay first as well, since ring_of casts the detector's movesem pointer back to the
	// whole ring.
	movesem_t control;
	base_move_param_output_t slots[VOV_IVS_RESULT_SLOTS];
};

bool debugging()
{
	// Relaxed order is enough, as the word only switches logging and guards no other data.
	return (g_base_move_debug.load(std::memory_order_relaxed) & 1) != 0;
}

// Null, after logging, before init and after exit. FORMAT needs exactly one %s, which takes OP.
base_move_t *gmove_of(VOVIVSInterface *iface, const char *op, const char *format)
{
	auto *gmove = iface ? static_cast<base_move_t *>(iface->priv) : nullptr;
	if (!gmove)
		BASE_MOVE_IFACE_LOG(format, op);
	return gmove;
}

base_move_t *gmove_of(VOVIVSInterface *iface, const char *op)
{
	return gmove_of(iface, op, "%s:gmove is NULL !\n");
}

BaseMoveRing *ring_of(base_move_t *gmove)
{
	return reinterpret_cast<BaseMoveRing *>(gmove->movesem);
}

// Non-zero bytes of a result's map; a slot without a map has none.
int changed_blocks(const base_move_param_output_t &slot)
{
	int changed = 0;
	for (int32_t i = 0; slot.data && i < slot.datalen; i++)
		changed += slot.data[i] != 0;
	return changed;
}

// Also right for a ring with missing maps, as free ignores a null pointer.
void free_ring(BaseMoveRing *ring)
{
	for (base_move_param_output_t &slot : ring->slots)
		std::free(slot.data);
	std::free(ring);
}

int BaseMoveInit(VOVIVSInterface *iface)
{
	if (!iface || !iface->param) {
		BASE_MOVE_IFACE_LOG("%s:param is NULL!\n", "BaseMoveInit");
		return -1;
	}
	// A second init would leak the detector that runs.
	if (iface->priv) {
		BASE_MOVE_IFACE_LOG("%s:gmove is not NULL !\n", "BaseMoveInit");
		return -1;
	}
	const auto *param = static_cast<const base_move_param_input_t *>(iface->param);
	// Creation refuses sizes that are not positive multiples of 8, so the map size below is exact:
	// 1920 x 1080 gives 32400 bytes, the 240 x 135 blocks reported as datalen.
	base_move_t *gmove = vov_alloc_base_move(param, ivs_release_frame);
	if (!gmove) {
		BASE_MOVE_IFACE_LOG("vov_alloc_move() error !\n");
		return -1;
	}
	auto *ring = static_cast<BaseMoveRing *>(std::calloc(1, sizeof(BaseMoveRing)));
	if (!ring) {
		BASE_MOVE_IFACE_LOG("calloc movesem error !\n");
		vov_free_base_move(gmove);
		return -1;
	}
	// A slot whose map could not be allocated fails its comparisons and keeps ret 0.
	const int64_t map_bytes = int64_t{param->width} * param->height / 64;
	for (base_move_param_output_t &slot : ring->slots)
		slot.data = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(map_bytes), 1));
	ring->control.result = ring->slots;
	gmove->movesem = &ring->control;
	// Set last, so a failed init leaves priv null and can be tried again.
	iface->priv = gmove;
	return 0;
}

void BaseMoveExit(VOVIVSInterface *iface)
{
	base_move_t *gmove = gmove_of(iface, "BaseMoveExit");
	if (!gmove)
		return;
	// The ring goes first, because its address is held in the detector.
	free_ring(ring_of(gmove));
	vov_free_base_move(gmove);
	iface->priv = nullptr;
}

int BaseMovePreprocessSync(VOVIVSInterface *iface, FrameInfo *frame)
{
	base_move_t *gmove = gmove_of(iface, "BaseMovePreprocessSync", "%s:gmove is NULL!\n");
	if (!gmove)
		return -1;
	return vov_base_move_preprocess(gmove, frame);
}

// The work is finished when the call returns. Preprocess must have copied this frame's luma
// before, as the detector releases the frame before it compares.
int BaseMoveProcessAsync(VOVIVSInterface *iface, FrameInfo *frame)
{
	base_move_t *gmove = gmove_of(iface, "BaseMoveProcessAsync", "%s:gmove is NULL!\n");
	if (!gmove)
		return -1;
	movesem_t &sem = *gmove->movesem;
	const int32_t id = sem.write_idx;
	base_move_param_output_t &slot = ring_of(gmove)->slots[id];
	const int ret = vov_base_move_process(gmove, frame, &slot);
	// Logged before the error test, so a refused frame shows up too, with the values its slot
	// already held.
	if (debugging() && id == 0) {
		BASE_MOVE_IFACE_LOG("result: write id = %d, ret = %d, datalen = %d ret = %d\n", id,
		                    slot.ret, slot.datalen, ret);
		if (const int changed = changed_blocks(slot))
			BASE_MOVE_IFACE_LOG("result: write cnt = %d\n", changed);
	}
	if (ret < 0) {
		BASE_MOVE_IFACE_LOG("vov_move_process() error !\n");
		return ret;
	}
	// Only a success moves the index, from the last slot back to 0; after a refusal the next frame
	// uses the same slot.
	if (ret == 0)
		sem.write_idx = (id + 1) % VOV_IVS_RESULT_SLOTS;
	return ret;
}

// The caller gets a pointer into the ring, not a copy: it must not free it, and the contents
// change when the writer reaches that slot again. One call per successful process call keeps the
// two indexes in step.
int BaseMoveGetResult(VOVIVSInterface *iface, void **result)
{
	base_move_t *gmove = gmove_of(iface, "BaseMoveGetResult");
	if (!gmove || !result)
		return -1;
	movesem_t &sem = *gmove->movesem;
	const int32_t id = sem.read_idx;
	base_move_param_output_t &slot = ring_of(gmove)->slots[id];
	if (debugging()) {
		BASE_MOVE_IFACE_LOG("result: read id = %d, ret = %d, datalen = %d\n", id, slot.ret,
		                    slot.datalen);
		BASE_MOVE_IFACE_LOG("result: read cnt = %d\n", changed_blocks(slot));
	}
	*result = &slot;
	sem.read_idx = (id + 1) % VOV_IVS_RESULT_SLOTS;
	return 0;
}

// Nothing to give back, as the slots belong to the ring until exit.
int BaseMoveReleaseResult(VOVIVSInterface *, void *)
{
	return 0;
}

// Hands back the block given at creation; values applied later by BaseMoveSetParam do not appear
// in it.
int BaseMoveGetParam(VOVIVSInterface *iface, void *param)
{
	base_move_t *gmove = gmove_of(iface, "BaseMoveGetParam");
	if (!gmove)
		return -1;
	return vov_get_base_move_param(gmove, static_cast<base_move_param_input_t *>(param));
}

// Only sense and sadMode take effect, since the buffers and the schedule are fixed at init.
int BaseMoveSetParam(VOVIVSInterface *iface, void *param)
{
	base_move_t *gmove = gmove_of(iface, "BaseMoveSetParam");
	if (!gmove)
		return -1;
	return vov_set_base_move_param(gmove, static_cast<const base_move_param_input_t *>(param));
}

int BaseMoveFlushFrame(VOVIVSInterface *iface)
{
	if (!gmove_of(iface, "BaseMoveFlushFrame"))
		return -1;
	return vov_base_move_flush_frame();
}

} // namespace

extern "C" VOVIVSInterface *VOV_IVS_CreateBaseMoveInterface(base_move_param_input_t *param)
{
	if (!param) {
		BASE_MOVE_IFACE_LOG("%s:param is NULL!\n", "VOV_IVS_CreateBaseMoveInterface");
		return nullptr;
	}
	auto *block = static_cast<BaseMoveInterfaceBlock *>(
	        std::calloc(1, sizeof(BaseMoveInterfaceBlock)));
	if (!block) {
		BASE_MOVE_IFACE_LOG("calloc baseMoveInterface is NULL!\n");
		return nullptr;
	}
	block->param = *param;
	VOVIVSInterface &iface = block->iface;
	// Points at the block's own copy, so the caller's parameters need not outlive this call.
	iface.param = &block->param;
	iface.paramSize = sizeof(base_move_param_input_t);
	iface.pixfmt = kPixfmtNv12;
	iface.init = BaseMoveInit;
	iface.exit = BaseMoveExit;
	iface.preProcessSync = BaseMovePreprocessSync;
	iface.processAsync = BaseMoveProcessAsync;
	iface.getResult = BaseMoveGetResult;
	iface.releaseResult = BaseMoveReleaseResult;
	iface.getParam = BaseMoveGetParam;
	iface.setParam = BaseMoveSetParam;
	iface.flushFrame = BaseMoveFlushFrame;
	return &iface;
}

// Frees the record and its parameter copy only. BaseMoveExit must run first, as it finds the
// detector and ring through priv.
extern "C" void VOV_IVS_DestroyBaseMoveInterface(VOVIVSInterface *iface)
{
	std::free(iface);
}
