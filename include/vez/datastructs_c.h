/* The image library's plain data structures: memory storages (chains of equal-size blocks that
 * records are carved from and given back all at once) and sequences (growable arrays of fixed-size
 * elements in a circular list of blocks carved from a storage), with their writers and readers.
 * Every failed check prints "<source>:<line> <text>" and ends the process with exit(-1).
 * C-compatible. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEZ_STORAGE_MAGIC_VAL 0x42890000
#define VEZ_SEQ_MAGIC_VAL 0x42990000
/* Block size of a storage created with a size of 0 or below: 64 KiB less 128. */
#define VEZ_STORAGE_BLOCK_SIZE ((1 << 16) - 128)

typedef struct VezMemBlock {
	struct VezMemBlock *prev;
	struct VezMemBlock *next;
} VezMemBlock;

typedef struct VezMemStorage {
	unsigned signature;
	VezMemBlock *bottom;          /* first block, NULL before the first allocation */
	VezMemBlock *top;             /* current block; records are taken from its end */
	struct VezMemStorage *parent; /* the storage that lends the blocks, or NULL */
	int block_size;               /* bytes per block, block header included; a multiple of 8 */
	int free_space;               /* bytes still free at the end of top; a multiple of 8 */
} VezMemStorage;

typedef struct VezMemStoragePos {
	VezMemBlock *top;
	int free_space;
} VezMemStoragePos;

typedef struct VezSeqBlock {
	struct VezSeqBlock *prev;
	struct VezSeqBlock *next;
	int start_index; /* sequence index of the first element */
	int count;       /* elements; the capacity in bytes while the block is spare */
	signed char *data;
} VezSeqBlock;

/* header_size may exceed sizeof(VezSeq): the bytes beyond belong to the caller. */
typedef struct VezSeq {
	int flags; /* VEZ_SEQ_MAGIC_VAL | the caller's low 16 bits (element type in bits 0-11) */
	int header_size;
	struct VezSeq *prev_link;
	struct VezSeq *next_link;
	struct VezSeq *up_link;
	struct VezSeq *down_link;
	int total;
	int elem_size;
	signed char *block_max; /* end of the space of the last block */
	signed char *ptr;       /* where the next element goes */
	int grow_elems;         /* elements per new block */
	VezMemStorage *storage;
	VezSeqBlock *spare_blocks; /* emptied blocks kept for reuse, linked through next */
	VezSeqBlock *first;        /* first->prev is the last block */
} VezSeq;

typedef struct VezSeqWriter {
	int header_size;
	VezSeq *seq;
	VezSeqBlock *block;
	signed char *ptr;
	signed char *block_start;
	signed char *block_max;
} VezSeqWriter;

typedef struct VezSeqReader {
	int header_size;
	VezSeq *seq;
	VezSeqBlock *block;
	signed char *ptr;
	signed char *block_start;
	signed char *block_max;
	int start_index_base;
	signed char *prev_elem;
} VezSeqReader;

/* An end_index of 0 or below counts from the end of the sequence. */
typedef struct VezSlice {
	int start_index;
	int end_index;
} VezSlice;

VezMemStorage *vezCreateMemStorage(int block_size);
VezMemStorage *vezCreateChildMemStorage(VezMemStorage *parent);
void vezReleaseMemStorage(VezMemStorage **storage);
void vezSaveMemStoragePos(const VezMemStorage *storage, VezMemStoragePos *pos);
void vezRestoreMemStoragePos(VezMemStorage *storage, VezMemStoragePos *pos);
void *vezMemStorageAlloc(VezMemStorage *storage, size_t size);
void ivezGoNextMemBlock(VezMemStorage *storage);

VezSeq *vezCreateSeq(int seq_flags, int header_size, int elem_size, VezMemStorage *storage);
VezSeq *vezMakeSeqHeaderForArray(int seq_flags, int header_size, int elem_size, void *elements,
                                 int total, VezSeq *seq, VezSeqBlock *block);
void vezSetSeqBlockSize(VezSeq *seq, int delta_elems);
void ivezGrowSeq(VezSeq *seq, int in_front_of);
void ivezFreeSeqBlock(VezSeq *seq, int in_front_of);
signed char *vezSeqPush(VezSeq *seq, const void *element);
void vezSeqPop(VezSeq *seq, void *element);
void vezSeqPopMulti(VezSeq *seq, void *elements, int count, int in_front);
void vezClearSeq(VezSeq *seq);
signed char *vezGetSeqElem(const VezSeq *seq, int index);
int vezSliceLength(VezSlice slice, const VezSeq *seq);
void *vezSeqToArray(const VezSeq *seq, void *elements, VezSlice slice);

void vezStartAppendToSeq(VezSeq *seq, VezSeqWriter *writer);
void vezStartWriteSeq(int seq_flags, int header_size, int elem_size, VezMemStorage *storage,
                      VezSeqWriter *writer);
void vezCreateSeqBlock(VezSeqWriter *writer);
void vezFlushSeqWriter(VezSeqWriter *writer);
VezSeq *vezEndWriteSeq(VezSeqWriter *writer);
void vezStartReadSeq(const VezSeq *seq, VezSeqReader *reader, int reverse);
void vezChangeSeqBlock(VezSeqReader *reader, int direction);
void vezSetSeqReaderPos(VezSeqReader *reader, int index, int is_relative);
int vezGetSeqReaderPos(VezSeqReader *reader);

#ifdef __cplusplus
}
#endif
