/*
 * Builds trace file names and turns raw memory into text lines of eight hex digits. A caller first
 * gets a base name from getBasePathName and must stop there if it gives false; the base then goes
 * with a suffix to AL_Trace_Open or AL_Trace_DumpMemory. The word, padding and memory writers take
 * an open file and do not check it, so a failed open has to be handled before them.
 */
#include "src/vov/video/alcodec/lib_trace/common_traces.h"
#include "src/vov/video/alcodec/lib_common/param_words.h"

#include <string>

namespace {

using alcodec::param_words::kCodecJpeg;

// Bytes past uAvail count as zero, so three remaining bytes 11 22 33 give 00332211.
uint32_t load_le32(const uint8_t *p, uint64_t uAvail)
{
	uint32_t uWord = 0;
	for (uint64_t i = 0; i < 4 && i < uAvail; i++)
		uWord |= static_cast<uint32_t>(p[i]) << (8 * i);
	return uWord;
}

} // namespace

FILE *safe_fopen(const char *sPath, const char *sMode)
{
	FILE *pFile = std::fopen(sPath, sMode);
	if (!pFile)
		std::printf(
		        "\nCouldn't open %s, you might need to create the directory containing the "
		        "file\n",
		        sPath);
	return pFile;
}

bool getBasePathName(const char *sFolder, const char *sPrefix, int iFrame, char *sOut, int iCore,
                     int eCodec)
{
	const bool bJpeg = eCodec == kCodecJpeg;
	const char *sName = bJpeg ? "Jpeg" : "Encoder";
	int iNumWrittenChar =
	        std::snprintf(sOut, AL_TRACE_PATH_SIZE, "%s%c%s%s%01d", sFolder ? sFolder : "", '/',
	                      sPrefix ? sPrefix : "", sName, bJpeg ? iCore + 1 : iCore);
	if (iNumWrittenChar < AL_TRACE_PATH_SIZE && iFrame >= 0) {
		// The first result is copied because snprintf must not read from the buffer it writes.
		std::string sBase = sOut;
		iNumWrittenChar =
		        std::snprintf(sOut, AL_TRACE_PATH_SIZE, "%s_%04d", sBase.c_str(), iFrame);
	}
	// snprintf returns the length the whole name needed, so 512 or more means it was cut; 511
	// still fits with its zero.
	if (iNumWrittenChar >= AL_TRACE_PATH_SIZE) {
		std::printf("\nTrace path too long (%d characters), trace skipped\n",
		            iNumWrittenChar);
		return false;
	}
	return true;
}

FILE *AL_Trace_Open(const char *sBase, const char *sSuffix, const char *sMode)
{
	std::string sPath = std::string(sBase) + sSuffix;
	return safe_fopen(sPath.c_str(), sMode);
}

void AL_Trace_Word(FILE *pFile, uint32_t uWord)
{
	std::fprintf(pFile, "%08X\n", uWord);
}

void AL_Trace_Padding(FILE *pFile, uint64_t uCount)
{
	for (uint64_t i = 0; i < uCount; i++)
		std::fputs("00000000\n", pFile);
}

void AL_Trace_Memory(FILE *pFile, const uint8_t *pMem, uint64_t uSize)
{
	for (uint64_t uOffset = 0; uOffset < uSize; uOffset += 4)
		AL_Trace_Word(pFile, load_le32(pMem + uOffset, uSize - uOffset));
}

void AL_Trace_DumpMemory(const char *sBase, const char *sSuffix, const uint8_t *pMem,
                         uint64_t uSize)
{
	FILE *pFile = AL_Trace_Open(sBase, sSuffix, "wt");
	if (!pFile)
		return;
	AL_Trace_Memory(pFile, pMem, uSize);
	std::fclose(pFile);
}
