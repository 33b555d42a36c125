/*
 * Completes a channel's parameters in place where the caller left them open, with a negative value
 * meaning "not set" for search ranges and the initial QP. The rate-control step derives a starting
 * QP from the bit budget, then narrows the QP range and finally clamps the starting QP into it.
 * That order matters, since the derived QP may lie outside the range.
 */
#include "src/vov/video/alcodec/lib_encode/com_encoder.h"

#include <algorithm>

#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

constexpr uint32_t kRcConstQp = 0;
constexpr uint32_t kRcCappedVbr = 4;
constexpr uint32_t kRcCappedQuality = 8;
constexpr uint32_t kPpsCabacInitPresent = 1u << 1;
constexpr uint32_t kGopLowDelayBBit = 1u << 3;
constexpr int16_t kMinRcQp = 10;
constexpr int16_t kMaxQp = 51;
constexpr int kPoints = 35;

struct QpPoint {
	uint32_t uBitsPerKiloPixel;
	int8_t iQp;
};

// The QP that spends about the budget per thousand pixels; the last six points never match.
constexpr QpPoint kInitialQp[2][kPoints] = {
        {{33, 40},  {37, 39},  {41, 38},  {45, 37},  {51, 36},  {56, 35},  {62, 34},
         {70, 33},  {76, 32},  {83, 31},  {94, 30},  {104, 29}, {114, 28}, {129, 27},
         {140, 26}, {156, 25}, {176, 24}, {194, 23}, {215, 22}, {241, 21}, {262, 20},
         {289, 19}, {321, 18}, {349, 17}, {382, 16}, {423, 15}, {458, 14}, {504, 13},
         {551, 12}, {0, 0},    {0, 0},    {0, 0},    {0, 0},    {0, 0},    {0, 0}},
        {{3, 40},   {8, 39},   {11, 38},  {14, 37},  {18, 36},  {23, 35},  {28, 34},
         {32, 33},  {40, 32},  {48, 31},  {56, 30},  {64, 29},  {104, 28}, {114, 27},
         {129, 26}, {140, 25}, {156, 24}, {176, 23}, {194, 22}, {215, 21}, {241, 20},
         {262, 19}, {289, 18}, {321, 17}, {349, 16}, {382, 15}, {423, 14}, {458, 13},
         {504, 12}, {0, 0},    {0, 0},    {0, 0},    {0, 0},    {0, 0},    {0, 0}},
};

// Takes the first point whose budget is at least the one asked for: in row 0, 100 bits stop at
// {104, 29} and give QP 29. A budget above the largest point gives 0, which the caller's lower
// bound then raises.
int8_t initial_qp(int iTableRow, uint64_t uBitsPerKiloPixel)
{
	for (const QpPoint &point : kInitialQp[iTableRow])
		if (point.uBitsPerKiloPixel != 0 && point.uBitsPerKiloPixel >= uBitsPerKiloPixel)
			return point.iQp;
	return 0;
}

} // namespace

extern "C" {

void SetCabacInitFlag(TEncChanParam *pChParam)
{
	// The bit is only ever set here, so uPpsParam must have its base value already.
	if (pChParam->uCabacInitIdc != 0)
		pChParam->uPpsParam |= kPpsCabacInitPresent;
}

void SetDefaultMeRange(int iX1, int iY1, int iX0, int iY0, TEncChanParam *pChParam)
{
	int16_t(&range)[2][2] = pChParam->pMeRange;
	// List 0 is the first row although the parameters name X1 and Y1 first. A range of 0 counts as
	// a choice and is kept.
	const int defaults[2][2] = {{iX0, iY0}, {iX1, iY1}};
	for (int list = 0; list < 2; list++)
		for (int axis = 0; axis < 2; axis++)
			if (range[list][axis] < 0)
				range[list][axis] = int16_t(defaults[list][axis]);
}

void SetDefaultRateCtrlQp(int iCbOffset, int iCrOffset, int iTableRow, int iIntraDelta,
                          TEncChanParam *pChParam)
{
	AL_Assert(iTableRow == AL_INITIAL_QP_ROW_AVC || iTableRow == AL_INITIAL_QP_ROW_HEVC);
	TRCParam &rc = pChParam->tRCParam;
	bool bRateControl = rc.eRCMode != kRcConstQp;
	uint64_t uPixels = uint64_t(pChParam->uEncWidth) * pChParam->uEncHeight;
	// 64 bits: a frame's budget times 1000 passes 32 bits above about 4.3 Mbit a frame.
	if (bRateControl && rc.iInitialQP < 0 && rc.uFrameRate != 0 && uPixels != 0) {
		// For example 4000000 bit/s at 25 frames is 160000 bits a frame; times 1000 over 1920x1080
		// pixels that is 77, which row 0 maps to QP 31.
		uint64_t uBits = uint64_t(rc.uTargetBitRate / rc.uFrameRate) * 1000 / uPixels;
		int iQp = initial_qp(iTableRow, uBits);
		// With the AVC delta of 12, that QP 31 becomes 43 when the GOP has no second picture; with
		// the low-delay B bit it becomes 25 instead.
		if (pChParam->tGopParam.uGopLength < 2)
			iQp += iIntraDelta;
		else if (pChParam->tGopParam.eMode & kGopLowDelayBBit)
			iQp -= 6;
		rc.iInitialQP = int8_t(iQp);
	}
	if (bRateControl && rc.iMinQP < kMinRcQp)
		rc.iMinQP = kMinRcQp;
	// Raising the minimum may have passed the maximum, so the maximum follows it.
	rc.iMaxQP = std::max(rc.iMaxQP, rc.iMinQP);
	// Keeps QP plus chroma offset within 0 to 51: offsets of -3 and 5 lift the minimum to at least
	// 3 and hold the maximum to at most 46.
	rc.iMinQP = int16_t(std::max<int>(rc.iMinQP, -std::min(iCbOffset, iCrOffset)));
	rc.iMaxQP = int16_t(std::min<int>(rc.iMaxQP, kMaxQp - std::max(iCbOffset, iCrOffset)));
	// Runs in constant-QP mode too, where an unset initial QP lands on the minimum.
	rc.iInitialQP = std::min(std::max(rc.iInitialQP, rc.iMinQP), rc.iMaxQP);
	if (rc.eRCMode == kRcCappedVbr || rc.eRCMode == kRcCappedQuality) {
		uint32_t uDepth = std::max(AL_GET_BITDEPTH_LUMA(pChParam->ePicFormat),
		                           AL_GET_BITDEPTH_CHROMA(pChParam->ePicFormat));
		// The deeper of luma and chroma decides, and any depth other than 8 uses the 10-bit
		// maximum.
		rc.uMaxPelVal = uDepth != 8 ? 1023 : 255;
		rc.uNumPel = uint32_t(uPixels);
	}
}

bool HasInitialQp(const TEncChanParam *pChParam)
{
	// Ask this before SetDefaultRateCtrlQp, which replaces a negative initial QP and so hides that
	// none was given.
	return pChParam->tRCParam.eRCMode == kRcConstQp || pChParam->tRCParam.iInitialQP >= 0;
}
}
