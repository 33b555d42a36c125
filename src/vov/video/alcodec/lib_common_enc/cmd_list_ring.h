/* The ring of command-list buffers of a channel: 19 entries, each with a list of 512-byte blocks
 * (one per slice) for every core. */
#ifndef ZERCAM_ALCODEC_CMD_LIST_RING_H
#define ZERCAM_ALCODEC_CMD_LIST_RING_H

#include <stdint.h>

#include "src/vov/video/alcodec/lib_fpga/allocator.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AL_CMD_LIST_RING_SIZE 19
#define AL_CMD_LIST_MAX_CORES 16
#define AL_CMD_LIST_BLOCK_SIZE 512

typedef struct {
	AL_VADDR pVirtualAddr;
	AL_PADDR uPhysicalAddr;
} TCmdListAddr;

typedef struct {
	TCmdListAddr tEntries[AL_CMD_LIST_RING_SIZE][AL_CMD_LIST_MAX_CORES];
	int32_t iNumCores;
	int32_t iReadIdx;
} TCmdListRing;

/* The CPU addresses of an entry's cores, then their device addresses. */
typedef struct {
	AL_VADDR pVirtualAddr[AL_CMD_LIST_MAX_CORES];
	AL_PADDR uPhysicalAddr[AL_CMD_LIST_MAX_CORES];
} TCmdListAddrs;

/* Lays the ring over one buffer of INUMSLICES x INUMCORES x 19 blocks. */
void InitCmdListRing(TCmdListRing *pRing, int iNumCores, int iNumSlices, AL_VADDR pVirtualAddr,
                     AL_PADDR uPhysicalAddr);
/* The current entry's addresses for its cores, then the next entry becomes current. */
void GetNextCmdList(TCmdListRing *pRing, TCmdListAddrs *pAddrs);

#ifdef __cplusplus
}
#endif

#endif
