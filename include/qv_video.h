/* The client library's video: the main and sub encoded streams delivered pack by pack to a
 * callback, their bit-rate, key-frame, night-mode and resolution requests, and a JPEG snapshot. */
#ifndef QV_VIDEO_H
#define QV_VIDEO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Called from the stream's thread once per pack, or twice for a pack that wraps around the end of
 * the stream ring; DATA is valid only during the call. The callback may call any function of the
 * library; none then waits for a library thread. Failing fetches are tried again after 10 ms,
 * doubling to 1 s, with one line on standard output when they start failing and one when they
 * recover. */
typedef void (*QvVideoStreamCallback)(int32_t userArg, void *data, int32_t length, int32_t seq);

/* STREAMINDEX 0 is the main stream (channel 1), 1 the sub stream (channel 2). */
int Qv_VideoStreamStart(int streamIndex, int32_t bitrate, QvVideoStreamCallback callback);
/* Stops and joins the stream's thread and destroys its channel; safe on a stream not running.
 * From a callback (of this stream or another) it only marks the stream and returns 0: no piece
 * follows a stop of the callback's own stream, and the thread gives back its record and destroys
 * its channel as it ends. Until a start or stop from outside the callbacks has joined that thread,
 * a start of the stream returns -1 with its failure line, as does a start from the callback. */
int Qv_VideoStreamStop(int streamIndex);
int Qv_VideoStreamSetBitrate(int streamIndex, int32_t bitrate);
int Qv_VideoStreamRequestKeyFrame(int streamIndex);
int Qv_VideoNightModeOpen(int on);
/* CHNID 1 (main) or 2 (sub); RESOLUTION 0 1920x1080, 1 640x360, 2 1280x720 (others: 0). */
int Qv_VideoChangeResolution(int chnId, int resolution, int fps);
/* Writes one JPEG picture to PATH: 0, or -1 when nothing or not all of it was written. Without a
 * picture an existing file is left as it was, and none is made. */
int Qv_JpgSnapShotTake(const char *path);

#ifdef __cplusplus
}
#endif

#endif /* QV_VIDEO_H */
