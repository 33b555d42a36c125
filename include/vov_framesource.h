/* The frame source: up to five capture channels, each with its own frame pool and pipeline group.
 * A physical channel drives one capture device; its frames reach the modules bound to the
 * channel's group. */
#ifndef ZERCAM_VOV_FRAMESOURCE_H
#define ZERCAM_VOV_FRAMESOURCE_H

#include <stddef.h>
#include <stdint.h>

#include "vov_frame_info.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
	FS_PHY_CHANNEL = 0,
	FS_EXT_CHANNEL = 1,
};

typedef struct FrameSourceCrop {
	int32_t enable;
	int32_t left;
	int32_t top;
	int32_t width;
	int32_t height;
} FrameSourceCrop;

typedef struct FrameSourceScaler {
	int32_t enable;
	int32_t outwidth;
	int32_t outheight;
} FrameSourceScaler;

/* 80 bytes: twenty 32-bit words. */
typedef struct FrameSourceChnAttr {
	int32_t picWidth;
	int32_t picHeight;
	int32_t pixFmt;
	FrameSourceCrop crop;
	FrameSourceScaler scaler;
	int32_t outFrmRateNum;
	int32_t outFrmRateDen;
	int32_t nrVBs;
	int32_t type;
	FrameSourceCrop fcrop;
} FrameSourceChnAttr;

/* maxcnt: the history length; type 0 a delay line, 1 a history of the newest frames. */
typedef struct FrameSourceFifoAttr {
	int32_t maxcnt;
	int32_t type;
} FrameSourceFifoAttr;

/* The caller's undistortion of 960 x 960 NV12 frames: FN is called with the new frame's pixels,
 * its width, the pixels of the frame held back before it, the second, third and first word of
 * ABC, the width, the height and PARAM. Words 1, 2 and 4 are not used. */
typedef struct FrameSourceUndistortDesc {
	int32_t param;
	int32_t unused1;
	int32_t unused2;
	const int32_t *abc;
	int32_t unused4;
	void (*fn)(void *src, int src_width, void *dst, int b, int c, int a, int width, int height,
	           int param);
} FrameSourceUndistortDesc;

#if UINTPTR_MAX == 0xFFFFFFFFu
#ifdef __cplusplus
static_assert(offsetof(FrameSourceUndistortDesc, abc) == 12, "ABC is word 3 on the camera");
static_assert(offsetof(FrameSourceUndistortDesc, fn) == 20, "FN is word 5 on the camera");
#else
_Static_assert(offsetof(FrameSourceUndistortDesc, abc) == 12, "ABC is word 3 on the camera");
_Static_assert(offsetof(FrameSourceUndistortDesc, fn) == 20, "FN is word 5 on the camera");
#endif
#endif

int VOV_FrameSource_CreateChn(int chnNum, const FrameSourceChnAttr *attr);
int VOV_FrameSource_DestroyChn(int chnNum);
int VOV_FrameSource_SetChnAttr(int chnNum, const FrameSourceChnAttr *attr);
int VOV_FrameSource_GetChnAttr(int chnNum, FrameSourceChnAttr *attr);
int VOV_FrameSource_EnableChn(int chnNum);
int VOV_FrameSource_DisableChn(int chnNum);

/* Binds memory pool POOLID to channel CHNNUM (0..31): that channel's frames come from it. */
int VOV_FrameSource_SetPool(unsigned chnNum, int poolId);
/* The memory pool bound to CHNNUM, or -1. */
int VOV_FrameSource_GetPool(unsigned chnNum);

int VOV_FrameSource_SetMaxDelay(int chnNum, unsigned maxcnt);
int VOV_FrameSource_GetMaxDelay(int chnNum, int *maxcnt);
int VOV_FrameSource_SetDelay(int chnNum, int cnt);
int VOV_FrameSource_GetDelay(int chnNum, int *cnt);
int VOV_FrameSource_SetChnFifoAttr(int chnNum, const FrameSourceFifoAttr *attr);
int VOV_FrameSource_GetChnFifoAttr(int chnNum, FrameSourceFifoAttr *attr);

/* Moves the picture of every NV12 frame of the channel by OFFX columns and OFFY rows. */
int VOV_FrameSource_SetFrameOffset(int chnNum, int offx, int offy);

/* The user frame queue: DEPTH frames the channel hands on wait for the application, as copies,
 * or with NOCOPY set as the pool's own frames (at most nrVBs of them) until released. A depth
 * above 0 needs a running channel; 0 removes the queue. The copy type is chosen while the depth
 * is 0. GetFrame waits up to 2 s for a frame; each frame it gives goes back with ReleaseFrame. */
int VOV_FrameSource_SetFrameDepth(int chnNum, int depth);
int VOV_FrameSource_GetFrameDepth(int chnNum, int *depth);
int VOV_FrameSource_SetFrameDepthCopyType(int chnNum, int nocopy);
int VOV_FrameSource_GetFrame(int chnNum, FrameInfo **frame);
int VOV_FrameSource_ReleaseFrame(int chnNum, FrameInfo *frame);

/* The frame of the channel's delay fifo nearest to *TS (a tie gives the later one), copied into
 * DST (NV12 packed) and INFO when given. -1 when every kept frame is newer than *TS; when every
 * one is older, -2 with BLOCK 0, else a wait of up to 5 s per newer frame. */
int VOV_FrameSource_GetTimedFrame(int chnNum, const uint64_t *ts, int block, void *dst,
                                  FrameInfo *info);

/* The channel's next frame, of the channel's size, into FRAMEDATA: NV12 as NV12 (10) or YUYV422
 * (1), RGBA (15) as RGBA; INFO gets its record when given. Waits up to 3 s. */
int VOV_FrameSource_SnapFrame(int chnNum, int pixFmt, int width, int height, void *framedata,
                              FrameInfo *info);

struct VBMFrame;
/* CALLBACK sees every frame the channel takes, before anything else does; it runs with the
 * channel locked and must not call the frame source. Null switches it off. */
int VOV_FrameSource_SetChnCallback(int chnNum,
                                   void (*callback)(int chnNum, struct VBMFrame *frame));

/* Each frame of a 960 x 960 channel is held back until the next one comes, which DESC's function
 * then turns into the frame handed on. */
int VOV_FrameSource_EnableChnUndistort(int chnNum, FrameSourceUndistortDesc *desc);
int VOV_FrameSource_DisableChnUndistort(int chnNum);

/* Marks the buffer manager's unused pool id 5. */
int VOV_FrameSource_CloseNCUInfo(void);

#ifdef __cplusplus
}
#endif

#endif
