/*
 * Writes the text files that record one step of a video core: its command list, address map, input
 * buffers, results and status. AL_EncTrace_TraceInputsFifo has to run while the buffers hold what
 * the core will read, and AL_EncTrace_TraceOutputs once the results are in them, because both read
 * live memory through TEncTraceBuffers. Core indexes count from the step's first core when they
 * pick a command list or context; iFirstCore is added just for names. Nothing is kept between
 * calls apart from the files.
 */
#include "src/vov/video/alcodec/lib_trace/enc_traces.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fixed_path.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_trace/cmd_list_traces.h"
#include "src/vov/video/alcodec/lib_trace/common_traces.h"
#include "src/vov/video/alcodec/lib_trace/src_traces.h"

namespace {

constexpr int kCodecVideo = 0;
constexpr uint64_t kMvHeader = 256;
constexpr const char *kDebugStatus = "/tmp/trace_debug.txt";

// Where the core finds each buffer: the command words holding its device address.
enum : int {
	kWordSrcY = 32,
	kWordSrcC = 33,
	kWordQp = 35,
	kWordRecY = 36,
	kWordRecC = 37,
	kWordScl = 39,
	kWordRefAY = 40,
	kWordRefAC = 41,
	kWordRefBY = 42,
	kWordRefBC = 43,
	kWordMvCol = 44,
	kWordHwRc = 45,
	kWordMv = 46,
	kWordWpp = 47,
	kWordStream = 48,
	kWordCprMap = 52,
	kWordCprDat = 53,
	kWordMapY = 55,
	kWordMapAY = 56,
	kWordMapBY = 57,
	kWordSrcYMap = 100,
	kWordSrcCMap = 101,
	kWordMapC = 103,
	kWordMapAC = 104,
	kWordMapBC = 105,
	kWordSrd = 111,
	// A second-step entry's hand-over and stream.
	kWordCmd2CprMap = 58,
	kWordCmd2CprDat = 59,
	kWordCmd2Stream = 60,
};

struct Base {
	char s[AL_TRACE_PATH_SIZE];
};

void dump(const Base &b, const char *sSuffix, const TTraceMem &m)
{
	AL_Assert(m.pVirt);
	AL_Trace_DumpMemory(b.s, sSuffix, m.pVirt, m.uSize);
}

// Keeps the file's length the same with or without the buffer. Missing bytes round up to whole
// words as AL_Trace_Memory does: 10 bytes give 3 lines either way.
void dump_or_pad(const Base &b, const char *sSuffix, const TTraceMem &m, uint64_t uBytes)
{
	FILE *pFile = AL_Trace_Open(b.s, sSuffix, "wt");
	if (!pFile)
		return;
	if (m.pVirt) {
		AL_Assert(uBytes <= m.uSize);
		AL_Trace_Memory(pFile, m.pVirt, uBytes);
	} else {
		AL_Trace_Padding(pFile, (uBytes + 3) / 4);
	}
	std::fclose(pFile);
}

void empty_file(const Base &b, const char *sSuffix)
{
	if (FILE *pFile = AL_Trace_Open(b.s, sSuffix, "wt"))
		std::fclose(pFile);
}

// A motion-vector area without its 256-byte header.
void dump_mv(const Base &b, const char *sSuffix, const TTraceMem &m)
{
	// The size is tested first because uSize is unsigned: below 256 the subtraction would wrap to
	// a huge length.
	AL_Assert(m.pVirt && m.uSize >= kMvHeader);
	AL_Trace_DumpMemory(b.s, sSuffix, m.pVirt + kMvHeader, m.uSize - kMvHeader);
}

// The context is three stretches: words 0-127 written if flag bit 0 is set, words 128-255 if bit 1
// is set, and words 256-1287 in either case. A stretch left out gets no padding, so flags of 1
// give 128 + 1032 = 1160 lines and flags of 3 give the full 1288.
void dump_hwrc(const Base &b, const char *sSuffix, const TTraceMem &m, uint32_t uFlags)
{
	AL_Assert(m.pVirt && m.uSize >= 4ull * AL_TRACE_HWRC_WORDS);
	FILE *pFile = AL_Trace_Open(b.s, sSuffix, "wt");
	if (!pFile)
		return;
	if (uFlags & 1)
		AL_Trace_Memory(pFile, m.pVirt, 4 * 128);
	if (uFlags & 2)
		AL_Trace_Memory(pFile, m.pVirt + 4 * 128, 4 * 128);
	AL_Trace_Memory(pFile, m.pVirt + 4 * 256, 4 * (AL_TRACE_HWRC_WORDS - 256));
	std::fclose(pFile);
}

void dump_pic(const Base &b, const char *sLuma, const char *sChroma, const char *sMapY,
              const char *sMapC, const TTracePic &p, const TEncTraceBuffers &s)
{
	dump(b, sLuma, p.tY);
	if (s.bTraceChroma)
		dump(b, sChroma, p.tC);
	if (!s.bRecCompressed)
		return;
	dump(b, sMapY, p.tMapY);
	if (s.bTraceChroma)
		dump(b, sMapC, p.tMapC);
}

bool base_of(Base &b, const char *sFolder, const char *sPrefix, int iFrame, int iCore)
{
	return getBasePathName(sFolder, sPrefix, iFrame, b.s, iCore, kCodecVideo);
}

// Owns the address-map file for its lifetime. Callers must test opened() before in() or out(),
// since line() prints without a check. Copying is deleted because two owners would close the same
// file twice.
class SramMap {
public:
	SramMap(const Base &b, const TCmdListAddrs *pCmdLists, int iCore, int iCoreNum)
	        : m_pFile(AL_Trace_Open(b.s, ".sram_map.hex", "wt")), m_pCmdLists(pCmdLists),
	          m_iCore(iCore), m_iCoreNum(iCoreNum)
	{}
	~SramMap()
	{
		if (m_pFile)
			std::fclose(m_pFile);
	}
	SramMap(const SramMap &) = delete;
	SramMap &operator=(const SramMap &) = delete;

	bool opened() const { return m_pFile != nullptr; }
	void in(uint32_t uAddr, const char *sName) { line("(IN )", uAddr, sName); }
	void out(uint32_t uAddr, const char *sName) { line("(OUT)", uAddr, sName); }
	uint32_t word(int iWord, int iEntry = 0) const
	{
		return AL_Trace_CmdWord(m_pCmdLists, m_iCore, iEntry, iWord);
	}

private:
	void line(const char *sDir, uint32_t uAddr, const char *sName)
	{
		// The number after the name includes the step's first core, while word() reads the list by
		// the step's own index: core 1 of a step starting at core 2 prints recY3 from list 1.
		std::fprintf(m_pFile, "%s  %08X => %s%d\n", sDir, uAddr, sName, m_iCoreNum);
	}

	FILE *m_pFile;
	const TCmdListAddrs *m_pCmdLists;
	int m_iCore;
	int m_iCoreNum;
};

void write_sram_map(const Base &b, const TCmdListAddrs *pCmdLists, int iCore, int iCoreNum,
                    const TEncTraceBuffers &s)
{
	SramMap m(b, pCmdLists, iCore, iCoreNum);
	if (!m.opened())
		return;
	const uint32_t uCmd = pCmdLists->uPhysicalAddr[iCore];
	char sStream[16];
	std::snprintf(sStream, sizeof sStream, "%s26x.out%s", "", "");
	m.in(uCmd, "cmd");
	// Status sits in the same entries as the commands, so one address is listed both as input and
	// as output.
	m.out(uCmd, "stat");
	m.in(m.word(kWordSrcY), "srcY");
	m.in(m.word(kWordSrcC), "srcC");
	if (s.pSrc && AL_IsSrcCompressed(s.eSrcMode)) {
		m.in(m.word(kWordSrcYMap), "srcYmap");
		m.in(m.word(kWordSrcCMap), "srcCmap");
	}
	m.in(m.word(kWordQp), "qp");
	m.out(m.word(kWordRecY), "recY");
	m.out(m.word(kWordRecC), "recC");
	m.in(m.word(kWordScl), "scl");
	if (s.tRefA.tY.pVirt) {
		m.in(m.word(kWordRefAY), "refAY");
		m.in(m.word(kWordRefAC), "refAC");
	}
	if (s.tRefB.tY.pVirt) {
		m.in(m.word(kWordRefBY), "refBY");
		m.in(m.word(kWordRefBC), "refBC");
	}
	m.in(m.word(kWordMvCol), "mvcol");
	m.out(m.word(kWordMv), "mv");
	m.out(m.word(kWordWpp), "wpp");
	m.in(m.word(kWordHwRc), "hwrc.in");
	m.out(m.word(kWordHwRc), "hwrc.out");
	// The cpr buffers are a hand-over, written by the first step here and read by the second step
	// below. With bUseAllCores set they are not listed. In a two-step run the stream is named from
	// the second step's entry instead.
	const bool bCompStage = s.bTwoStep && !s.bUseAllCores;
	if (!s.bTwoStep) {
		m.out(m.word(kWordStream), sStream);
	} else if (bCompStage) {
		m.out(m.word(kWordCprMap), "cpr.map");
		m.out(m.word(kWordCprDat), "cpr.dat");
	}
	if (s.bRecCompressed) {
		m.out(m.word(kWordMapY), "mapY");
		m.in(m.word(kWordMapAY), "mapAY");
		m.in(m.word(kWordMapBY), "mapBY");
		m.out(m.word(kWordMapC), "mapC");
		m.in(m.word(kWordMapAC), "mapAC");
		m.in(m.word(kWordMapBC), "mapBC");
	}
	if (s.bSrd) {
		m.in(m.word(kWordSrd), "srd.in");
		m.out(m.word(kWordSrd), "srd.out");
	}
	if (!s.bTwoStep || s.iCmd2Entry[iCore] < 0)
		return;
	// The second step starts further on in the same list, on an entry of its own words.
	const int iEntry = s.iCmd2Entry[iCore];
	AL_Assert(iEntry < AL_Trace_NumCmdEntries(pCmdLists, iCore));
	// Entries are 512 bytes, so a second step on entry 3 is listed at the list's address plus 1536
	// (0x600).
	m.in(uCmd + uint32_t(iEntry) * AL_CMD_LIST_BLOCK_SIZE, "cmd2");
	if (bCompStage) {
		m.in(m.word(kWordCmd2CprMap, iEntry), "cpr.map");
		m.in(m.word(kWordCmd2CprDat, iEntry), "cpr.dat");
	}
	m.out(m.word(kWordCmd2Stream, iEntry), sStream);
}

void write_cmd(const Base &b, const char *sSuffix, const TCmdListAddrs *pCmdLists, int iCore)
{
	FILE *pFile = AL_Trace_Open(b.s, sSuffix, "wt");
	if (!pFile)
		return;
	AL_Trace_CmdEntries(pFile, pCmdLists, iCore);
	std::fclose(pFile);
}

void write_scl(const Base &b, const TEncTraceBuffers &s)
{
	FILE *pFile = AL_Trace_Open(b.s, ".scl.hex", "wt");
	if (!pFile)
		return;
	// Bit 0 or bit 4 of the flags is enough to dump the real table. Otherwise the same 6400 words
	// go out as zeros, so the file's length does not change.
	if (s.tScl.pVirt && (s.uSclFlags & 0x11)) {
		AL_Assert(s.tScl.uSize >= 4ull * AL_TRACE_SCL_WORDS);
		AL_Trace_Memory(pFile, s.tScl.pVirt, 4ull * AL_TRACE_SCL_WORDS);
	} else {
		AL_Trace_Padding(pFile, AL_TRACE_SCL_WORDS);
	}
	std::fclose(pFile);
}

// The stream's parts packed at their offsets in the buffer, gaps as padding words.
void write_stream(const Base &b, const TEncTraceBuffers &s)
{
	char sSuffix[16];
	std::snprintf(sSuffix, sizeof sSuffix, "%s26x.out%s", ".", ".hex");
	// The first pass finds the furthest end and checks each part against the buffer before the
	// second copies anything. Parts of 10 bytes at 0 and 4 bytes at 16 give a 20-byte image, five
	// words, with bytes 10 to 15 zero. The parts need not be sorted, and having none gives an
	// empty file.
	uint64_t uEnd = 0;
	for (int32_t i = 0; i < s.iNumStreamParts; i++) {
		const TTraceStreamPart &part = s.pStreamParts[i];
		AL_Assert(part.uOffset + part.uSize <= s.tStream.uSize);
		if (part.uOffset + part.uSize > uEnd)
			uEnd = part.uOffset + part.uSize;
	}
	std::vector<uint8_t> image(uEnd, 0);
	for (int32_t i = 0; i < s.iNumStreamParts; i++) {
		const TTraceStreamPart &part = s.pStreamParts[i];
		std::copy_n(s.tStream.pVirt + part.uOffset, part.uSize,
		            image.begin() + part.uOffset);
	}
	AL_Trace_DumpMemory(b.s, sSuffix, image.data(), image.size());
}

// Gives the share of non-zero bytes in the maps that exist, as a whole percentage rounded up: 1 of
// 1000 bytes gives (100 + 999) / 1000 = 1, so 0% means that no byte was set or that there was no
// map.
void write_map_log(const Base &b, const TTracePic &rec)
{
	uint64_t uSet = 0;
	uint64_t uAll = 0;
	for (const TTraceMem *m : {&rec.tMapY, &rec.tMapC}) {
		if (!m->pVirt)
			continue;
		for (uint64_t i = 0; i < m->uSize; i++)
			uSet += m->pVirt[i] != 0;
		uAll += m->uSize;
	}
	FILE *pFile = AL_Trace_Open(b.s, ".map.log", "wt");
	if (!pFile)
		return;
	std::fprintf(pFile, "%d%%\n", uAll ? static_cast<int>((uSet * 100 + uAll - 1) / uAll) : 0);
	std::fclose(pFile);
}

void write_status(const char *sPath, const char *sMode, const TCmdListAddrs *pCmdLists, int iCore)
{
	FILE *pFile = safe_fopen(sPath, sMode);
	if (!pFile)
		return;
	AL_Trace_StatusEntries(pFile, pCmdLists, iCore);
	std::fclose(pFile);
}

} // namespace

void AL_EncTrace_TraceInputsFifo(const char *sFolder, const char *sPrefix, int iFrame,
                                 int iFirstCore, int iCore, int iNumCore, int iNumCmd2Cores,
                                 const TCmdListAddrs *pCmdLists, const TEncTraceBuffers *pBufs)
{
	const TEncTraceBuffers &s = *pBufs;
	Base b;
	if (!base_of(b, sFolder, sPrefix, iFrame, iFirstCore + iCore))
		return;
	write_cmd(b, ".cmd.hex", pCmdLists, iCore);
	// The second step's commands are further entries of the same list, so this file repeats the
	// whole list under a second name.
	if (s.bTwoStep && iCore < iNumCmd2Cores)
		write_cmd(b, ".cmd2.hex", pCmdLists, iCore);
	write_sram_map(b, pCmdLists, iCore, iFirstCore + iCore, s);
	// The step has one source picture, so it is dumped once, under the first core's name.
	if (iCore == 0)
		AL_Trace_Source(b.s, s.pSrc, s.eSrcMode, s.uSrcYSize);
	dump_or_pad(b, ".qp.hex", s.tQp, s.tQp.uSize);
	write_scl(b, s);
	if (s.tRefA.tY.pVirt)
		dump_pic(b, ".refAY.hex", ".refAC.hex", ".mapAY.hex", ".mapAC.hex", s.tRefA, s);
	if (s.tRefB.tY.pVirt)
		dump_pic(b, ".refBY.hex", ".refBC.hex", ".mapBY.hex", ".mapBC.hex", s.tRefB, s);
	if (s.tMvCol.pVirt)
		dump_mv(b, ".mvcol.hex", s.tMvCol);
	if (s.bRcWordsEnable) {
		// Contexts are per core, so each gets its own base name, and a name that fails skips just
		// that core. The loop covers the whole step whichever iCore was passed.
		for (int c = 0; c < iNumCore; c++) {
			Base bc;
			if (base_of(bc, sFolder, sPrefix, iFrame, iFirstCore + c))
				dump_hwrc(bc, ".hwrc.in.hex", s.tHwRc[c], s.uHwRcFlags[c]);
		}
	}
	if (s.bSrd)
		dump(b, ".srd.in.hex", s.tSrd);
}

void AL_EncTrace_TraceOutputs(const char *sFolder, const char *sPrefix, int iFrame, int iFirstCore,
                              int iCore, int iNumCore, uint32_t uFlags,
                              const TCmdListAddrs *pCmdLists, const TEncTraceBuffers *pBufs)
{
	const TEncTraceBuffers &s = *pBufs;
	Base b;
	if (!base_of(b, sFolder, sPrefix, iFrame, iFirstCore + iCore))
		return;
	// The context and picture bits are tested separately, so a caller may ask for the two groups
	// in one call or in two.
	if (uFlags & AL_TRACE_OUT_CONTEXT) {
		if (s.bRcWordsEnable) {
			for (int c = 0; c < iNumCore; c++) {
				Base bc;
				if (base_of(bc, sFolder, sPrefix, iFrame, iFirstCore + c))
					dump_hwrc(bc, ".hwrc.out.hex", s.tHwRc[c], s.uHwRcFlags[c]);
			}
		}
		if (s.bSrd)
			dump(b, ".srd.out.hex", s.tSrd);
	}
	if (!(uFlags & AL_TRACE_OUT_PICTURE))
		return;
	write_stream(b, s);
	if (!s.bNotOptBit6) {
		dump_pic(b, ".recY.hex", ".recC.hex", ".mapY.hex", ".mapC.hex", s.tRec, s);
		if (s.bRecCompressed)
			write_map_log(b, s.tRec);
	}
	// Both hand-over buffers must be mapped whenever bUseAllCores is clear; the test does not look
	// at bTwoStep.
	if (!s.bUseAllCores) {
		AL_Assert(s.tCompMap.pVirt && s.tCompData.pVirt);
		dump(b, ".cpr.map.hex", s.tCompMap);
		dump(b, ".cpr.dat.hex", s.tCompData);
	}
	// An output that is switched off still gets its file, only empty, which also clears anything
	// left there under the same name.
	if (s.bNotOptBit7)
		empty_file(b, ".mv.hex");
	else
		dump_mv(b, ".mv.hex", s.tMv);
	if (s.bWpp)
		dump(b, ".wpp.hex", s.tWpp);
	else
		empty_file(b, ".wpp.hex");
	for (int c = 0; c < iNumCore; c++) {
		Base bc;
		if (!base_of(bc, sFolder, sPrefix, iFrame, iFirstCore + c))
			continue;
		FILE *pFile = AL_Trace_Open(bc.s, ".stat.hex", "wt");
		if (!pFile)
			continue;
		AL_Trace_CmdEntries(pFile, pCmdLists, c);
		std::fclose(pFile);
	}
}

// The frame is passed as -1, so the name has no frame part and one file per core can collect
// successive steps. With bAppend false the file starts afresh.
void AL_EncTrace_TraceStatus(const char *sFolder, const char *sPrefix, bool bAppend, int iFirstCore,
                             int iCore, int iNumCore, const TCmdListAddrs *pCmdLists)
{
	// Every core of the step is dumped, whichever core's end brought the call.
	(void)iCore;
	for (int c = 0; c < iNumCore; c++) {
		Base b;
		if (!base_of(b, sFolder, sPrefix, -1, iFirstCore + c))
			continue;
		std::string sPath = std::string(b.s) + ".stat.hex";
		write_status(sPath.c_str(), bAppend ? "ab" : "wb", pCmdLists, c);
		if (!bAppend)
			write_status(plat::FixedPath(kDebugStatus).c_str(), "wt", pCmdLists, c);
	}
}
