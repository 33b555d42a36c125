/* C-style types of the image library: element type codes, the plain value types, the plain matrix
 * header VezMat and the untyped array handle VezArr. C-compatible. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "vez/vez_assert.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Element type code: depth in bits 0-2, channel count minus one in bits 3-11. */
#define VEZ_8U 0
#define VEZ_8S 1
#define VEZ_16U 2
#define VEZ_16S 3
#define VEZ_32S 4
#define VEZ_32F 5
#define VEZ_64F 6
#define VEZ_USRTYPE1 7

#define VEZ_CN_MAX 512
#define VEZ_CN_SHIFT 3
#define VEZ_DEPTH_MAX (1 << VEZ_CN_SHIFT)
#define VEZ_MAT_DEPTH_MASK (VEZ_DEPTH_MAX - 1)
#define VEZ_MAT_DEPTH(flags) ((flags)&VEZ_MAT_DEPTH_MASK)
#define VEZ_MAKETYPE(depth, cn) (VEZ_MAT_DEPTH(depth) + (((cn)-1) << VEZ_CN_SHIFT))
#define VEZ_MAT_CN_MASK ((VEZ_CN_MAX - 1) << VEZ_CN_SHIFT)
#define VEZ_MAT_CN(flags) ((((flags)&VEZ_MAT_CN_MASK) >> VEZ_CN_SHIFT) + 1)
#define VEZ_MAT_TYPE_MASK (VEZ_DEPTH_MAX * VEZ_CN_MAX - 1)
#define VEZ_MAT_TYPE(flags) ((flags)&VEZ_MAT_TYPE_MASK)
#define VEZ_MAT_CONT_FLAG 0x4000
#define VEZ_SUBMAT_FLAG 0x8000
#define VEZ_MAGIC_MASK 0xFFFF0000
#define VEZ_MAT_MAGIC_VAL 0x42420000

/* Bytes of one element (all channels) and of one channel: a 2-bit shift and a 4-bit size per
 * depth, lowest depth in the lowest bits, so neither costs a branch. */
#define VEZ_ELEM_SIZE1(type) ((0x48442211 >> (VEZ_MAT_DEPTH(type) * 4)) & 15)
#define VEZ_ELEM_SIZE(type) (VEZ_MAT_CN(type) << ((0xBA50 >> (VEZ_MAT_DEPTH(type) * 2)) & 3))

#define VEZ_8UC1 VEZ_MAKETYPE(VEZ_8U, 1)
#define VEZ_8UC2 VEZ_MAKETYPE(VEZ_8U, 2)
#define VEZ_8UC3 VEZ_MAKETYPE(VEZ_8U, 3)
#define VEZ_8UC4 VEZ_MAKETYPE(VEZ_8U, 4)
#define VEZ_8SC1 VEZ_MAKETYPE(VEZ_8S, 1)
#define VEZ_16UC1 VEZ_MAKETYPE(VEZ_16U, 1)
#define VEZ_16SC1 VEZ_MAKETYPE(VEZ_16S, 1)
#define VEZ_16SC3 VEZ_MAKETYPE(VEZ_16S, 3)
#define VEZ_32SC1 VEZ_MAKETYPE(VEZ_32S, 1)
#define VEZ_32SC2 VEZ_MAKETYPE(VEZ_32S, 2)
#define VEZ_32FC1 VEZ_MAKETYPE(VEZ_32F, 1)
#define VEZ_32FC2 VEZ_MAKETYPE(VEZ_32F, 2)
#define VEZ_32FC4 VEZ_MAKETYPE(VEZ_32F, 4)
#define VEZ_64FC1 VEZ_MAKETYPE(VEZ_64F, 1)

typedef void VezArr;

typedef struct VezSize {
	int width;
	int height;
} VezSize;

typedef struct VezPoint {
	int x;
	int y;
} VezPoint;

typedef struct VezSize2D32f {
	float width;
	float height;
} VezSize2D32f;

typedef struct VezPoint2D32f {
	float x;
	float y;
} VezPoint2D32f;

typedef struct VezRect {
	int x;
	int y;
	int width;
	int height;
} VezRect;

/* A rotated rectangle: its centre, its sides and the angle of its width side in degrees. */
typedef struct VezBox2D {
	VezPoint2D32f center;
	VezSize2D32f size;
	float angle;
} VezBox2D;

/* Four values, one per channel. */
typedef struct VezScalar {
	double val[4];
} VezScalar;

/* The plain matrix header. The counter pointer and the data pointer are pointer-wide, so the
 * header is 28 bytes on the 32-bit camera and larger on a 64-bit host. */
typedef struct VezMat {
	int type;
	int step;
	int *refcount;
	int hdr_refcount;
	unsigned char *data;
	int rows;
	int cols;
} VezMat;

#if UINTPTR_MAX == 0xFFFFFFFFu
#ifdef __cplusplus
static_assert(sizeof(VezMat) == 28, "VezMat is seven 32-bit fields on the camera");
#else
_Static_assert(sizeof(VezMat) == 28, "VezMat is seven 32-bit fields on the camera");
#endif
#endif

static inline VezMat vezMat(int rows, int cols, int type, void *data)
{
	VezMat m;
	VEZ_ASSERT((unsigned)VEZ_MAT_DEPTH(type) <= VEZ_64F,
	           "(unsigned)((type) & ((1 << 3) - 1)) <= 6",
	           "VezMat vezMat(int, int, int, void*)");
	type = VEZ_MAT_TYPE(type);
	m.type = (int)(VEZ_MAT_MAGIC_VAL | VEZ_MAT_CONT_FLAG | (unsigned)type);
	m.cols = cols;
	m.rows = rows;
	m.step = m.cols * VEZ_ELEM_SIZE(type);
	m.data = (unsigned char *)data;
	m.refcount = NULL;
	m.hdr_refcount = 0;
	return m;
}

/* Aligned allocation under its plain-function names (see vez::fastMalloc). */
void *vezAlloc(size_t size);
void vezFree(const void *ptr);

/* The header check of the plain-function entries: arr itself when it is a VezMat with rows and
 * cols of at least 1, else NULL after a message. *coi (when given) becomes 0. */
VezMat *vezGetMatHeader(const VezArr *arr, VezMat *header, int *coi, int allowND);

/* Checks its arguments only; the product itself is not provided. */
void vezCrossProduct(const VezArr *srcA, const VezArr *srcB, VezArr *dst);

/* Fills a one-channel 32S or 32F matrix with evenly spaced values from start towards end. */
VezArr *vezFillRamp(VezArr *arr, double start, double end);

#ifdef __cplusplus
}
#endif
