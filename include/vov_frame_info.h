/* The public description of one video frame, as the buffer manager and the media-service client
 * hand it out. */
#ifndef ZERCAM_VOV_FRAME_INFO_H
#define ZERCAM_VOV_FRAME_INFO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The media system's pixel-format codes: what a frame-source channel's pixFmt, a snapshot's format
 * and VOV_System_GetPixFmtName take ("YUV420Planar" for 0, then the names below). 34 and 35 have
 * no name: the sensor's raw picture and the IPU's HSV conversion. */
enum {
	VOV_PIX_FMT_YUV420P = 0,
	VOV_PIX_FMT_YUYV422 = 1,
	VOV_PIX_FMT_UYVY422 = 2,
	VOV_PIX_FMT_YUV422P = 3,
	VOV_PIX_FMT_YUV444P = 4,
	VOV_PIX_FMT_YUV410P = 5,
	VOV_PIX_FMT_YUV411P = 6,
	VOV_PIX_FMT_GRAY8 = 7,
	VOV_PIX_FMT_MONOWHITE = 8,
	VOV_PIX_FMT_MONOBLACK = 9,
	VOV_PIX_FMT_NV12 = 10,
	VOV_PIX_FMT_NV21 = 11,
	VOV_PIX_FMT_RGB24 = 12,
	VOV_PIX_FMT_BGR24 = 13,
	VOV_PIX_FMT_ARGB = 14,
	VOV_PIX_FMT_RGBA = 15,
	VOV_PIX_FMT_ABGR = 16,
	VOV_PIX_FMT_BGRA = 17,
	VOV_PIX_FMT_RGB565BE = 18,
	VOV_PIX_FMT_RGB565LE = 19,
	VOV_PIX_FMT_RGB555BE = 20,
	VOV_PIX_FMT_RGB555LE = 21,
	VOV_PIX_FMT_BGR565BE = 22,
	VOV_PIX_FMT_BGR565LE = 23,
	VOV_PIX_FMT_BGR555BE = 24,
	VOV_PIX_FMT_BGR555LE = 25,
	VOV_PIX_FMT_0RGB = 26,
	VOV_PIX_FMT_RGB0 = 27,
	VOV_PIX_FMT_0BGR = 28,
	VOV_PIX_FMT_BGR0 = 29,
	VOV_PIX_FMT_BGGR8 = 30,
	VOV_PIX_FMT_RGGB8 = 31,
	VOV_PIX_FMT_GBRG8 = 32,
	VOV_PIX_FMT_GRBG8 = 33,
	VOV_PIX_FMT_RAW = 34,
	VOV_PIX_FMT_HSV = 35,
};

/* 40 bytes on the 32-bit camera; virAddr is pointer-width, so the record is larger on a 64-bit
 * host. */
typedef struct FrameInfo {
	int32_t index;
	/* Pool id; on a System V shared-memory wall, the frame's byte offset in the segment. */
	int32_t pool_idx;
	int32_t width;
	int32_t height;
	/* Not the channel's pixFmt code: the FourCC its pool was made with, as the capture driver
	 * names formats ('N' | 'V' << 8 | '1' << 16 | '2' << 24 for NV12 frames, so 0x3231564e).
	 * Only an extension channel's RGBA, HSV and raw frames carry their code (15, 35, 34). */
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
