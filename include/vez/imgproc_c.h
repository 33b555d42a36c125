/* The image processing functions on plain headers: threshold, adaptive threshold, morphology with
 * plain structuring elements, and point sequences over point matrices. C-compatible. */
#pragma once

#include "vez/datastructs_c.h"
#include "vez/types_c.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEZ_THRESH_BINARY 0
#define VEZ_THRESH_BINARY_INV 1
#define VEZ_THRESH_TRUNC 2
#define VEZ_THRESH_TOZERO 3
#define VEZ_THRESH_TOZERO_INV 4

#define VEZ_ADAPTIVE_THRESH_MEAN 0
#define VEZ_ADAPTIVE_THRESH_GAUSSIAN 1

/* Contour retrieval modes and the approximation method of the contour scan. */
#define VEZ_RETR_EXTERNAL 0
#define VEZ_RETR_LIST 1
#define VEZ_CHAIN_APPROX_SIMPLE 2

#define VEZ_SHAPE_RECT 0
#define VEZ_SHAPE_CROSS 1
#define VEZ_SHAPE_ELLIPSE 2
#define VEZ_SHAPE_CUSTOM 100

/* A plain structuring element: one block, the values right after the header. */
typedef struct IftConvKernel {
	int cols;
	int rows;
	int anchorX;
	int anchorY;
	int *values; /* cols x rows values, row by row, at sizeof(IftConvKernel) in the block */
	int shape;   /* VEZ_SHAPE_RECT, VEZ_SHAPE_CROSS or VEZ_SHAPE_CUSTOM */
} IftConvKernel;

/* Sequence kinds and flags in the low 16 bits of a sequence's flags (the element type is in bits
 * 0-11). */
#define VEZ_SEQ_KIND_MASK 0x3000
#define VEZ_SEQ_KIND_CURVE 0x1000
#define VEZ_SEQ_FLAG_CLOSED 0x4000
/* Element type of a sequence of pointers to points. */
#define VEZ_SEQ_ELTYPE_PPOINT VEZ_USRTYPE1

/* The polygon approximation method (the only one). */
#define VEZ_POLY_APPROX_DP 0
/* The hull orientation that turns counter-clockwise in a y-up frame; any other value turns the
 * other way. */
#define VEZ_COUNTER_CLOCKWISE 2

/* A contour: a sequence header with its cached bounding rectangle. */
typedef struct VezContour {
	VezSeq seq;
	VezRect rect;
	int color;
	int reserved[3];
} VezContour;

#if UINTPTR_MAX == 0xFFFFFFFFu
#ifdef __cplusplus
static_assert(sizeof(IftConvKernel) == 24, "IftConvKernel is six 32-bit fields on the camera");
static_assert(sizeof(VezContour) == 88, "VezContour is 88 bytes on the camera");
static_assert(sizeof(VezSeq) == 56, "VezSeq is 56 bytes on the camera");
#else
_Static_assert(sizeof(IftConvKernel) == 24, "IftConvKernel is six 32-bit fields on the camera");
_Static_assert(sizeof(VezContour) == 88, "VezContour is 88 bytes on the camera");
_Static_assert(sizeof(VezSeq) == 56, "VezSeq is 56 bytes on the camera");
#endif
#endif
#ifdef __cplusplus
static_assert(sizeof(VezBox2D) == 20, "VezBox2D is five floats");
#else
_Static_assert(sizeof(VezBox2D) == 20, "VezBox2D is five floats");
#endif

void vezThreshold(const VezArr *src, VezArr *dst, double thresh, double maxval, int threshold_type);
/* src and dst must have one size and type (8-bit, one channel). */
void vezAdaptiveThreshold(const VezArr *src, VezArr *dst, double maxValue, int adaptiveMethod,
                          int thresholdType, int blockSize, double delta);

/* shape VEZ_SHAPE_RECT, VEZ_SHAPE_CROSS, VEZ_SHAPE_ELLIPSE, or VEZ_SHAPE_CUSTOM with values. */
IftConvKernel *vezCreateStructuringElementEx(int cols, int rows, int anchorX, int anchorY,
                                             int shape, int *values);
/* Frees *element and sets it to NULL. */
void vezReleaseStructuringElement(IftConvKernel **element);

/* A NULL element is the 3 x 3 rectangle; borders are replicated. src and dst must have one size
 * and type. */
void vezErode(const VezArr *src, VezArr *dst, IftConvKernel *element, int iterations);
void vezDilate(const VezArr *src, VezArr *dst, IftConvKernel *element, int iterations);
/* temp is not used. */
void vezMorphologyEx(const void *src, void *dst, void *temp, IftConvKernel *element, int op,
                     int iterations);

/* header made a sequence over the points of a continuous one-row or one-column 32SC2 or 32FC2
 * matrix (or an N x 2 single-channel one); anything else ends the process with exit(-1). */
VezSeq *vezMatToPointSeq(int seqKind, VezArr *mat, VezContour *header, VezSeqBlock *block);

/* The up-right bounding rectangle of a point sequence (element type 12 or 13), a point matrix or
 * the non-zero bytes of an 8-bit image ((0, 0, 0, 0) when it has none). With update set and a
 * contour header, the rectangle is also stored in the header; a contour with update 0 gives the
 * rectangle stored in its header. Other sequences and arrays end the process with exit(-1). */
VezRect vezBoundingRect(VezArr *points, int update);

/* The polygonal approximation of a curve sequence of points (element type 12 or 13) or of a point
 * matrix, in a new contour of headerSize bytes (0: src's header size, at least sizeof(VezContour))
 * in storage (NULL: src's storage), within epsilon of every dropped point. For a sequence, a
 * non-zero parameter2 also approximates every sequence reachable through its child and sibling
 * links, linked like the sources; for a matrix it marks the curve closed. Only method
 * VEZ_POLY_APPROX_DP is known. Bad arguments end the process with exit(-1). */
VezSeq *vezApproxPoly(const void *src, int headerSize, VezMemStorage *storage, int method,
                      double epsilon, int parameter2);

/* The convex hull of a point sequence or point matrix. Into a storage (NULL: the input
 * sequence's own): a new closed contour of the hull points (returnPoints non-zero) or of pointers
 * to the input points, which is returned (NULL for an input without points). Into a one-row or
 * one-column continuous matrix of the input's type (the points) or of VEZ_32SC1 (their indices in
 * the input): the matrix's length becomes the hull size and NULL is returned. orientation
 * VEZ_COUNTER_CLOCKWISE turns one way, any other value the other. Bad arguments end the process
 * with exit(-1). */
VezSeq *vezConvexHull2(const VezArr *input, void *hullStorage, int orientation, int returnPoints);

/* The rotated rectangle of least area around a point sequence or point matrix (all zeros for no
 * points), the temporary work in a child of storage (NULL: the sequence's own storage, or a
 * storage of its own). Other sequences end the process with exit(-1). */
VezBox2D vezMinAreaRect2(const VezArr *points, VezMemStorage *storage);

/* dst = the correlation of src with a single-channel kernel anchored at anchor (-1 components:
 * the centre), into dst's depth, with replicated borders. src and dst have the same size and
 * channel count. */
void vezFilter2D(const VezArr *src, VezArr *dst, const VezMat *kernel, VezPoint anchor);

#ifdef __cplusplus
}
#endif
