// The base-move detector: creation with its derived schedule, the luma copy-in, and the schedule
// that stores luma copies and compares each analysed frame with its reference.
#include "src/vov/ivs/ivs_base_move/base_move_detector.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "src/vov/ivs/ivs_base_move/base_move_dump.h"
#include "src/vov/ivs/ivs_base_move/base_move_log.h"
#include "vov_system_util.h"

namespace {

// The per-pixel threshold of a sensitivity, or -1 for an unknown one.
int32_t threshold_of(int32_t sense)
{
	static constexpr int32_t kThresholds[] = {30, 20, 15, 10};
	return sense >= 0 && sense < 4 ? kThresholds[sense] : -1;
}

int64_t luma_bytes(const base_move_state_t &s)
{
	return int64_t{s.width} * s.height;
}

// Bytes a ring may take: what the address space and the machine's memory can hold.
int64_t memory_limit()
{
	const long pages = sysconf(_SC_PHYS_PAGES);
	const long page = sysconf(_SC_PAGESIZE);
	if (pages <= 0 || page <= 0 || pages > PTRDIFF_MAX / page)
		return PTRDIFF_MAX;
	return static_cast<int64_t>(pages) * page;
}

void set_images(base_move_state_t &s)
{
	s.cur = s.ref = s.work = {nullptr, 0, s.width, s.width, s.height};
	s.map = {nullptr, 0, s.width >> 3, s.width >> 3, s.height >> 3};
}

void free_state(base_move_state_t *s)
{
	if (!s)
		return;
	std::free(s->frame_data);
	for (int64_t i = 0; s->bufs && i < s->bufNum; i++)
		std::free(s->bufs[i]);
	std::free(s->bufs);
	std::free(s);
}

// Fills move->ivsMove from move->param; on failure the caller frees what it holds.
int IVSMove_init(base_move_t *move)
{
	const base_move_param_input_t &p = move->param;
	if (p.skipFrameCnt < 0 || p.referenceNum < 1) {
		BASE_MOVE_LOG("skipFrameCnt or referenceNum out of range\n");
		return -1;
	}
	auto *s = static_cast<base_move_state_t *>(std::calloc(1, sizeof(base_move_state_t)));
	if (!s) {
		BASE_MOVE_LOG("malloc ivsMove failed\n");
		return -1;
	}
	move->ivsMove = s;
	s->width = p.width;
	s->height = p.height;
	s->referenceNum = p.referenceNum;
	s->period = int64_t{p.skipFrameCnt} + 1;
	// k, the smallest k >= 1 with k x period >= referenceNum: the first comparison is at frame
	// k x period, against the frame stored referenceNum frames before it.
	const int64_t k = (p.referenceNum + s->period - 1) / s->period;
	s->warmUp = k * s->period;
	s->startOffset = s->warmUp - p.referenceNum;
	s->bufNum = k + 1;
	if (p.sadMode != 0) {
		BASE_MOVE_LOG("sad mode error\n");
		return -1;
	}
	const int64_t luma = luma_bytes(*s);
	// Frame records carry 32-bit sizes; larger frames cannot come.
	if (p.width <= 0 || p.height <= 0 || luma > INT32_MAX) {
		BASE_MOVE_LOG("width %d or height %d out of range\n", p.width, p.height);
		return -1;
	}
	// The comparison works on 8 x 8 blocks and refuses every other size, frame after frame.
	if (p.width % 8 != 0 || p.height % 8 != 0) {
		BASE_MOVE_LOG("width %d and height %d must be multiples of 8\n", p.width, p.height);
		return -1;
	}
	if ((s->bufNum + 1) * luma + s->bufNum * int64_t{sizeof(uint8_t *)} > memory_limit()) {
		BASE_MOVE_LOG("%lld luma copies of %dx%d do not fit\n", (long long)s->bufNum,
		              p.width, p.height);
		return -1;
	}
	s->simd = is_video_simd_enabled() == 1;
	s->bufs = static_cast<uint8_t **>(
	        std::calloc(static_cast<size_t>(s->bufNum), sizeof(uint8_t *)));
	if (!s->bufs) {
		BASE_MOVE_LOG("malloc bufs error\n");
		return -1;
	}
	for (int64_t i = 0; i < s->bufNum; i++) {
		s->bufs[i] = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(luma), 1));
		if (!s->bufs[i]) {
			BASE_MOVE_LOG("malloc bufs[%lld] error\n", (long long)i);
			return -1;
		}
	}
	s->frame_data = static_cast<uint8_t *>(std::calloc(static_cast<size_t>(luma), 1));
	if (!s->frame_data) {
		BASE_MOVE_LOG("calloc frame_data failed!\n");
		return -1;
	}
	set_images(*s);
	// An unknown sensitivity at creation counts every non-zero difference.
	s->threshold = std::max(threshold_of(p.sense), 0);
	return 0;
}

int reset_param(base_move_state_t &s, const base_move_param_input_t &p)
{
	const int32_t threshold = threshold_of(p.sense);
	if (threshold < 0) {
		BASE_MOVE_LOG("sense value error, %d\n", p.sense);
		return -1;
	}
	if (p.sadMode != 0) {
		BASE_MOVE_LOG("sad mode error %d\n", p.sadMode);
		return -1;
	}
	s.sadMode = p.sadMode;
	s.threshold = threshold;
	set_images(s);
	return 0;
}

void advance_ring(base_move_state_t &s)
{
	s.writeIdx = (s.writeIdx + 1) % s.bufNum;
	if (s.writeIdx == s.refIdx)
		s.refIdx = (s.refIdx + 1) % s.bufNum;
}

// One frame of the schedule: stores fall on frames startOffset + j x period, comparisons on
// warmUp + i x period, each against the copy stored referenceNum frames earlier.
void run_schedule(base_move_state_t &s, uint8_t *map)
{
	const int64_t n = s.frameCnt++;
	if (n < s.startOffset)
		return;
	s.lastFlag = 0;
	const bool store = (n + s.referenceNum) % s.period == 0;
	const bool compare = n % s.period == 0 && n >= s.warmUp;
	if (!store && !compare)
		return;
	std::memcpy(s.bufs[s.writeIdx], s.frame_data, static_cast<size_t>(luma_bytes(s)));
	if (compare) {
		s.cur.data = s.bufs[s.writeIdx];
		s.ref.data = s.bufs[s.refIdx];
		s.work.data = s.frame_data;
		s.map.data = map;
		s.lastFlag = sad(s.cur, s.ref, s.work, s.map, s.sadMode, s.threshold, s.simd) == 0;
	}
	if (store)
		advance_ring(s);
}

} // namespace

base_move_t *vov_alloc_base_move(const base_move_param_input_t *param,
                                 base_move_release_frame_t release_frame)
{
	auto *move = static_cast<base_move_t *>(std::calloc(1, sizeof(base_move_t)));
	if (!move) {
		BASE_MOVE_LOG("calloc ivs move failed\n");
		return nullptr;
	}
	move->param = *param;
	move->release_frame = release_frame;
	if (IVSMove_init(move) != 0) {
		free_state(move->ivsMove);
		move->ivsMove = nullptr;
		BASE_MOVE_LOG("IVSMove_init failed\n");
		std::free(move);
		return nullptr;
	}
	return move;
}

void vov_free_base_move(base_move_t *move)
{
	if (!move)
		return;
	free_state(move->ivsMove);
	std::free(move);
}

int vov_base_move_preprocess(base_move_t *move, const FrameInfo *frame)
{
	if (!move || !move->ivsMove || !frame) {
		BASE_MOVE_LOG("move=%p, frame=%p is NULL\n", static_cast<void *>(move),
		              static_cast<const void *>(frame));
		return -1;
	}
	const base_move_state_t &s = *move->ivsMove;
	const int64_t luma = luma_bytes(s);
	// The copy takes the configured rows of the configured width: a frame of another width or
	// fewer rows would mix its bytes with the last work image, and a taller one (its height
	// padded) holds them first.
	if (!frame->virAddr || frame->width != s.width || frame->height < s.height ||
	    luma > frame->size) {
		BASE_MOVE_LOG("frame %p of %dx%d (%d bytes) refused for %dx%d\n", frame->virAddr,
		              frame->width, frame->height, frame->size, s.width, s.height);
		return -1;
	}
	std::memcpy(s.frame_data, frame->virAddr, static_cast<size_t>(luma));
	return 1;
}

int vov_base_move_process(base_move_t *move, const FrameInfo *frame, base_move_param_output_t *slot)
{
	if (!move || !move->ivsMove) {
		BASE_MOVE_LOG("move is NULL !\n");
		return -1;
	}
	if (!slot || !frame) {
		BASE_MOVE_LOG("result is NULL !\n");
		return -1;
	}
	base_move_dump(*frame);
	if (move->release_frame)
		move->release_frame(reinterpret_cast<uintptr_t>(frame->virAddr));
	base_move_state_t &s = *move->ivsMove;
	run_schedule(s, slot->data);
	slot->ret = s.lastFlag;
	slot->timeStamp = frame->timeStamp;
	slot->datalen = (s.width / 8) * (s.height / 8);
	return 0;
}

int vov_get_base_move_param(base_move_t *move, base_move_param_input_t *param)
{
	if (!move || !param) {
		BASE_MOVE_LOG("move is NULL\n");
		return -1;
	}
	*param = move->param;
	return 0;
}

int vov_set_base_move_param(base_move_t *move, const base_move_param_input_t *param)
{
	if (!move || !move->ivsMove || !param) {
		BASE_MOVE_LOG("move=%p, param=%p is NULL\n", static_cast<void *>(move),
		              static_cast<const void *>(param));
		return -1;
	}
	return reset_param(*move->ivsMove, *param);
}

int vov_base_move_flush_frame()
{
	return 0;
}
