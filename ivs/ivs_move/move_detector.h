// The move interface's algorithm object and the detector's entry points: construction from a
// checked parameter block, rebuild, frame copy-in and analysis into a result slot.
#pragma once

#include <cstdint>
#include <memory>

#include "ivs/ivs_move/ivs_move.h"
#include "vov_ivs_move.h"

// The frame the interface hands to the detector; virAddr is read, width, height and size bound
// what may be read there.
struct move_image_t {
	uintptr_t virAddr; // the luma plane
	int32_t width;
	int32_t height;
	uint32_t pixfmt;
	int64_t timeStamp;
	uint32_t size; // bytes of the frame at virAddr
};

typedef int (*move_release_frame_t)(uintptr_t virAddr);

// Called "gmove" in the interface's messages.
struct move_t {
	std::unique_ptr<IVSMove> ivs_move;
	move_param_input_t param; // the block in force
	movesem_t *movesem;       // the result ring, owned by the interface
	move_release_frame_t release_frame;
};

// 0 when the detector can run with param; otherwise prints the first reason and gives -1.
int move_param_check(const move_param_input_t &param);

// A detector for a checked block, or nullptr after the check's message or when memory for it is
// short.
std::unique_ptr<move_t> alloc_move(const move_param_input_t *param,
                                   move_release_frame_t release_frame);
void free_move(move_t *move);
// Rebuilds the detector from param: 0, or -1 (a refused block, or memory short for the new
// detector) with the old detector and block kept.
int move_set_param(move_t *move, const move_param_input_t *param);
int move_get_param(move_t *move, move_param_input_t *param);
// Copies the frame's luma (the parameters' size) into the detector: 1, or -1 for a frame with no
// address, or fewer pixels or bytes than the parameters' size.
int move_preprocess(move_t *move, const move_image_t *image);
// Releases the frame and analyses the copied luma into out: 0, or -1 without object or slot or
// when memory for the analysis is short.
int move_process(move_t *move, const move_image_t *image, move_param_output_t *out);
int move_flush_frame();
