/* The OSD: regions drawn onto the frames that pass an OSD group, and the physically contiguous
 * memory pools that hold pictures the image-processing unit reads in place. */
#ifndef ZERCAM_VOV_OSD_H
#define ZERCAM_VOV_OSD_H

#include <stdint.h>

#include "vov_system.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A region's handle, 0..511. */
typedef int VOVRgnHandle;

/* A region's type word. */
typedef enum OSDRgnType {
	OSD_RGN_NONE = 0,
	OSD_RGN_LINE = 1,
	OSD_RGN_RECT = 2,
	OSD_RGN_BITMAP = 3,
	OSD_RGN_COVER = 4,
	OSD_RGN_PIC = 5,
	OSD_RGN_PIC_RMEM = 6,
} OSDRgnType;

/* A region's attributes: 32 bytes on the camera; the data word holds a pixel pointer, so it is
 * pointer-width. */
typedef struct OSDRgnAttr {
	uint32_t type;
	int32_t x0;
	int32_t y0;
	int32_t x1;
	int32_t y1;
	uint32_t pixel_format;
	uintptr_t data;
	uint32_t line_width;
} OSDRgnAttr;

/* New pixel data or colour of a region: 8 bytes on the camera; word 0 is a pixel pointer or a
 * colour, so it is pointer-width. */
typedef struct OSDRgnAttrData {
	uintptr_t data;
	uint32_t line_width;
} OSDRgnAttrData;

/* When timestamped attributes apply: microseconds on the frames' clock; the rest is kept with the
 * entry and not read. */
typedef struct OSDRgnTimestamp {
	uint64_t ts;
	uint8_t reserved[16];
} OSDRgnTimestamp;

/* A region's attributes within one group. */
typedef struct OSDGrpRgnAttr {
	int32_t show;
	int32_t offset_x;
	int32_t offset_y;
	float scale_x;
	float scale_y;
	int32_t alpha_enable;
	int32_t global_alpha;
	int32_t alpha_unused;
	int32_t layer;
} OSDGrpRgnAttr;

VOVRgnHandle VOV_OSD_CreateRgn(const OSDRgnAttr *attr);
int VOV_OSD_DeleteRgn(VOVRgnHandle handle);
int VOV_OSD_SetRgnAttr(VOVRgnHandle handle, const OSDRgnAttr *attr);
int VOV_OSD_GetRgnAttr(VOVRgnHandle handle, OSDRgnAttr *out);
int VOV_OSD_UpdateRgnAttrData(VOVRgnHandle handle, const OSDRgnAttrData *data);
int VOV_OSD_SetRgnAttrWithTimestamp(VOVRgnHandle handle, const OSDRgnAttr *attr,
                                    const OSDRgnTimestamp *ts);
/* Expands 1555 pixels into LEN bytes of 8888 words; -1 when DST or SRC is null. */
int Convert1555To8888(uint32_t *dst, const uint16_t *src, int len);

int VOV_OSD_CreateGroup(int grpNum);
int VOV_OSD_DestroyGroup(int grpNum);
/* Puts the OSD group SRC between DST and its current source. */
int VOV_OSD_AttachToGroup(BindCell *src, BindCell *dst);
int VOV_OSD_Start(int grpNum);
int VOV_OSD_Stop(int grpNum);
/* ATTR may be null: the region keeps the group attributes it has there. */
int VOV_OSD_RegisterRgn(VOVRgnHandle handle, int grpNum, const OSDGrpRgnAttr *attr);
int VOV_OSD_UnRegisterRgn(VOVRgnHandle handle, int grpNum);
int VOV_OSD_SetGrpRgnAttr(VOVRgnHandle handle, int grpNum, const OSDGrpRgnAttr *attr);
int VOV_OSD_GetGrpRgnAttr(VOVRgnHandle handle, int grpNum, OSDGrpRgnAttr *out);
int VOV_OSD_ShowRgn(VOVRgnHandle handle, int grpNum, int show);

/* The size of the "osdDev" memory that the OSD allocates at start-up; 0 or -1 for size <= 0. */
int VOV_OSD_SetPoolSize(int size);
/* Sets up pool POOL_ID (0..3, one per OSD group) of SIZE bytes before the system starts. */
int VOV_OSD_MemPoolRequest(unsigned int pool_id, int size, const char *name);

#ifdef __cplusplus
}
#endif

#endif
