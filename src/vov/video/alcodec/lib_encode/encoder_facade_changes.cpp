// The encoder's facade of the dynamic changes and trace settings: the library encodes one
// layer, so each call is the common encoder's on layer 0.
#include "src/vov/video/alcodec/lib_encode/encoder.h"
#include "src/vov/video/alcodec/lib_encode/encoder_traces.h"

extern "C" {

// The common call takes its layer last, after the call's own value, so the fixed 0 must stay
// behind iValue: both are plain integers, and swapping them could still compile. The Notify calls
// return nothing, so the caller gets no result to check here.
void AL_Encoder_NotifyGopEventAhead(AL_HEncoder hEnc, int32_t iValue)
{
	AL_Common_Encoder_NotifyGopEventAhead(hEnc, iValue, 0);
}

void AL_Encoder_NotifyLongTerm2(AL_HEncoder hEnc)
{
	AL_Common_Encoder_NotifyLongTerm2(hEnc, 0);
}

void AL_Encoder_NotifyLongTerm4(AL_HEncoder hEnc)
{
	AL_Common_Encoder_NotifyLongTerm4(hEnc, 0);
}

void AL_Encoder_NotifyGopEvent(AL_HEncoder hEnc)
{
	AL_Common_Encoder_NotifyGopEvent(hEnc, 0);
}

// Returns nothing, unlike the Set calls below that report a bool, so a motion vector that is not
// taken up cannot be noticed from here.
void AL_Encoder_SetGlobalMotion(AL_HEncoder hEnc, uint32_t uPicNum, int16_t iX, int16_t iY)
{
	AL_Common_Encoder_SetGlobalMotion(hEnc, uPicNum, iX, iY, 0);
}

bool AL_Encoder_RestartGop(AL_HEncoder hEnc)
{
	return AL_Common_Encoder_RestartGop(hEnc, 0);
}

bool AL_Encoder_SetGopLength(AL_HEncoder hEnc, uint16_t uGopLength)
{
	return AL_Common_Encoder_SetGopLength(hEnc, uGopLength, 0);
}

bool AL_Encoder_SetGopNumB(AL_HEncoder hEnc, uint8_t uNumB)
{
	return AL_Common_Encoder_SetGopNumB(hEnc, uNumB, 0);
}

bool AL_Encoder_SetFreqIDR(AL_HEncoder hEnc, int32_t iFreqIDR)
{
	return AL_Common_Encoder_SetFreqIDR(hEnc, iFreqIDR, 0);
}

// Both rates go down unchecked and in the caller's order, target before maximum. Any limit on
// them, or on how they relate, is the common encoder's to enforce, and its verdict comes back
// unchanged.
bool AL_Encoder_SetBitRate(AL_HEncoder hEnc, uint32_t uTarget, uint32_t uMax)
{
	return AL_Common_Encoder_SetBitRate(hEnc, uTarget, uMax, 0);
}

// Results come back only through the two pointers, which are handed on without a null test.
void AL_Encoder_GetFrameRate(AL_HEncoder hEnc, uint16_t *pFrameRate, uint16_t *pClkRatio)
{
	AL_Common_Encoder_GetFrameRate(hEnc, pFrameRate, pClkRatio, 0);
}

bool AL_Encoder_SetFrameRate(AL_HEncoder hEnc, uint16_t uFrameRate, uint16_t uClkRatio)
{
	return AL_Common_Encoder_SetFrameRate(hEnc, uFrameRate, uClkRatio, 0);
}

bool AL_Encoder_SetQP(AL_HEncoder hEnc, int16_t iQP)
{
	return AL_Common_Encoder_SetQP(hEnc, iQP, 0);
}

bool AL_Encoder_SetQPBounds(AL_HEncoder hEnc, int16_t iMinQP, int16_t iMaxQP)
{
	return AL_Common_Encoder_SetQPBounds(hEnc, iMinQP, iMaxQP, 0);
}

bool AL_Encoder_SetQPIPDelta(AL_HEncoder hEnc, int16_t iDelta)
{
	return AL_Common_Encoder_SetQPIPDelta(hEnc, iDelta, 0);
}

bool AL_Encoder_SetQPPBDelta(AL_HEncoder hEnc, int16_t iDelta)
{
	return AL_Common_Encoder_SetQPPBDelta(hEnc, iDelta, 0);
}

bool AL_Encoder_SetInputResolution(AL_HEncoder hEnc, uint32_t uWidth, uint32_t uHeight)
{
	return AL_Common_Encoder_SetInputResolution(hEnc, uWidth, uHeight, 0);
}

bool AL_Encoder_SetBetaOffset(AL_HEncoder hEnc, int8_t iBetaOffset)
{
	return AL_Common_Encoder_SetBetaOffset(hEnc, iBetaOffset, 0);
}

bool AL_Encoder_SetTcOffset(AL_HEncoder hEnc, int8_t iTcOffset)
{
	return AL_Common_Encoder_SetTcOffset(hEnc, iTcOffset, 0);
}

// The one call in this block without a layer argument: the SEI data is set for the whole encoder,
// not for layer 0.
bool AL_Encoder_SetHDRSEIs(AL_HEncoder hEnc, THDRSEIs const *pHDRSEIs)
{
	return AL_Common_Encoder_SetHDRSEIs(hEnc, pHDRSEIs);
}

void AL_Encoder_GetRcParam(AL_HEncoder hEnc, TRCParam *pRCParam)
{
	AL_Common_Encoder_GetRcParam(hEnc, pRCParam, 0);
}

bool AL_Encoder_SetRcParam(AL_HEncoder hEnc, TRCParam const *pRCParam)
{
	return AL_Common_Encoder_SetRcParam(hEnc, pRCParam, 0);
}

void AL_Encoder_GetGopParam(AL_HEncoder hEnc, TGopParam *pGopParam)
{
	AL_Common_Encoder_GetGopParam(hEnc, pGopParam, 0);
}

// The structure is passed non-const, unlike the one of AL_Encoder_SetRcParam, so its type allows
// the callee to write to it. A caller should not count on it staying unchanged.
bool AL_Encoder_SetGopParam(AL_HEncoder hEnc, TGopParam *pGopParam)
{
	return AL_Common_Encoder_SetGopParam(hEnc, pGopParam, 0);
}
}

// Stands outside the extern "C" block, as does the next call, because encoder_traces.h declares
// both without C linkage. The trace settings belong to the context, so no layer is passed.
void AL_Encoder_SetTraceFolder(AL_HEncoder hEnc, const char *sPath, const char *sPrefix)
{
	AL_Common_Encoder_SetTraceFolder(hEnc, sPath, sPrefix);
}

void AL_Encoder_SetTraceMode(AL_HEncoder hEnc, uint32_t eMode, int32_t iFrame, uint8_t bPrint)
{
	AL_Common_Encoder_SetTraceMode(hEnc, eMode, iFrame, bPrint);
}
