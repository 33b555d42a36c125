// The base-move detector: a ring of luma copies, the schedule that compares every analysed frame
// with the frame referenceNum frames older, and the block map of each comparison.
#pragma once

#include <cstdint>

#include "src/vov/ivs/ivs_base_move/block_difference.h"
#include "vov_frame_info.h"
#include "vov_ivs_base_move.h"

typedef int (*base_move_release_frame_t)(uintptr_t virAddr);

// The schedule's counters are 64-bit: a camera runs for years, and a period of skipFrameCnt + 1
// or a ring of referenceNum copies must not wrap.
struct base_move_state_t {
	int32_t width, height;
	uint8_t **bufs; // bufNum luma copies of width x height bytes
	int32_t referenceNum;
	int64_t period;   // skipFrameCnt + 1
	int64_t frameCnt; // frames processed so far
	int64_t bufNum;
	int64_t writeIdx;    // the copy that receives the next stored luma
	int64_t refIdx;      // the oldest stored luma
	int64_t startOffset; // frames ignored at the start
	int64_t warmUp;      // the first frame compared
	int32_t threshold;
	int32_t sadMode;
	int32_t lastFlag;    // 1 when the current frame's comparison succeeded
	uint8_t *frame_data; // the current frame's luma, then the comparison's work image
	int32_t simd;
	// Current, reference, work and map images; their data is set before each comparison.
	base_move_image_t cur, ref, work, map;
};

// Called "gmove" in the interface's messages.
struct base_move_t {
	int32_t reserved;
	base_move_state_t *ivsMove;
	base_move_param_input_t param; // the block given at creation
	movesem_t *movesem;            // the result ring, owned by the interface
	base_move_release_frame_t release_frame;
};

// A detector for PARAM, or nullptr after logging why.
base_move_t *vov_alloc_base_move(const base_move_param_input_t *param,
                                 base_move_release_frame_t release_frame);
void vov_free_base_move(base_move_t *move);
// Copies the configured width x height of the frame's luma: 1, or -1 (logged) for a frame with no
// address, another width, fewer rows, or fewer bytes than that.
int vov_base_move_preprocess(base_move_t *move, const FrameInfo *frame);
// Releases the frame, runs the schedule and fills SLOT: 0, or -1 without object, frame or slot.
int vov_base_move_process(base_move_t *move, const FrameInfo *frame,
                          base_move_param_output_t *slot);
int vov_get_base_move_param(base_move_t *move, base_move_param_input_t *param);
// Applies sadMode and sense: 0, or -1 with the detector unchanged.
int vov_set_base_move_param(base_move_t *move, const base_move_param_input_t *param);
int vov_base_move_flush_frame();
