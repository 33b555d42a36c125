/* The base-move interface: change between two luma images a fixed number of frames apart, as one
 * byte per 8x8 block, behind the IVS algorithm record. */
#ifndef ZERCAM_VOV_IVS_BASE_MOVE_H
#define ZERCAM_VOV_IVS_BASE_MOVE_H

#include <stddef.h>
#include <stdint.h>

#include "vov_ivs_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The parameter block, 56 bytes, filled by the caller. */
typedef struct base_move_param_input_t {
	int32_t skipFrameCnt; /* frames skipped between two analysed frames, >= 0 */
	int32_t referenceNum; /* distance in frames between the two compared images, > 0 */
	int32_t sadMode;      /* comparison mode: 0 */
	int32_t sense;        /* sensitivity 0..3: per-pixel threshold 30, 20, 15, 10 */
	int32_t reserved0[2];
	int32_t width;  /* frame size in pixels, multiples of 8 */
	int32_t height; /* likewise */
	int32_t reserved1[6];
} base_move_param_input_t;

/* One result. The map is fresh only when ret is 1; otherwise it holds what an earlier result of
 * the same slot left there. */
typedef struct base_move_param_output_t {
	int32_t ret;     /* 1 when this frame was compared with its reference */
	uint8_t *data;   /* one byte per 8x8 block, width / 8 bytes a row, owned by the slot */
	int32_t datalen; /* (width / 8) x (height / 8) */
	int64_t timeStamp;
} base_move_param_output_t;

#ifdef __cplusplus
#define ZERCAM_IVS_BASE_MOVE_ASSERT static_assert
#else
#define ZERCAM_IVS_BASE_MOVE_ASSERT _Static_assert
#endif
ZERCAM_IVS_BASE_MOVE_ASSERT(sizeof(base_move_param_input_t) == 56,
                            "the parameter block is 56 bytes");
ZERCAM_IVS_BASE_MOVE_ASSERT(offsetof(base_move_param_input_t, sense) == 12, "sense at 12");
ZERCAM_IVS_BASE_MOVE_ASSERT(offsetof(base_move_param_input_t, width) == 24, "width at 24");
ZERCAM_IVS_BASE_MOVE_ASSERT(offsetof(base_move_param_input_t, height) == 28, "height at 28");
#if UINTPTR_MAX == 0xFFFFFFFFu && defined(__mips__)
ZERCAM_IVS_BASE_MOVE_ASSERT(sizeof(base_move_param_output_t) == 24, "a result is 24 bytes");
ZERCAM_IVS_BASE_MOVE_ASSERT(offsetof(base_move_param_output_t, timeStamp) == 16,
                            "the time stamp at 16");
#endif
#undef ZERCAM_IVS_BASE_MOVE_ASSERT

/* Returns a record holding a copy of *param (NULL for a NULL param or when out of memory). init
 * creates the detector; the caller runs exit before destroying the record. */
VOVIVSInterface *VOV_IVS_CreateBaseMoveInterface(base_move_param_input_t *param);
void VOV_IVS_DestroyBaseMoveInterface(VOVIVSInterface *iface);

#ifdef __cplusplus
}
#endif

#endif
