/* The record through which the IVS drivers (the IVS module and the client library's person
 * detection) run one analysis algorithm, and the six-slot result ring the algorithms keep. */
#ifndef ZERCAM_VOV_IVS_INTERFACE_H
#define ZERCAM_VOV_IVS_INTERFACE_H

#include <stdint.h>

#include "vov_frame_info.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Slots of every algorithm's result ring. */
#define VOV_IVS_RESULT_SLOTS 6

typedef struct VOVIVSInterface VOVIVSInterface;

/* Every operation takes the record first and finds the algorithm object through priv. */
struct VOVIVSInterface {
	void *param;       /* the parameter block, a copy behind the record */
	int32_t paramSize; /* its size in bytes */
	int32_t pixfmt;    /* pixel format the algorithm expects (10, NV12); no driver reads it */
	int (*init)(VOVIVSInterface *iface);
	void (*exit)(VOVIVSInterface *iface);
	int (*preProcessSync)(VOVIVSInterface *iface, FrameInfo *frame);
	int (*processAsync)(VOVIVSInterface *iface, FrameInfo *frame);
	int (*getResult)(VOVIVSInterface *iface, void **result);
	int (*releaseResult)(VOVIVSInterface *iface, void *result);
	int (*getParam)(VOVIVSInterface *iface, void *param);
	int (*setParam)(VOVIVSInterface *iface, void *param);
	int (*flushFrame)(VOVIVSInterface *iface);
	void *priv; /* the algorithm object; NULL until init succeeds and after exit */
};

/* The result ring: processAsync fills slot write_idx, getResult hands out slot read_idx, each
 * then moving on modulo six. Nothing counts the stored results. */
typedef struct movesem_t {
	int32_t read_idx;
	int32_t write_idx;
	void *result; /* VOV_IVS_RESULT_SLOTS result records */
} movesem_t;

#if UINTPTR_MAX == 0xFFFFFFFFu
#ifdef __cplusplus
static_assert(sizeof(VOVIVSInterface) == 52, "the interface record is 52 bytes on the camera");
static_assert(sizeof(movesem_t) == 12, "the ring control is 12 bytes on the camera");
#else
_Static_assert(sizeof(VOVIVSInterface) == 52, "the interface record is 52 bytes on the camera");
_Static_assert(sizeof(movesem_t) == 12, "the ring control is 12 bytes on the camera");
#endif
#endif

#ifdef __cplusplus
}
#endif

#endif
