/*
 * Fills a caller's parameter block with starting values for an encoding channel. The block is
 * zeroed first, then the settings library writes its defaults, and the helpers here overwrite the
 * first channel, its rate control and its GOP, and the stream-wide settings.
 * AL_Settings_SetDefaultParam runs after them because it works on the values they leave. The
 * helpers write picture sizes of 0, so the caller supplies the real ones.
 */
#include <cstring>

#include "al_codec.h"
#include "src/vov/video/alcodec/lib_common/fourcc.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"

namespace {

void set_channel(TEncChanParam &ch)
{
	ch.iLayerID = 0;
	ch.uEncWidth = ch.uEncHeight = ch.uSrcWidth = ch.uSrcHeight = 0;
	ch.eVideoMode = 0;
	ch.ePicFormat = 0x188;
	ch.eSrcMode = 0;
	ch.uSrcBitDepth = 8;
	ch.eProfile = 0x1000001;
	ch.uLevel = 50;
	ch.uTier = 0;
	ch.uSpsParam = ch.uPpsParam = 0;
	ch.eEncOptions = 0x40000;
	ch.eEncTools = 0x1C;
	ch.iBetaOffset = ch.iTcOffset = -1;
	ch.iCbSliceQpOffset = ch.iCrSliceQpOffset = ch.iCbPicQpOffset = ch.iCrPicQpOffset = 0;
	ch.uCuQPDeltaDepth = 0;
	ch.uCabacInitIdc = 1;
	ch.uNumCore = 0;
	ch.uSliceSize = 0;
	ch.uNumSlices = 1;
	ch.uClipHrzRange = ch.uClipVrtRange = 0;
	for (auto &list : ch.pMeRange)
		list[0] = list[1] = -1;
	ch.uMaxCuSize = 5;
	ch.uMinCuSize = 3;
	ch.uMaxTuSize = 5;
	ch.uMinTuSize = 2;
	ch.uMaxTransfoDepthIntra = ch.uMaxTransfoDepthInter = 1;
	ch.eEntropyMode = 1;
	ch.eWPMode = 0;
	ch.bUseGMV = 0;
	ch.LossLess = 0;
	ch.RestartInterval = 0;
	ch.AspectRatioUnit = 0;
	ch.X_Density = ch.Y_Density = 0;
	ch.uSRDThreshold = 15;
	ch.bSubframeLatency = 0;
	ch.eLdaCtrlMode = 3;
	ch.MaxNumMergeCand = 5;
}

void set_rate_control(TRCParam &rc)
{
	// Clears the whole record, so nothing the settings library wrote earlier survives in fields
	// not named below.
	rc = TRCParam{};
	rc.eRCMode = 1;
	rc.uInitialRemDelay = 216000;
	// In 90 kHz ticks: 270000 is 3 seconds. The initial delay of 216000, or 2.4 seconds, stays
	// below it, as fit_cpb demands.
	rc.uCPBSize = 270000;
	rc.uFrameRate = 25;
	rc.uClkRatio = 1000;
	rc.uTargetBitRate = rc.uMaxBitRate = 700000;
	rc.iInitialQP = 25;
	rc.iMinQP = 0;
	rc.iMaxQP = 51;
	rc.uIPDelta = rc.uPBDelta = -1;
	rc.uPGoldenDelta = 2;
	rc.uGoldenRefFrequency = 10;
	rc.eOptions = 17;
	rc.uMaxPSNR = 4200;
	rc.uMaxPelVal = 255;
}

void set_gop(TGopParam &gop)
{
	gop = TGopParam{};
	gop.eMode = 2;
	gop.uGopLength = 25;
	// In effect as long as possible: at 25 frames per second validate_gop_param brings it down to
	// 975.
	gop.uFreqIDR = 0x7FFFFFFF;
}

void set_settings(TEncSettings &s)
{
	s.bEnableAUD = 0;
	s.eEnableFillerData = 0;
	s.uEnableSEI = 0;
	s.eAspectRatio = 4;
	s.eColourDescription = 5;
	s.eTransferCharacteristics = 1;
	s.eColourMatrixCoeffs = 1;
	s.eScalingList = 1;
	s.bDependentSlice = s.bDisIntra = 0;
	s.bForceLoad = 1;
	s.uClipHrzRange = s.uClipVrtRange = 0;
	s.eQpCtrlMode = 1;
	s.eQpTableMode = 0;
	s.NumView = s.NumLayer = 1;
	std::memset(s.ScalingList, 0, sizeof s.ScalingList);
	std::memset(s.SclFlag, 0, sizeof s.SclFlag);
	std::memset(s.DcCoeff, 0, sizeof s.DcCoeff);
	std::memset(s.DcCoeffFlag, 0, sizeof s.DcCoeffFlag);
	s.bEnableWatchdog = 0;
}

} // namespace

extern "C" void AL_Codec_Encode_SetDefaultParam(AL_CodecParam *pParam)
{
	std::memset(pParam, 0, sizeof *pParam);
	TEncSettings &s = pParam->tEncSettings;
	AL_Settings_SetDefaults(&s);
	TEncChanParam &ch = s.tChParam[0];
	set_channel(ch);
	set_rate_control(ch.tRCParam);
	set_gop(ch.tGopParam);
	set_settings(s);
	AL_Settings_SetDefaultParam(&s);
	pParam->uChnNum = 0;
	pParam->iNumBuf = 1;
	pParam->bReserved0 = 1;
	pParam->uSrcFourCC = AL_FOURCC('N', 'V', '1', '2');
	// Frames are attached rather than copied, provided the DMA allocator supports it;
	// AL_Codec_Encode_Create clears this otherwise.
	pParam->bZeroCopySrc = 1;
	pParam->bEmptyStreamBuf = 0;
	pParam->uSrcHeightAlign = 16;
}
