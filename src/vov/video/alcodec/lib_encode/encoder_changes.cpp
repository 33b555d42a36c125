/*
 * Turns setter calls on a running encoder into edits of the channel's settings plus a pending
 * request for the next picture. A setter builds a Change, which locks the context and binds the
 * layer's settings and request; the lock goes when the Change leaves scope. Rate-control and GOP
 * changes end in apply(), which rebuilds the parameter sets and copies both records into the
 * request. Events, QP, resolution and filter offsets skip apply() and raise their own flag bits.
 * Checks come before the first write to the settings, so a refusal leaves them as they were.
 */
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/fixed_path.h"
#include "src/vov/video/alcodec/lib_common/param_words.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_utils.h"
#include "src/vov/video/alcodec/lib_common_enc/settings_dump.h"
#include "src/vov/video/alcodec/lib_encode/encoder.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_lock.h"

namespace {

// Bits of the request's uFlags. Setters OR them in, so several changes can wait for the same
// picture: SetQP followed by RestartGop leaves 0x108.
constexpr uint32_t kReqGopEventAhead = 0x1;
constexpr uint32_t kReqLongTerm2 = 0x2;
constexpr uint32_t kReqLongTerm4 = 0x4;
constexpr uint32_t kReqRestartGop = 0x8;
constexpr uint32_t kReqParams = 0x10;
constexpr uint32_t kReqGlobalMotion = 0x20;
constexpr uint32_t kReqGopEvent = 0x80;
constexpr uint32_t kReqQp = 0x100;
constexpr uint32_t kReqResolution = 0x200;
constexpr uint32_t kReqFilterOffsets = 0x400;
using alcodec::param_words::kGopDefault;
// SetGopParam demands exactly this mode; the setters for single GOP values test the kGopDefault
// bit instead.
constexpr uint32_t kGopDefaultMode = 2;
// The two GOP modes in which RestartGop and SetInputResolution are refused, compared as whole
// values, not as bits.
constexpr uint32_t kGopNoChange1 = 16;
constexpr uint32_t kGopNoChange2 = 32;
constexpr const char *kNewParamMarker = "/tmp/NewEncParam";

// Every change takes the context's lock: the next picture's submission hands the request over
// under it, and the interrupt thread writes headers from the parameter sets under it.
class Change {
public:
	// Members are initialised in the order of their declaration, so pCtx must stay ahead of
	// guard_, which needs its Mutex, and the references bind with the lock already held. iLayerId
	// is used as an index unchecked, so the caller must pass an existing layer.
	Change(AL_HEncoder hEnc, int iLayerId)
	        : pCtx(hEnc->pCtx), guard_(pCtx->Mutex), ch(pCtx->pSettings->tChParam[iLayerId]),
	          req(pCtx->tLayerCtx[iLayerId].tRequest), iLayer(iLayerId)
	{}
	bool refuse(uint32_t eError)
	{
		// SetLastError locks pCtx->Mutex again while guard_ still holds it, so the mutex has to be
		// one its owner can take twice.
		SetLastError(pCtx, eError);
		return false;
	}
	void apply();

	TEncCtx *pCtx;

private:
	alcodec::RtosLock guard_;

public:
	TEncChanParam &ch;
	TEncRequestInfo &req;
	int iLayer;
};

void print_banner(const TEncChanParam &ch, const char *pWhere)
{
	std::fprintf(stderr,
	             "############AL_Dump_TRCGopParam %s wxh=%dx%d, profile=0x%x############\n",
	             pWhere, ch.uEncWidth, ch.uEncHeight, ch.eProfile);
}

// Call this after ch holds the new values, because the request gets copies of both records even
// when only one changed. A second change before the next picture overwrites those copies, but
// loses nothing: ch still contains the first change.
void Change::apply()
{
	req.uFlags |= kReqParams;
	// The marker file is looked up at each apply, so the dumps can be switched on while the
	// process runs. Only its existence counts, and the change goes ahead either way.
	if (access(plat::FixedPath(kNewParamMarker).c_str(), F_OK) == 0) {
		print_banner(ch, "start");
		AL_Dump_TRCParam(&ch.tRCParam);
		AL_Dump_TGopParam(&ch.tGopParam);
		print_banner(ch, "end");
	}
	pCtx->encoder.updateParameterSets(pCtx, iLayer, 1);
	req.RCParam = ch.tRCParam;
	req.GopParam = ch.tGopParam;
}

// A bit test: other bits of eMode may be set as well.
bool gop_is_default(const TEncChanParam &ch)
{
	return (ch.tGopParam.eMode & kGopDefault) != 0;
}

// Serves the events that carry no value besides their flag. It takes the lock itself for just this
// one update.
void request(AL_HEncoder hEnc, int iLayerId, uint32_t uFlag)
{
	Change c(hEnc, iLayerId);
	c.req.uFlags |= uFlag;
}

} // namespace

extern "C" {

void AL_Common_Encoder_NotifyGopEventAhead(AL_HEncoder hEnc, int32_t iValue, int iLayerId)
{
	Change c(hEnc, iLayerId);
	c.req.uFlags |= kReqGopEventAhead;
	c.req.iValue = iValue;
}

// Without bEnableLT the call is dropped quietly: no flag is raised and no error is stored.
void AL_Common_Encoder_NotifyLongTerm2(AL_HEncoder hEnc, int iLayerId)
{
	if (hEnc->pCtx->pSettings->tChParam[iLayerId].tGopParam.bEnableLT)
		request(hEnc, iLayerId, kReqLongTerm2);
}

void AL_Common_Encoder_NotifyLongTerm4(AL_HEncoder hEnc, int iLayerId)
{
	if (hEnc->pCtx->pSettings->tChParam[iLayerId].tGopParam.bEnableLT)
		request(hEnc, iLayerId, kReqLongTerm4);
}

void AL_Common_Encoder_NotifyGopEvent(AL_HEncoder hEnc, int iLayerId)
{
	request(hEnc, iLayerId, kReqGopEvent);
}

void AL_Common_Encoder_SetGlobalMotion(AL_HEncoder hEnc, uint32_t uPicNum, int16_t iX, int16_t iY,
                                       int iLayerId)
{
	Change c(hEnc, iLayerId);
	// There is one slot for the motion, not a queue: a second call before the request is handed
	// over replaces the picture number and both components.
	c.req.uFlags |= kReqGlobalMotion;
	c.req.uGmPicNum = uPicNum;
	c.req.iGmX = iX;
	c.req.iGmY = iY;
}

bool AL_Common_Encoder_RestartGop(AL_HEncoder hEnc, int iLayerId)
{
	Change c(hEnc, iLayerId);
	uint32_t eMode = c.ch.tGopParam.eMode;
	if (eMode == kGopNoChange1 || eMode == kGopNoChange2)
		return c.refuse(AL_ERR_CMD_NOT_ALLOWED);
	// The settings stay the same, so the flag alone is enough and the parameter sets need no
	// rebuild.
	c.req.uFlags |= kReqRestartGop;
	return true;
}

bool AL_Common_Encoder_SetGopLength(AL_HEncoder hEnc, uint16_t uGopLength, int iLayerId)
{
	Change c(hEnc, iLayerId);
	if (!gop_is_default(c.ch))
		return c.refuse(AL_ERR_CMD_NOT_ALLOWED);
	c.ch.tGopParam.uGopLength = uGopLength;
	c.apply();
	return true;
}

bool AL_Common_Encoder_SetGopNumB(AL_HEncoder hEnc, uint8_t uNumB, int iLayerId)
{
	Change c(hEnc, iLayerId);
	if (!gop_is_default(c.ch))
		return c.refuse(AL_ERR_CMD_NOT_ALLOWED);
	// The limit is the uNumB the channel was created with. A channel created with 2 accepts 0 to 2
	// and refuses 3 with error 146.
	if (uNumB > c.pCtx->uMaxNumB)
		return c.refuse(AL_ERR_INVALID_CMD_VALUE);
	c.ch.tGopParam.uNumB = uNumB;
	c.apply();
	return true;
}

bool AL_Common_Encoder_SetFreqIDR(AL_HEncoder hEnc, int32_t iFreqIDR, int iLayerId)
{
	Change c(hEnc, iLayerId);
	if (!gop_is_default(c.ch))
		return c.refuse(AL_ERR_CMD_NOT_ALLOWED);
	// -1 is the lowest value accepted; -2 gives error 146.
	if (iFreqIDR < -1)
		return c.refuse(AL_ERR_INVALID_CMD_VALUE);
	c.ch.tGopParam.uFreqIDR = iFreqIDR;
	c.apply();
	return true;
}

bool AL_Common_Encoder_SetBitRate(AL_HEncoder hEnc, uint32_t uTarget, uint32_t uMax, int iLayerId)
{
	Change c(hEnc, iLayerId);
	TRCParam &rc = c.ch.tRCParam;
	// Modes 2, 4 and 8 keep a maximum of their own. With a target of 4000000 and a maximum of 0,
	// mode 2 refuses, while mode 1 accepts and sets both rates to 4000000. In the remaining modes
	// uMax is ignored and the stored maximum stays.
	bool bTakesMax = rc.eRCMode == 2 || rc.eRCMode == 4 || rc.eRCMode == 8;
	// The rate model skips a record without a rate: the settings would say 0 while the stream
	// kept its old rate.
	if (uTarget == 0 || (bTakesMax && uMax == 0))
		return c.refuse(AL_ERR_INVALID_CMD_VALUE);
	rc.uTargetBitRate = uTarget;
	if (rc.eRCMode == 1)
		rc.uMaxBitRate = uTarget;
	else if (bTakesMax)
		rc.uMaxBitRate = uMax;
	c.apply();
	return true;
}

void AL_Common_Encoder_GetFrameRate(AL_HEncoder hEnc, uint16_t *pFrameRate, uint16_t *pClkRatio,
                                    int iLayerId)
{
	Change c(hEnc, iLayerId);
	*pFrameRate = c.ch.tRCParam.uFrameRate;
	*pClkRatio = c.ch.tRCParam.uClkRatio;
}

// The ceiling is the uFrameRate given at creation: a channel created with 30 can drop to 15 and
// return to 30, but refuses 31.
bool AL_Common_Encoder_SetFrameRate(AL_HEncoder hEnc, uint16_t uFrameRate, uint16_t uClkRatio,
                                    int iLayerId)
{
	Change c(hEnc, iLayerId);
	// A rate of 0 would divide the rate control's budget by zero.
	if (uFrameRate == 0 || uFrameRate > c.pCtx->uMaxFrameRate)
		return c.refuse(AL_ERR_INVALID_CMD_VALUE);
	c.ch.tRCParam.uFrameRate = uFrameRate;
	c.ch.tRCParam.uClkRatio = uClkRatio;
	c.apply();
	return true;
}

// The QP goes only into the request, not into the settings, so apply() is not needed. Both bounds
// are inclusive: with bounds 10 and 40, 40 passes and 41 is refused.
bool AL_Common_Encoder_SetQP(AL_HEncoder hEnc, int16_t iQP, int iLayerId)
{
	Change c(hEnc, iLayerId);
	const TRCParam &rc = c.ch.tRCParam;
	if (rc.eRCMode != 1 && rc.eRCMode != 2 && rc.eRCMode != 63)
		return c.refuse(AL_ERR_CMD_NOT_ALLOWED);
	if (iQP < rc.iMinQP || iQP > rc.iMaxQP)
		return c.refuse(AL_ERR_INVALID_CMD_VALUE);
	c.req.uFlags |= kReqQp;
	c.req.iQP = iQP;
	return true;
}

// Equal bounds are accepted. SetQP checks against the new pair from the next call on.
bool AL_Common_Encoder_SetQPBounds(AL_HEncoder hEnc, int16_t iMinQP, int16_t iMaxQP, int iLayerId)
{
	Change c(hEnc, iLayerId);
	// Reversed bounds would pin every picture's QP at the minimum.
	if (iMinQP > iMaxQP)
		return c.refuse(AL_ERR_INVALID_CMD_VALUE);
	c.ch.tRCParam.iMinQP = iMinQP;
	c.ch.tRCParam.iMaxQP = iMaxQP;
	c.apply();
	return true;
}

bool AL_Common_Encoder_SetQPIPDelta(AL_HEncoder hEnc, int16_t iDelta, int iLayerId)
{
	Change c(hEnc, iLayerId);
	c.ch.tRCParam.uIPDelta = iDelta;
	c.apply();
	return true;
}

bool AL_Common_Encoder_SetQPPBDelta(AL_HEncoder hEnc, int16_t iDelta, int iLayerId)
{
	Change c(hEnc, iLayerId);
	c.ch.tRCParam.uPBDelta = iDelta;
	c.apply();
	return true;
}

bool AL_Common_Encoder_SetInputResolution(AL_HEncoder hEnc, uint32_t uWidth, uint32_t uHeight,
                                          int iLayerId)
{
	Change c(hEnc, iLayerId);
	uint32_t eMode = c.ch.tGopParam.eMode;
	if (eMode == kGopNoChange1 || eMode == kGopNoChange2)
		return c.refuse(AL_ERR_CMD_NOT_ALLOWED);
	if (CheckChromaParity(c.ch.eProfile, AL_EChromaMode(AL_GET_CHROMA_MODE(c.ch.ePicFormat)),
	                      int(uWidth), int(uHeight)) != 0)
		return c.refuse(AL_ERR_CMD_NOT_ALLOWED);
	// The source checker is updated only after the mode and chroma checks have passed, so a
	// refusal by those leaves it on the old size.
	TLayerCtx &layer = c.pCtx->tLayerCtx[iLayerId];
	if (!AL_SrcBufferChecker_UpdateResolution(&layer.tSrcBufferChecker, int32_t(uWidth),
	                                          int32_t(uHeight)))
		return c.refuse(AL_ERR_CMD_NOT_ALLOWED);
	c.ch.uEncWidth = uint16_t(uWidth);
	c.ch.uEncHeight = uint16_t(uHeight);
	// A new size always travels with a GOP restart. The rate-control and GOP records are
	// unchanged, so kReqParams is not raised here.
	c.req.uFlags |= kReqRestartGop | kReqResolution;
	c.req.uNewWidth = uWidth;
	c.req.uNewHeight = uHeight;
	// A size used before gets its old table entry back; a new one may take over entry 0 when the
	// table is full.
	c.req.uResIdx = AL_Encoder_ResolutionIndex(c.pCtx, uWidth, uHeight);
	return true;
}

bool AL_Common_Encoder_SetBetaOffset(AL_HEncoder hEnc, int8_t iBetaOffset, int iLayerId)
{
	Change c(hEnc, iLayerId);
	c.ch.iBetaOffset = iBetaOffset;
	// One flag covers both offsets, so both are copied. If tc was set to 2 and beta then to -1
	// before the next picture, the request carries -1 and 2.
	c.req.uFlags |= kReqFilterOffsets;
	c.req.iBetaOffset = c.ch.iBetaOffset;
	c.req.iTcOffset = c.ch.iTcOffset;
	return true;
}

bool AL_Common_Encoder_SetTcOffset(AL_HEncoder hEnc, int8_t iTcOffset, int iLayerId)
{
	Change c(hEnc, iLayerId);
	c.ch.iTcOffset = iTcOffset;
	c.req.uFlags |= kReqFilterOffsets;
	c.req.iBetaOffset = c.ch.iBetaOffset;
	c.req.iTcOffset = c.ch.iTcOffset;
	return true;
}

bool AL_Common_Encoder_SetHDRSEIs(AL_HEncoder hEnc, THDRSEIs const *pHDRSEIs)
{
	// The HDR values are the channel's, not a layer's: the change needs only the lock.
	Change c(hEnc, 0);
	uint32_t uSei = c.pCtx->pSettings->uEnableSEI;
	// The HDR values can change only before the first frame is sent, and only if at least one of
	// the two SEI types was enabled in the settings.
	if (c.pCtx->bFirstFrameSent || !(uSei & (AL_SEI_MDCV | AL_SEI_CLL)))
		return c.refuse(AL_ERR_CMD_NOT_ALLOWED);
	THDRSEIs &hdr = c.pCtx->seiData.tHDRSEIs;
	// Each half is copied only if its SEI type is enabled; the other half of the caller's record
	// is ignored without an error.
	if (uSei & AL_SEI_MDCV) {
		hdr.bHasMDCV = pHDRSEIs->bHasMDCV;
		hdr.tMDCV = pHDRSEIs->tMDCV;
	}
	if (uSei & AL_SEI_CLL) {
		hdr.bHasCLL = pHDRSEIs->bHasCLL;
		hdr.tCLL = pHDRSEIs->tCLL;
	}
	return true;
}

// The record is copied under the lock, so the caller cannot get a mix of two changes.
void AL_Common_Encoder_GetRcParam(AL_HEncoder hEnc, TRCParam *pRCParam, int iLayerId)
{
	Change c(hEnc, iLayerId);
	*pRCParam = c.ch.tRCParam;
}

bool AL_Common_Encoder_SetRcParam(AL_HEncoder hEnc, TRCParam const *pRCParam, int iLayerId)
{
	Change c(hEnc, iLayerId);
	// A rate of 0 would divide the rate control's budget by zero.
	if (pRCParam->uFrameRate == 0 || pRCParam->uFrameRate > c.pCtx->uMaxFrameRate)
		return c.refuse(AL_ERR_INVALID_CMD_VALUE);
	// The whole record is replaced, eRCMode included, so later SetBitRate and SetQP calls are
	// judged by the new mode.
	c.ch.tRCParam = *pRCParam;
	c.apply();
	return true;
}

void AL_Common_Encoder_GetGopParam(AL_HEncoder hEnc, TGopParam *pGopParam, int iLayerId)
{
	Change c(hEnc, iLayerId);
	*pGopParam = c.ch.tGopParam;
}

// The caller's record is also an output: on success it comes back with the fields the channel
// keeps for itself. A refusal leaves it untouched.
bool AL_Common_Encoder_SetGopParam(AL_HEncoder hEnc, TGopParam *pGopParam, int iLayerId)
{
	Change c(hEnc, iLayerId);
	TGopParam &gop = c.ch.tGopParam;
	if (gop.eMode != kGopDefaultMode)
		return c.refuse(AL_ERR_CMD_NOT_ALLOWED);
	if (pGopParam->uNumB > c.pCtx->uMaxNumB)
		return c.refuse(AL_ERR_INVALID_CMD_VALUE);
	// The golden-reference frequency, the GDR mode and the tempDQP values cannot be changed this
	// way. The current ones are put into the caller's record first, so the full copy below
	// preserves them.
	pGopParam->uFreqGoldenRef = gop.uFreqGoldenRef;
	pGopParam->eGdrMode = gop.eGdrMode;
	static_assert(sizeof pGopParam->tempDQP == sizeof gop.tempDQP);
	for (size_t i = 0; i < sizeof gop.tempDQP / sizeof gop.tempDQP[0]; i++)
		pGopParam->tempDQP[i] = gop.tempDQP[i];
	gop = *pGopParam;
	c.apply();
	return true;
}
}
