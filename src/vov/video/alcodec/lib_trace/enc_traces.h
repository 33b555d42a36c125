/* The trace files of an AVC, HEVC or JPEG core's step: everything the core reads before the step
 * and writes during it, as hex dumps a hardware model can replay. Each writer skips its step when
 * the base name is too long and each file it cannot open; the encoding is not disturbed. */
#ifndef ZERCAM_ALCODEC_ENC_TRACES_H
#define ZERCAM_ALCODEC_ENC_TRACES_H

#include <stdint.h>

#include "src/vov/video/alcodec/lib_common/buffer_api.h"
#include "src/vov/video/alcodec/lib_common_enc/cmd_list_ring.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The words of a command-list entry (one slice's block of one core). */
#define AL_TRACE_CMD_WORDS (AL_CMD_LIST_BLOCK_SIZE / 4)
/* The words of a scaling-list dump. */
#define AL_TRACE_SCL_WORDS 6400
/* The words of one core's hardware rate-control context. */
#define AL_TRACE_HWRC_WORDS 1288

/* A buffer as the CPU sees it; a null address with a size stands for a missing buffer. */
typedef struct {
	const uint8_t *pVirt;
	uint64_t uSize;
} TTraceMem;

/* A picture's planes and compression maps. */
typedef struct {
	TTraceMem tY;
	TTraceMem tC;
	TTraceMem tMapY;
	TTraceMem tMapC;
} TTracePic;

/* A stretch of the stream buffer the step wrote. */
typedef struct {
	uint64_t uOffset;
	uint64_t uSize;
} TTraceStreamPart;

typedef struct {
	/* Source: the picture (null for none), the channel's source mode, and for no picture the
	 * luma plane's size in bytes. */
	TBuffer *pSrc;
	uint32_t eSrcMode;
	uint64_t uSrcYSize;
	/* The QP table; without one its size still says how many padding words stand in. */
	TTraceMem tQp;
	TTraceMem tScl;
	uint32_t uSclFlags;
	TTracePic tRefA;
	TTracePic tRefB;
	TTraceMem tMvCol;
	/* Per core of the step: the hardware rate-control context and its flags. */
	TTraceMem tHwRc[AL_CMD_LIST_MAX_CORES];
	uint32_t uHwRcFlags[AL_CMD_LIST_MAX_CORES];
	TTraceMem tSrd;
	/* JPEG: the Huffman and quantisation tables. */
	TTraceMem tJpegTables;
	/* Outputs. */
	TTracePic tRec;
	TTraceMem tStream;
	const TTraceStreamPart *pStreamParts;
	int32_t iNumStreamParts;
	TTraceMem tCompMap;
	TTraceMem tCompData;
	TTraceMem tMv;
	TTraceMem tWpp;
	/* Two steps: the entry of each core's list that its second step starts on, where its
	 * words name the hand-over it reads and the stream it writes; -1 for a core without one. */
	int32_t iCmd2Entry[AL_CMD_LIST_MAX_CORES];
	/* What the step's command words switch on. */
	uint8_t bTwoStep;
	uint8_t bUseAllCores;
	uint8_t bRcWordsEnable;
	uint8_t bSrd;
	uint8_t bRecCompressed;
	uint8_t bNotOptBit6;
	uint8_t bNotOptBit7;
	uint8_t bWpp;
	uint8_t bTraceChroma;
} TEncTraceBuffers;

/* Trace output flags: the per-core context files, and everything else. */
#define AL_TRACE_OUT_CONTEXT 0x1
#define AL_TRACE_OUT_PICTURE 0x2

void AL_EncTrace_TraceInputsFifo(const char *sFolder, const char *sPrefix, int iFrame,
                                 int iFirstCore, int iCore, int iNumCore, int iNumCmd2Cores,
                                 const TCmdListAddrs *pCmdLists, const TEncTraceBuffers *pBufs);
void AL_EncTrace_TraceOutputs(const char *sFolder, const char *sPrefix, int iFrame, int iFirstCore,
                              int iCore, int iNumCore, uint32_t uFlags,
                              const TCmdListAddrs *pCmdLists, const TEncTraceBuffers *pBufs);
void AL_EncTrace_TraceStatus(const char *sFolder, const char *sPrefix, bool bAppend, int iFirstCore,
                             int iCore, int iNumCore, const TCmdListAddrs *pCmdLists);
/* JPEG: PCMD is the core's command-register block; the set gives the source, the tables and the
 * stream buffer's bytes from the picture's offset. */
void AL_EncTrace_TraceJpeg(const char *sFolder, const char *sPrefix, const uint32_t *pCmd,
                           const TEncTraceBuffers *pBufs);
void AL_EncTrace_TraceJpegStatus(const char *sFolder, const char *sPrefix, bool bAppend,
                                 const uint32_t *pCmd);

#ifdef __cplusplus
}
#endif

#endif
