/*
 * Dumps one core's command list to a trace file. The list carries no length, so both dumps first
 * walk it to the entry whose word 0 has the last-slice bit. One dump then writes the entries
 * whole, the other only two word ranges of each entry, with padding around them.
 */
#include "src/vov/video/alcodec/lib_trace/cmd_list_traces.h"

#include "src/vov/video/alcodec/lib_common/param_words.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_trace/common_traces.h"

namespace {

using alcodec::param_words::kLastSlice;
constexpr int kEntryWords = AL_CMD_LIST_BLOCK_SIZE / 4;
// A list holds one entry per slice; a list without a last-slice mark within this many entries is
// not one the channel manager wrote.
constexpr int kMaxEntries = 200;

// Entries lie back to back, so entry 3 starts 3 * 512 = 1536 bytes in.
const uint8_t *entry_of(const TCmdListAddrs *pCmdLists, int iCore, int iEntry)
{
	AL_Assert(iCore >= 0 && iCore < AL_CMD_LIST_MAX_CORES && pCmdLists->pVirtualAddr[iCore]);
	return pCmdLists->pVirtualAddr[iCore] +
	       static_cast<uint64_t>(iEntry) * AL_CMD_LIST_BLOCK_SIZE;
}

} // namespace

uint32_t AL_Trace_CmdWord(const TCmdListAddrs *pCmdLists, int iCore, int iEntry, int iWord)
{
	// Puts the word together from bytes, lowest first, so the result does not depend on the host's
	// byte order or on alignment.
	const uint8_t *p = entry_of(pCmdLists, iCore, iEntry) + 4 * iWord;
	return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

int AL_Trace_NumCmdEntries(const TCmdListAddrs *pCmdLists, int iCore)
{
	// Starts at one because the marked entry counts too: a mark in the very first entry gives 1.
	int iEntries = 1;
	while (!(AL_Trace_CmdWord(pCmdLists, iCore, iEntries - 1, 0) & kLastSlice)) {
		iEntries++;
		// Checked before the next read, so the walk stops at index 199 when no mark turns up.
		AL_Assert(iEntries <= kMaxEntries);
	}
	return iEntries;
}

void AL_Trace_CmdEntries(FILE *pFile, const TCmdListAddrs *pCmdLists, int iCore)
{
	int iEntries = AL_Trace_NumCmdEntries(pCmdLists, iCore);
	AL_Trace_Memory(pFile, entry_of(pCmdLists, iCore, 0),
	                static_cast<uint64_t>(iEntries) * AL_CMD_LIST_BLOCK_SIZE);
}

void AL_Trace_StatusEntries(FILE *pFile, const TCmdListAddrs *pCmdLists, int iCore)
{
	int iEntries = AL_Trace_NumCmdEntries(pCmdLists, iCore);
	for (int k = 0; k < iEntries; k++) {
		const uint8_t *pEntry = entry_of(pCmdLists, iCore, k);
		AL_Trace_Padding(pFile, 1);
		// Words 65 to 93 come first, then words 121 and 122 below.
		AL_Trace_Memory(pFile, pEntry + 4 * 65, 4 * 29);
		AL_Trace_Padding(pFile, 3);
		AL_Trace_Memory(pFile, pEntry + 4 * 121, 4 * 2);
		AL_Trace_Padding(pFile, 5);
	}
	// The word offsets above hold only for this entry size, so a changed block size must stop the
	// build.
	static_assert(kEntryWords == 128, "a command-list entry is 128 words");
}
