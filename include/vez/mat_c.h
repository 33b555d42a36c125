/* Plain matrix headers: creating, filling, querying and releasing VezMat headers and their counted
 * data blocks, header views over the same data (diagonal, columns, rows, rectangle), reshaping,
 * and the check of termination criteria. A bad argument prints a message on standard output and
 * the function returns a neutral result; none stops the program. C-compatible. */
#pragma once

#include "vez/types_c.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEZ_MATND_MAGIC_VAL 0x42430000
#define VEZ_SPARSE_MAT_MAGIC_VAL 0x42440000
/* A step argument that asks for the minimal step. */
#define VEZ_AUTOSTEP 0x7fffffff
/* First word of an image header. */
#define VEZ_IMAGE_HEADER_SIZE 84
#define VEZ_DEPTH_SIGN 0x80000000

/* Region record of an image header. */
typedef struct VezImageRoi {
	int coi;
	int x;
	int y;
	int width;
	int height;
} VezImageRoi;

/* The image header the queries recognise by its first word (VEZ_IMAGE_HEADER_SIZE); the library
 * never creates one. Words in their order; the pointers are pointer-wide on the host. */
typedef struct VezImage {
	int size;
	int id;
	int channels;
	int depth; /* 8, 16, 32 or 64 bits; VEZ_DEPTH_SIGN marks signed depths */
	int data_order;
	int origin;
	int align;
	int width;
	int height;
	VezImageRoi *roi;
	void *mask_roi;
	void *image_id;
	void *tile_info;
	int image_size;
	unsigned char *data;
} VezImage;

/* type bit 1: stop after max_iter iterations; bit 2: stop when the change is below epsilon. */
#define VEZ_TERMCRIT_ITER 1
#define VEZ_TERMCRIT_EPS 2

typedef struct VezTermCriteria {
	int type;
	int max_iter;
	double epsilon;
} VezTermCriteria;

VezMat *vezCreateMatHeader(int rows, int cols, int type);
VezMat *vezInitMatHeader(VezMat *mat, int rows, int cols, int type, void *data, int step);
VezMat *vezCreateMat(int rows, int cols, int type);
VezMat *vezCloneMat(const VezMat *src);
void vezReleaseMat(VezMat **pmat);
void vezCreateData(VezArr *arr);
void vezReleaseData(VezArr *arr);
void vezSetData(VezArr *arr, void *data, int step);
void vezGetRawData(const VezArr *arr, unsigned char **data, int *step, VezSize *size);
int vezGetElemType(const VezArr *arr);
int vezGetDims(const VezArr *arr, int *sizes);
int vezGetDimSize(const VezArr *arr, int index);
VezSize vezGetSize(const VezArr *arr);

VezMat *vezGetDiag(const VezArr *arr, VezMat *submat, int diag);
VezMat *vezGetCols(const VezArr *arr, VezMat *submat, int start_col, int end_col);
VezMat *vezGetRows(const VezArr *arr, VezMat *submat, int start_row, int end_row, int delta_row);
VezMat *vezGetSubRect(const VezArr *arr, VezMat *submat, VezRect rect);
VezMat *vezReshape(const VezArr *arr, VezMat *header, int new_cn, int new_rows);

VezTermCriteria vezCheckTermCriteria(VezTermCriteria criteria, double default_eps,
                                     int default_max_iters);

#ifdef __cplusplus
}
#endif
