/*
 * Decides, for every step the channel manager reports, whether to dump the picture to files and
 * whether to print a progress word. The setters change a mutex-guarded settings object owned by
 * the encoder context. The callback copies it once, marks the frame number according to the mode,
 * and passes the record to the video or JPEG tracer.
 */
#include "src/vov/video/alcodec/lib_encode/encoder_traces.h"

#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "src/vov/video/alcodec/lib_common/buf_common.h"
#include "src/vov/video/alcodec/lib_encode/enc_ctx.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_trace/enc_traces.h"

// Written by the caller's thread and read by the one that runs the steps; m guards every field.
struct TEncTraceSettings {
	std::mutex m;
	std::string sFolder;
	std::string sPrefix;
	uint32_t eMode = 0;
	int32_t iFrame = -1;
	bool bPrint = false;
};

namespace {

// The marks sit in bits 28 and 29 of the frame number, so frame numbers must stay below 1 << 28.
// Frame 5 in the mode for all pictures becomes 0x10000005.
constexpr uint32_t kMarkPicture = 0x10000000;
constexpr uint32_t kMarkStatus = 0x20000000;
constexpr uint32_t kMarks = kMarkPicture | kMarkStatus;
constexpr int32_t kStageLaunch = 0;
constexpr int32_t kStageJpegLaunch = 8;
constexpr int32_t kStageJpegEnd = 9;
// Video end stages are bits: 5 means ended and last. The JPEG stages are whole values, yet 9 has
// bit 0 set and 8 has not, which lets print_stage test both kinds alike.
constexpr int32_t kStageEnd = 1 << 0;
constexpr int32_t kStageLast = 1 << 2;

struct Snapshot {
	std::string sFolder;
	std::string sPrefix;
	uint32_t eMode;
	int32_t iFrame;
	bool bPrint;
};

// The texts are copied only in the modes that write files: most steps trace nothing.
Snapshot snapshot(TEncTraceSettings &t)
{
	std::lock_guard<std::mutex> lock(t.m);
	Snapshot s{{}, {}, t.eMode, t.iFrame, t.bPrint};
	if (s.eMode >= AL_TRACE_MODE_ALL && s.eMode <= AL_TRACE_MODE_STATUS) {
		s.sFolder = t.sFolder;
		s.sPrefix = t.sPrefix;
	}
	return s;
}

uint32_t marked_frame(const Snapshot &s, uint32_t uFrame)
{
	switch (s.eMode) {
	case AL_TRACE_MODE_ALL:
		return uFrame | kMarkPicture;
	case AL_TRACE_MODE_ONE:
		return static_cast<int32_t>(uFrame) == s.iFrame ? uFrame | kMarkPicture : uFrame;
	case AL_TRACE_MODE_STATUS:
		return uFrame | kMarkStatus;
	default:
		return uFrame;
	}
}

// The cores whose lists carry a second step: the first ones of the picture.
int cmd2_cores(const TTraceRecord &r)
{
	// Counting stops at the first negative entry: entries 3, 0, -1, 2 on four cores give 2.
	const TEncTraceBuffers &b = *r.pTraceBufs;
	int iCores = 0;
	while (b.bTwoStep && iCores < r.iNumCore && b.iCmd2Entry[iCores] >= 0)
		iCores++;
	return iCores;
}

void trace_video(const Snapshot &s, const TTraceRecord &r, uint32_t uMarked)
{
	const char *sFolder = s.sFolder.c_str();
	const char *sPrefix = s.sPrefix.c_str();
	const int iFrame = static_cast<int>(uMarked & ~kMarks);
	const bool bLast = (r.iStage & kStageLast) != 0;
	if (r.iStage == kStageLaunch) {
		if (uMarked & kMarkPicture)
			AL_EncTrace_TraceInputsFifo(sFolder, sPrefix, iFrame, r.iFirstCore, r.iCore,
			                            r.iNumCore, cmd2_cores(r), r.pCmdList,
			                            r.pTraceBufs);
		return;
	}
	if (uMarked & kMarkPicture) {
		AL_EncTrace_TraceOutputs(sFolder, sPrefix, iFrame, r.iFirstCore, r.iCore,
		                         r.iNumCore, AL_TRACE_OUT_CONTEXT | AL_TRACE_OUT_PICTURE,
		                         r.pCmdList, r.pTraceBufs);
	}
	// Either mark is enough, so a fully dumped video picture gets its status words too, once its
	// last step is over.
	if ((uMarked & kMarks) && bLast)
		AL_EncTrace_TraceStatus(sFolder, sPrefix, false, r.iFirstCore, r.iCore, r.iNumCore,
		                        r.pCmdList);
}

void trace_jpeg(const Snapshot &s, const TTraceRecord &r, uint32_t uMarked)
{
	if (r.iStage != kStageJpegEnd)
		return;
	const auto *pCmd = reinterpret_cast<const uint32_t *>(r.pCmdList->pVirtualAddr[r.iCore]);
	if (uMarked & kMarkPicture)
		AL_EncTrace_TraceJpeg(s.sFolder.c_str(), s.sPrefix.c_str(), pCmd, r.pTraceBufs);
	// Unlike video, a JPEG picture gets its status words only in the status mode.
	if (uMarked & kMarkStatus)
		AL_EncTrace_TraceJpegStatus(s.sFolder.c_str(), s.sPrefix.c_str(), false, pCmd);
}

void print_stage(const TTraceRecord &r, bool bJpeg)
{
	if (r.iStage & kStageEnd) {
		// A video picture is reported once, by its last core in its last step; with four cores
		// that is core 3.
		if (bJpeg || ((r.iStage & kStageLast) && r.iCore == r.iNumCore - 1))
			std::printf("end_frame,");
	} else if (bJpeg || r.iCore == 0) {
		std::printf("start_frame,");
	}
}

} // namespace

// Returns null when memory runs out; the setters and the callback use the object without a test.
TEncTraceSettings *AL_EncTrace_CreateSettings(void)
{
	return new (std::nothrow) TEncTraceSettings;
}

void AL_EncTrace_DestroySettings(TEncTraceSettings *pTrace)
{
	delete pTrace;
}

void AL_Common_Encoder_SetTraceFolder(AL_HEncoder hEnc, const char *sPath, const char *sPrefix)
{
	TEncCtx *pCtx = hEnc ? hEnc->pCtx : nullptr;
	AL_Assert(pCtx && sPath);
	std::lock_guard<std::mutex> lock(pCtx->pTrace->m);
	pCtx->pTrace->sFolder = sPath;
	pCtx->pTrace->sPrefix = sPrefix ? sPrefix : "";
}

void AL_Common_Encoder_SetTraceMode(AL_HEncoder hEnc, uint32_t eMode, int32_t iFrame,
                                    uint8_t bPrint)
{
	TEncTraceSettings &t = *hEnc->pCtx->pTrace;
	{
		std::lock_guard<std::mutex> lock(t.m);
		t.eMode = eMode;
		t.iFrame = iFrame;
		t.bPrint = bPrint != 0;
	}
	// Mode 0 stops the dumps but makes no call that would undo this.
	if (eMode != 0)
		AL_SetClearBuffers();
}

void AL_Encoder_TraceCallBack(const TTraceRecord *pRecord, int32_t iLayerId)
{
	const TTraceRecord &r = *pRecord;
	auto *pCtx = static_cast<TEncCtx *>(r.pUser);
	// Working on a copy keeps the lock free while files are written.
	const Snapshot s = snapshot(*pCtx->pTrace);
	const bool bJpeg = r.iStage == kStageJpegLaunch || r.iStage == kStageJpegEnd;
	const uint32_t uMarked = marked_frame(s, r.uFrameId);
	if ((uMarked & kMarks) && r.pTraceBufs) {
		if (bJpeg)
			trace_jpeg(s, r, uMarked);
		else
			trace_video(s, r, uMarked);
	}
	if (s.bPrint)
		print_stage(r, bJpeg);
	(void)iLayerId;
}
