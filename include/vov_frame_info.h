/* The public description of one video frame, as the buffer manager and the media-service client
 * hand it out. */
#ifndef ZERCAM_VOV_FRAME_INFO_H
#define ZERCAM_VOV_FRAME_INFO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 40 bytes on the 32-bit camera; virAddr is pointer-width, so the record is larger on a 64-bit
 * host. */
typedef struct FrameInfo {
	int32_t index;
	/* Pool id; on a System V shared-memory wall, the frame's byte offset in the segment. */
	int32_t pool_idx;
	int32_t width;
	int32_t height;
	int32_t pixfmt;
	/* Bytes of one frame; 0 marks an invalid record. */
	int32_t size;
	/* Physical address, or the shared-memory id on a System V shared-memory wall. */
	uint32_t phyAddr;
	void *virAddr;
	int64_t timeStamp;
} FrameInfo;

#ifdef __cplusplus
}
#endif

#endif
