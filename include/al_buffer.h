/* The encoder library's buffers as the encoder front end sees them: a reference-counted holder of
 * up to three memory chunks with typed metadata records hung on it. A finished stream buffer
 * carries a TStreamMetaData whose sections are byte ranges of chunk 0. */
#ifndef ZERCAM_AL_BUFFER_H
#define ZERCAM_AL_BUFFER_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AL_BUFFER_MAX_CHUNK 3

typedef struct AL_t_Allocator TAllocator;
typedef struct AL_t_MetaData TMetaData;
typedef struct AL_t_Buffer TBuffer;

typedef enum {
	AL_META_TYPE_PIXEL = 0,
	AL_META_TYPE_STREAM = 1,
	AL_META_TYPE_PICTURE = 3,
	/* Attached by the library's caller; the library reads and fills a few of its fields. */
	AL_META_TYPE_STREAM_AUX = 7,
} AL_EMetaType;

typedef bool (*AL_MetaDestroy)(TMetaData *pMeta);
typedef TMetaData *(*AL_MetaClone)(TMetaData *pMeta);

/* The header every metadata record begins with. */
struct AL_t_MetaData {
	uint32_t eType;
	AL_MetaDestroy MetaDestroy;
	AL_MetaClone MetaClone;
};

typedef void (*PFN_RefCount_CallBack)(TBuffer *pBuf);

struct AL_t_Buffer {
	TAllocator *pAllocator;
	int8_t iChunkCnt;
	uint32_t zSizes[AL_BUFFER_MAX_CHUNK];
	void *hChunks[AL_BUFFER_MAX_CHUNK];
	/* 1: the chunk is a record without memory of its own, freed as such. */
	uint8_t bEmptyChunk[AL_BUFFER_MAX_CHUNK];
	/* Kept for the caller; the codec layer keeps a source's frame record in the first. */
	void *pChunkUser[AL_BUFFER_MAX_CHUNK];
	/* Guards the metadata list and the pool pointer. */
	struct AL_MutexObject *pLock;
	/* Changed only atomically. */
	int32_t iRefCount;
	TMetaData **pMeta;
	int32_t iMetaCount;
	void *pBufPool;
	/* Runs at each drop of the reference count to 0. */
	PFN_RefCount_CallBack pCallBack;
};

/* Section flags. */
#define AL_SECTION_SEI_PREFIX_FLAG 0x80000000u
/* Every section of an IDR picture. */
#define AL_SECTION_SYNC_FLAG 0x40000000u
/* A section of offset 0 and length 0 after the last part of a picture. */
#define AL_SECTION_END_FRAME_FLAG 0x20000000u
/* Access-unit delimiter or parameter set. */
#define AL_SECTION_CONFIG_FLAG 0x10000000u
#define AL_SECTION_FILLER_FLAG 0x08000000u
/* Filler data whose payload bytes were left unwritten. */
#define AL_SECTION_APP_FILLER_FLAG 0x04000000u

/* One byte range of a stream buffer. */
typedef struct {
	/* From the start of chunk 0. */
	uint32_t uOffset;
	uint32_t uLength;
	uint32_t uFlags;
	/* -1 for the end-of-frame marker. */
	int32_t iNalType;
	/* -1 for every section the library's NAL writer adds. */
	int32_t iSliceType;
} TStreamSection;

typedef struct {
	TMetaData tMeta;
	uint8_t uTemporalID;
	TStreamSection *pSections;
	uint16_t uNumSection;
	uint16_t uMaxNumSection;
} TStreamMetaData;

/* The first record of that kind in the order they were added, or NULL. */
TMetaData *AL_Buffer_GetMetaData(TBuffer const *pBuf, AL_EMetaType eType);
/* The CPU address of chunk 0, to which every section offset is relative; NULL without chunks. */
uint8_t *AL_Buffer_GetData(TBuffer const *pBuf);
/* The size of chunk 0; 0 without chunks. */
uint32_t AL_Buffer_GetSize(TBuffer const *pBuf);

#ifdef __cplusplus
}
#endif

#endif
