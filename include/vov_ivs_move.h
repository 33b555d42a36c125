/* The move interface: motion detection on the luma plane by frame difference, contours and
 * tracks, behind the IVS algorithm record.
 *
 * Limits of the algorithm (bench/README.md, the clip set): an untextured object is seen only by
 * its leading and trailing edges, so one moving a few pixels a frame is not reported at all; a
 * change over most of the frame (a lighting step) suppresses results for hold_on calls, objects
 * that enter meanwhile included; camera shake is reported as motion at levels 1, 2 and 4; noise of
 * sigma 20 and more hides movers at levels 3 and 4; a fine flickering pattern is reported at
 * level 2, and a coarser one at every level. */
#ifndef ZERCAM_VOV_IVS_MOVE_H
#define ZERCAM_VOV_IVS_MOVE_H

#include <stddef.h>
#include <stdint.h>

#include "vov_ivs_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The parameter block, 72 bytes, filled by the caller. */
typedef struct move_param_input_t {
	int32_t sense;      /* sensitivity level 0..4 */
	int32_t min_height; /* minimum height of a reported track rectangle */
	int32_t min_width;  /* minimum width of a reported track rectangle */
	int32_t reserved0[2];
	int32_t alternate;    /* non-zero: alternate report-only and detection frames */
	int32_t cell_width;   /* counting-grid cell size in pixels, positive */
	int32_t cell_height;  /* likewise */
	uint8_t large_change; /* non-zero: suppress results after a change over most of the frame */
	uint8_t reserved1[3];
	float area_ratio; /* the large-change limit is (0.6 + area_ratio x 0.4) x width x height;
	                     finite and not negative */
	int32_t hold_on;  /* calls the large-change latch stays on after it is set, >= 0 */
	int32_t hold_off; /* calls after that in which it cannot be set again, >= 0 */
	int32_t reserved2;
	int32_t width;  /* luma size of the frames: a multiple of 16 */
	int32_t height; /* at least 4 */
	int32_t reserved3[3];
} move_param_input_t;

typedef struct move_rect_t {
	int32_t left, top, right, bottom; /* right and bottom one past the region */
} move_rect_t;

typedef struct move_cell_t {
	int32_t row, col;
} move_cell_t;

/* Rectangles and grid cells of one result, 2548 bytes. */
#define MOVE_MAX_RECTS 8
#define MOVE_MAX_CELLS 200
typedef struct move_param_output_t {
	int32_t flag;  /* 1 when count > 0 */
	int32_t count; /* rectangles reported, 0..8 */
	move_rect_t rect[MOVE_MAX_RECTS];
	uint8_t reserved[8];
	/* Cells holding moving pixels inside the last reported rectangle that had any, in cell
	 * order, with their pixel counts inside it. */
	move_cell_t cell[MOVE_MAX_CELLS];
	int32_t cellCount[MOVE_MAX_CELLS];
	int32_t cellNum;
} move_param_output_t;

#ifdef __cplusplus
#define ZERCAM_IVS_MOVE_ASSERT static_assert
#else
#define ZERCAM_IVS_MOVE_ASSERT _Static_assert
#endif
ZERCAM_IVS_MOVE_ASSERT(sizeof(move_param_input_t) == 72, "the parameter block is 72 bytes");
ZERCAM_IVS_MOVE_ASSERT(offsetof(move_param_input_t, alternate) == 20, "alternate at 20");
ZERCAM_IVS_MOVE_ASSERT(offsetof(move_param_input_t, large_change) == 32, "large_change at 32");
ZERCAM_IVS_MOVE_ASSERT(offsetof(move_param_input_t, area_ratio) == 36, "area_ratio at 36");
ZERCAM_IVS_MOVE_ASSERT(offsetof(move_param_input_t, hold_off) == 44, "hold_off at 44");
ZERCAM_IVS_MOVE_ASSERT(offsetof(move_param_input_t, width) == 52, "width at 52");
ZERCAM_IVS_MOVE_ASSERT(offsetof(move_param_input_t, height) == 56, "height at 56");
ZERCAM_IVS_MOVE_ASSERT(sizeof(move_param_output_t) == 2548, "a move result is 2548 bytes");
ZERCAM_IVS_MOVE_ASSERT(offsetof(move_param_output_t, count) == 4, "count at 4");
ZERCAM_IVS_MOVE_ASSERT(offsetof(move_param_output_t, rect) == 8, "rectangles from 8");
ZERCAM_IVS_MOVE_ASSERT(offsetof(move_param_output_t, cell) == 144, "cells from 144");
ZERCAM_IVS_MOVE_ASSERT(offsetof(move_param_output_t, cellCount) == 1744, "counts from 1744");
ZERCAM_IVS_MOVE_ASSERT(offsetof(move_param_output_t, cellNum) == 2544, "cellNum at 2544");
#undef ZERCAM_IVS_MOVE_ASSERT

/* Prints the version line and returns a record holding a copy of *param, or NULL (a NULL param
 * is refused). init creates the detector; the caller runs exit before destroying the record. */
VOVIVSInterface *VOV_IVS_CreateMoveInterface(move_param_input_t *param);
void VOV_IVS_DestroyMoveInterface(VOVIVSInterface *iface);

#ifdef __cplusplus
}
#endif

#endif
