/* Walking a core's command list for the traces: its 512-byte entries up to the last slice's. */
#ifndef ZERCAM_ALCODEC_CMD_LIST_TRACES_H
#define ZERCAM_ALCODEC_CMD_LIST_TRACES_H

#include <stdint.h>
#include <stdio.h>

#include "src/vov/video/alcodec/lib_common_enc/cmd_list_ring.h"

/* Word N of entry K of core ICORE's list. */
uint32_t AL_Trace_CmdWord(const TCmdListAddrs *pCmdLists, int iCore, int iEntry, int iWord);
/* The entries of core ICORE's list, the last-slice entry included. */
int AL_Trace_NumCmdEntries(const TCmdListAddrs *pCmdLists, int iCore);
/* Every entry whole, 128 words each. */
void AL_Trace_CmdEntries(FILE *pFile, const TCmdListAddrs *pCmdLists, int iCore);
/* Each entry's status registers in 40 lines: a padding word, words 65-93, three padding words,
 * words 121-122, five padding words. */
void AL_Trace_StatusEntries(FILE *pFile, const TCmdListAddrs *pCmdLists, int iCore);

#endif
