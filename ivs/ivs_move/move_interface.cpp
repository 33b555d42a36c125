// The move interface: the IVS algorithm record around the move detector, and its six-slot result
// ring. Each operation is a thin shell over the detector's entry points.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ivs/ivs_move/move_detector.h"
#include "src/vov/ivs/ivs_frame.h"
#include "vov_ivs_move.h"
#include "vov_system_util.h"

namespace {

constexpr const char *kVersion = "1.0.5";
constexpr int32_t kPixfmtNv12 = 10;

// The record and the copy of the parameter block behind it, one allocation.
struct MoveInterfaceBlock {
	// Must stay the first member: callers hold this member's address, and
	// VOV_IVS_DestroyMoveInterface passes that same address to free for the whole block.
	VOVIVSInterface iface;
	move_param_input_t param;
};

// The interface's algorithm object and the result ring it owns.
struct MoveRing {
	// Must stay the first member: move_t keeps only a pointer to it, and ring_of casts that
	// pointer back to the whole ring.
	movesem_t control;
	move_param_output_t slots[VOV_IVS_RESULT_SLOTS];
};

// Null covers both a null record and one whose priv is not set, before MoveInit or after MoveExit;
// op names the calling operation in the message.
move_t *gmove_of(VOVIVSInterface *iface, const char *op)
{
	move_t *gmove = iface ? static_cast<move_t *>(iface->priv) : nullptr;
	if (!gmove)
		std::printf("%s:gmove is NULL !\n", op);
	return gmove;
}

MoveRing *ring_of(move_t *gmove)
{
	return reinterpret_cast<MoveRing *>(gmove->movesem);
}

// A negative size becomes 0 before the unsigned cast; otherwise -1 would turn into 4294967295 and
// pass the byte check in move_preprocess.
move_image_t image_of(const FrameInfo &frame)
{
	return {reinterpret_cast<uintptr_t>(frame.virAddr),
	        frame.width,
	        frame.height,
	        (uint32_t)frame.pixfmt,
	        frame.timeStamp,
	        (uint32_t)std::max(frame.size, 0)};
}

int MoveInit(VOVIVSInterface *iface)
{
	if (!is_move_simd_enabled()) {
		std::fputs("unsupport vez on this chip", stdout);
		return -1;
	}
	if (!iface || !iface->param) {
		std::printf("%s:param is NULL!\n", "MoveInit");
		return -1;
	}
	// A second init would leak the detector that runs.
	if (iface->priv) {
		std::printf("%s:gmove is not NULL !\n", "MoveInit");
		return -1;
	}
	// Both stay owned here until every step has succeeded, so an early return frees them and
	// leaves priv null for another try.
	std::unique_ptr<move_t> gmove;
	std::unique_ptr<MoveRing> ring;
	try {
		gmove = alloc_move(static_cast<move_param_input_t *>(iface->param),
		                   ivs_release_frame);
		if (!gmove) {
			std::fputs("alloc_move() error !", stdout);
			return -1;
		}
		ring = std::make_unique<MoveRing>();
	} catch (const std::bad_alloc &) {
		// A set gmove means the detector was built and the ring's allocation threw.
		std::fputs(gmove ? "calloc() error !" : "alloc_move() error !", stdout);
		return -1;
	}
	ring->control.result = ring->slots;
	// From here the ring hangs on a raw pointer, which MoveExit takes back into ownership.
	gmove->movesem = &ring.release()->control;
	iface->priv = gmove.release();
	return 0;
}

void MoveExit(VOVIVSInterface *iface)
{
	move_t *gmove = gmove_of(iface, "MoveExit");
	if (!gmove)
		return;
	// Fetched before free_move, because ring_of reads the pointer out of gmove.
	std::unique_ptr<MoveRing> ring(ring_of(gmove));
	free_move(gmove);
	iface->priv = nullptr;
}

int MovePreprocessSync(VOVIVSInterface *iface, FrameInfo *frame)
{
	move_t *gmove = gmove_of(iface, "MovePreprocessSync");
	if (!gmove)
		return -1;
	// A null frame becomes a zeroed image, which move_preprocess refuses for its address 0.
	const move_image_t image = frame ? image_of(*frame) : move_image_t{};
	if (move_preprocess(gmove, &image) < 0) {
		std::fputs("move_preprocess() error !", stdout);
		return -1;
	}
	return 0;
}

// The analysis runs to its end inside this call, on the luma that MovePreprocessSync copied
// earlier; the frame passed here is only released.
int MoveProcessAsync(VOVIVSInterface *iface, FrameInfo *frame)
{
	move_t *gmove = gmove_of(iface, "MoveProcessAsync");
	if (!gmove)
		return -1;
	movesem_t &sem = *gmove->movesem;
	const move_image_t image = frame ? image_of(*frame) : move_image_t{};
	// The result is written straight into the ring. On failure write_idx stays, so the next frame
	// reuses the slot, though a non-null frame has been released by then.
	if (!frame || move_process(gmove, &image, &ring_of(gmove)->slots[sem.write_idx]) < 0) {
		std::fputs("move_process() error !", stdout);
		return -1;
	}
	// With six slots, index 5 is followed by (5 + 1) % 6 = 0.
	sem.write_idx = (sem.write_idx + 1) % VOV_IVS_RESULT_SLOTS;
	return 0;
}

int MoveGetResult(VOVIVSInterface *iface, void **result)
{
	move_t *gmove = gmove_of(iface, "MoveGetResult");
	if (!gmove || !result)
		return -1;
	// The caller gets a pointer into the ring, not a copy, and must fetch once per successful
	// MoveProcessAsync to keep both indices in step.
	movesem_t &sem = *gmove->movesem;
	*result = &ring_of(gmove)->slots[sem.read_idx];
	sem.read_idx = (sem.read_idx + 1) % VOV_IVS_RESULT_SLOTS;
	return 0;
}

int MoveReleaseResult(VOVIVSInterface *, void *)
{
	return 0;
}

int MoveGetParam(VOVIVSInterface *iface, void *param)
{
	move_t *gmove = gmove_of(iface, "MoveGetParam");
	if (!gmove)
		return -1;
	return move_get_param(gmove, static_cast<move_param_input_t *>(param));
}

// Only the detector and its own block change: the ring keeps its indices, and iface->param keeps
// the block that a later MoveInit starts from.
int MoveSetParam(VOVIVSInterface *iface, void *param)
{
	move_t *gmove = gmove_of(iface, "MoveSetParam");
	if (!gmove)
		return -1;
	return move_set_param(gmove, static_cast<const move_param_input_t *>(param));
}

int MoveFlushFrame(VOVIVSInterface *iface)
{
	if (!gmove_of(iface, "MoveFlushFrame"))
		return -1;
	return move_flush_frame();
}

} // namespace

extern "C" VOVIVSInterface *VOV_IVS_CreateMoveInterface(move_param_input_t *param)
{
	std::printf("IVS Version:%s built: %s %s\n", kVersion, __DATE__, __TIME__);
	if (!param) {
		std::printf("%s:param is NULL!\n", "VOV_IVS_CreateMoveInterface");
		return nullptr;
	}
	// The zero fill matters: MoveInit refuses a record whose priv is not null.
	auto *block = static_cast<MoveInterfaceBlock *>(std::calloc(1, sizeof(MoveInterfaceBlock)));
	if (!block) {
		std::fputs("calloc is NULL!", stdout);
		return nullptr;
	}
	// Copied, so the caller's block need not outlive this call; its values are checked only in
	// MoveInit.
	block->param = *param;
	VOVIVSInterface &iface = block->iface;
	iface.param = &block->param;
	iface.paramSize = sizeof(move_param_input_t);
	iface.pixfmt = kPixfmtNv12;
	iface.init = MoveInit;
	iface.exit = MoveExit;
	iface.preProcessSync = MovePreprocessSync;
	iface.processAsync = MoveProcessAsync;
	iface.getResult = MoveGetResult;
	iface.releaseResult = MoveReleaseResult;
	iface.getParam = MoveGetParam;
	iface.setParam = MoveSetParam;
	iface.flushFrame = MoveFlushFrame;
	return &iface;
}

// Frees the record and its parameter copy only, so MoveExit must run first to free the detector
// and the ring.
extern "C" void VOV_IVS_DestroyMoveInterface(VOVIVSInterface *iface)
{
	std::free(iface);
}
