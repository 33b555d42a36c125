/* The client library's person (motion) detection: frames of the frame channel through a move
 * detector, its rectangles handed to a callback. */
#ifndef QV_PERSON_H
#define QV_PERSON_H

#include <stdint.h>

#include "vov_ivs_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_PERSON_MAX_RECTS 20

typedef struct QvPersonRect {
	int32_t left, top, right, bottom; /* frame pixels */
} QvPersonRect;

/* The rectangles of one frame; entries from count on are 0. */
typedef struct QvPersonDetectResult {
	int32_t count; /* rectangles the detector reported */
	QvPersonRect rect[QV_PERSON_MAX_RECTS];
} QvPersonDetectResult;

#ifdef __cplusplus
static_assert(sizeof(QvPersonDetectResult) == 324, "a person result is 324 bytes");
#else
_Static_assert(sizeof(QvPersonDetectResult) == 324, "a person result is 324 bytes");
#endif

/* Called from the detection thread once per analysed frame with the frame channel's index (4),
 * the result, its size (324) and the low 32 bits of the frame's time stamp. */
typedef void (*QvPersonDetectCallback)(int32_t index, QvPersonDetectResult *result, int32_t size,
                                       int32_t time);

/* Makes a move detector for 640x360 frames and starts a thread that runs every frame of the frame
 * channel through it, handing each result to CALLBACK (which may be NULL): 0, or -1 when the
 * detector cannot be made or started, or no thread. Each call starts one more detector and thread;
 * Qv_SystemDeinit stops them all. Must not run beside the QR scan, which uses the same channel.
 * CALLBACK may call any function of the library, which then waits for no library thread. */
int Qv_PersonDetectStart(QvPersonDetectCallback callback);

/* Makes the move interface with the client library's parameters into *IFACE (GROUP is only
 * named in the failure line; the second argument is not used): 0, or -1 with *IFACE NULL. */
int motion_detect_start(int32_t group, int32_t unused, VOVIVSInterface **iface);
/* Ends IFACE's detector if it was started, and frees IFACE; 0. Not while a thread uses IFACE. */
int motion_detect_stop(int32_t unused, VOVIVSInterface *iface);

#ifdef __cplusplus
}
#endif

#endif /* QV_PERSON_H */
