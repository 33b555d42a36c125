/* The video buffer manager: up to six pools of equally sized frames in contiguous memory, frames
 * handed out by a producer and held by consumers through reference counts kept in 30 frame
 * volumes shared by all pools. */
#ifndef ZERCAM_VOV_VBM_H
#define ZERCAM_VOV_VBM_H

#include <linux/videodev2.h>
#include <stdint.h>

#include "vov_alloc.h"
#include "vov_frame_info.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VBM_MAX_POOLS 6
#define VBM_MAX_VOLUMES 30

/* The frame's private area, 944 bytes. The frame source writes the frame-rate words; the buffer
 * manager fills the AE-zone items for pool 0 and frees heap_buffer when the pool is destroyed. The
 * ISP writes its whole AE-zone record, 900 bytes, from offset 44 to the end, so the pointer lives
 * in the gap before it. */
typedef struct FramePriv {
	uint32_t i_fps_num;                    /* offset 0 */
	uint32_t i_fps_den;                    /* offset 4 */
	uint32_t fps_countdown;                /* offset 8 */
	int32_t ae_zone_valid;                 /* offset 12 */
	void *heap_buffer;                     /* offset 16: the producer's heap buffer, or null */
	uint8_t reserved[28 - sizeof(void *)]; /* up to offset 43 */
	uint8_t ae_zone[900];                  /* offset 44: the ISP's AE-zone statistics */
} FramePriv;

/* One frame record: 1000 bytes on the camera. */
typedef struct VBMFrame {
	FrameInfo info;
	FramePriv priv;
	uint32_t qcount;
	uint32_t dqcount;
	/* 0 normal; 1 still being written, line_reg tells how far; 2 a copy outside reference
	 * counting. */
	uint8_t mode;
	int16_t mode_ext;
	/* Mapped address of the producer's line-counter register (rows written = value >> 16). */
	uintptr_t line_reg;
} VBMFrame;

typedef struct VBMPoolConfig {
	struct v4l2_format fmt;
	int32_t nr_frames;
} VBMPoolConfig;

/* The producer's callbacks; negative results are failures. dequeue fills the scratch record's
 * index, timeStamp, mode, mode_ext and line_reg. */
typedef struct VBMInterface {
	int (*dequeue)(VBMFrame *frame, void *user);
	int (*queue)(VBMFrame *frame, void *user);
} VBMInterface;

typedef struct VBMPool {
	int32_t pool_id;
	void *user;
	VBMPoolConfig config;
	VOVAlloc alloc;
	uintptr_t vaddr;
	uint32_t paddr;
	int (*dequeue)(VBMFrame *frame, void *user);
	int (*queue)(VBMFrame *frame, void *user);
	/* The memory pool the frames' memory came from, -1 for the general allocator. */
	int32_t fs_pool_id;
	/* The pool's nr_frames frame records. */
	VBMFrame *frames;
} VBMPool;

int VBMCreatePool(int pool_id, VBMPoolConfig *config, VBMInterface *iface, void *user);
int VBMDestroyPool(int pool_id);
int VBMGetFrame(int pool_id, VBMFrame **frame);
int VBMReleaseFrame(VBMFrame *frame);
int VBMLockFrame(VBMFrame *frame);
int VBMUnLockFrame(VBMFrame *frame);
int VBMLockFrameByVaddr(uintptr_t vaddr);
int VBMUnlockFrameByVaddr(uintptr_t vaddr);
int VBMLockFrameByPaddr(uint32_t paddr);
int VBMUnlockFrameByPaddr(uint32_t paddr);
int VBMFillPool(int pool_id);
int VBMDrainPool(int pool_id);
int VBMFlushFrame(int pool_id);
VBMFrame *VBMGetFrameByIndex(int pool_id, int index);
VBMFrame *VBMGetPoolFrame(int pool_id, int index);
VBMPool **VBMGetInstance(void);
void VBMDumpPool(int pool_id);
void VBMDumpPoolInfo(void);

#ifdef __cplusplus
}
#endif

#endif
