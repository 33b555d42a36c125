/* The media system as a whole: start-up and shut-down of its modules, time, registers, version,
 * chip and pixel-format names, memory pools, and the binding of group outputs to groups. */
#ifndef ZERCAM_VOV_SYSTEM_H
#define ZERCAM_VOV_SYSTEM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The device ids of the pipeline's stages, for bind cells. In a cell, a frame source's group is
 * its channel number; an encoder's, OSD's or IVS's is its group number. */
enum {
	VOV_DEVICE_FRAMESOURCE = 0,
	VOV_DEVICE_ENCODER = 1,
	VOV_DEVICE_IVS = 3,
	VOV_DEVICE_OSD = 4,
};

/* The address of one module output: device id 0..23, group index 0..5, output index. */
typedef struct BindCell {
	int32_t device;
	int32_t group;
	int32_t output;
} BindCell;

int VOV_System_Init(void);
int VOV_System_Exit(void);

uint64_t VOV_System_GetTimeUs(void);
int VOV_System_SetTimeUs(uint64_t usec);

uint32_t VOV_System_ReadReg32(uint32_t addr);
void VOV_System_WriteReg32(uint32_t addr, uint32_t value);

/* Writes "VOV-1.1.1" into BUF (at least 10 bytes); 0, or -1 for a null buffer. */
int VOV_System_GetVersionString(char *buf);
const char *VOV_System_GetChipName(void);
/* The name of a pixel-format code (VOV_PIX_FMT_ in "vov_frame_info.h"); null for 34 and above or
 * a negative code. */
const char *VOV_System_GetPixFmtName(int code);

int VOV_System_CreateMemPool(int pool_id, int size, const char *name);

/* Makes the group at DST an observer of the output SRC. */
int VOV_System_Bind(BindCell *src, BindCell *dst);
int VOV_System_UnBind(BindCell *src, BindCell *dst);
/* The output that feeds the group at DST, into SRC. */
int VOV_System_GetBindbyDest(BindCell *dst, BindCell *src);

#ifdef __cplusplus
}
#endif

#endif
