/*
 * Precomputes each entry's address pairs once, so that fetching a list is a copy and an index
 * step. Nothing tracks whether an entry is still in use: after 19 fetches the first one is handed
 * out again.
 */
#include "src/vov/video/alcodec/lib_common_enc/cmd_list_ring.h"

#include <algorithm>

extern "C" {

void InitCmdListRing(TCmdListRing *pRing, int iNumCores, int iNumSlices, AL_VADDR pVirtualAddr,
                     AL_PADDR uPhysicalAddr)
{
	int iCores = std::clamp(iNumCores, 0, AL_CMD_LIST_MAX_CORES);
	uint64_t uSlices = uint64_t(std::max(iNumSlices, 0));
	pRing->iNumCores = iCores;
	pRing->iReadIdx = 0;
	for (uint64_t i = 0; i < AL_CMD_LIST_RING_SIZE; i++)
		for (int c = 0; c < iCores; c++) {
			// With 2 cores and 4 slices, core 1 of entry 1 starts at block 1 x 2 x 4 + 1 x 4 = 12,
			// byte 6144, in both address spaces.
			uint64_t uOffset =
			        (i * uint64_t(iCores) * uSlices + uint64_t(c) * uSlices) *
			        AL_CMD_LIST_BLOCK_SIZE;
			pRing->tEntries[i][c] = {pVirtualAddr + uOffset,
			                         AL_PADDR(uPhysicalAddr + uOffset)};
		}
}

void GetNextCmdList(TCmdListRing *pRing, TCmdListAddrs *pAddrs)
{
	const TCmdListAddr *pEntry = pRing->tEntries[pRing->iReadIdx];
	for (int c = 0; c < pRing->iNumCores; c++) {
		pAddrs->pVirtualAddr[c] = pEntry[c].pVirtualAddr;
		pAddrs->uPhysicalAddr[c] = pEntry[c].uPhysicalAddr;
	}
	pRing->iReadIdx = (pRing->iReadIdx + 1) % AL_CMD_LIST_RING_SIZE;
}
}
