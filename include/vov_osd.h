/* The OSD: regions drawn onto the frames that pass an OSD group, and the physically contiguous
 * memory pools that hold pictures the image-processing unit reads in place. */
#ifndef ZERCAM_VOV_OSD_H
#define ZERCAM_VOV_OSD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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

/* The size of the "osdDev" memory that the OSD allocates at start-up; 0 or -1 for size <= 0. */
int VOV_OSD_SetPoolSize(int size);
/* Sets up pool POOL_ID (0..3, one per OSD group) of SIZE bytes before the system starts. */
int VOV_OSD_MemPoolRequest(unsigned int pool_id, int size, const char *name);

#ifdef __cplusplus
}
#endif

#endif
