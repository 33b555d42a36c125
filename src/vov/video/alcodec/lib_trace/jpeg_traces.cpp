/*
 * Writes the trace of one JPEG picture from the core's register block and the buffer set:
 * commands, address map, source, tables, stream and status. AL_EncTrace_TraceJpeg takes the
 * stream's byte count and the status out of pCmd, so those words must already hold the finished
 * picture's values when it is called. AL_EncTrace_TraceJpegStatus writes the status alone and can
 * add it to an existing file.
 */
#include <algorithm>
#include <cstdio>

#include "src/vov/video/alcodec/lib_common/param_words.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_trace/common_traces.h"
#include "src/vov/video/alcodec/lib_trace/enc_traces.h"
#include "src/vov/video/alcodec/lib_trace/src_traces.h"

namespace {

using alcodec::param_words::kCodecJpeg;
// The JPEG core is traced as core 1 of frame 0.
constexpr int kJpegCore = 0;
constexpr int kJpegFrame = 0;
constexpr int kJpegWordSrcY = 4;
constexpr int kJpegWordSrcC = 5;
constexpr int kJpegWordTables = 6;
constexpr int kJpegWordStream = 7;
// Status is words 12 to 14, so the stream's byte count in word 13 is part of that dump too.
constexpr int kWordStatus = 12;
constexpr int kWordStreamBytes = 13;
constexpr int kStatusWords = 3;
// The command file is words 0 to 10 and then three zero words, 14 lines in all.
constexpr int kCmdWords = 11;
constexpr int kCmdPadding = 3;
// The source mode of an 8-bit raster picture.
constexpr uint32_t kRasterSource = 0;

bool jpeg_base(char *sBase, const char *sFolder, const char *sPrefix)
{
	return getBasePathName(sFolder, sPrefix, kJpegFrame, sBase, kJpegCore, kCodecJpeg);
}

void write_status(FILE *pFile, const uint32_t *pCmd)
{
	for (int i = 0; i < kStatusWords; i++)
		AL_Trace_Word(pFile, pCmd[kWordStatus + i]);
}

} // namespace

void AL_EncTrace_TraceJpeg(const char *sFolder, const char *sPrefix, const uint32_t *pCmd,
                           const TEncTraceBuffers *pBufs)
{
	char sBase[AL_TRACE_PATH_SIZE];
	if (!jpeg_base(sBase, sFolder, sPrefix))
		return;
	if (FILE *pFile = AL_Trace_Open(sBase, ".cmd.hex", "wt")) {
		for (int i = 0; i < kCmdWords; i++)
			AL_Trace_Word(pFile, pCmd[i]);
		AL_Trace_Padding(pFile, kCmdPadding);
		std::fclose(pFile);
	}
	if (FILE *pFile = AL_Trace_Open(sBase, ".sram_map.hex", "wt")) {
		// Matches the file name, where getBasePathName also adds one for JPEG.
		const int iCoreNum = kJpegCore + 1;
		std::fprintf(pFile, "(IN )  %08X => %s%d\n", pCmd[kJpegWordSrcY], "srcY", iCoreNum);
		std::fprintf(pFile, "(IN )  %08X => %s%d\n", pCmd[kJpegWordSrcC], "srcC", iCoreNum);
		std::fprintf(pFile, "(IN )  %08X => %s%d\n", pCmd[kJpegWordTables], "tab",
		             iCoreNum);
		std::fprintf(pFile, "(OUT)  %08X => %s%d\n", pCmd[kJpegWordStream], "bit",
		             iCoreNum);
		std::fclose(pFile);
	}
	AL_Trace_Source(sBase, pBufs->pSrc, kRasterSource, pBufs->uSrcYSize);
	AL_Assert(pBufs->tJpegTables.pVirt && pBufs->tStream.pVirt);
	AL_Trace_DumpMemory(sBase, ".tab.hex", pBufs->tJpegTables.pVirt, pBufs->tJpegTables.uSize);
	// The reported count is capped at the size of the buffer: 5000 reported with 4096 available
	// dumps 4096.
	const uint64_t uBytes = std::min<uint64_t>(pCmd[kWordStreamBytes], pBufs->tStream.uSize);
	AL_Trace_DumpMemory(sBase, ".bit.hex", pBufs->tStream.pVirt, uBytes);
	if (FILE *pFile = AL_Trace_Open(sBase, ".stat.hex", "wt")) {
		write_status(pFile, pCmd);
		std::fclose(pFile);
	}
}

void AL_EncTrace_TraceJpegStatus(const char *sFolder, const char *sPrefix, bool bAppend,
                                 const uint32_t *pCmd)
{
	char sBase[AL_TRACE_PATH_SIZE];
	if (!jpeg_base(sBase, sFolder, sPrefix))
		return;
	// AL_EncTrace_TraceJpeg opens this same path with "wt", so a later call of it drops what was
	// appended here.
	if (FILE *pFile = AL_Trace_Open(sBase, ".stat.hex", bAppend ? "ab" : "wb")) {
		write_status(pFile, pCmd);
		std::fclose(pFile);
	}
}
