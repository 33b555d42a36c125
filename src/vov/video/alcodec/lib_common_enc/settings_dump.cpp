// The format is read by people and by scripts that compare dumps, so it stays as it is:
// enumerations and bit words in hex, the rest in decimal, and the scaling lists as a C initialiser
// that can be pasted back into a test.
#include "src/vov/video/alcodec/lib_common_enc/settings_dump.h"

#include <cstdio>

namespace {

// Prints an encoder settings record as text on standard output. AL_Dump_TEncSettings drives a full
// dump: a start banner, channel 0, the record's own fields, the scaling lists and an end banner.
// The channel dump calls the rate control and GOP dumps at the place where those records sit among
// its fields, and each of the four exported functions can also be called alone. The records are
// only read and nothing is kept between calls, but each pointer is dereferenced without a test, so
// it must point to a filled record.
void dump_scaling_lists(const TEncSettings &s)
{
	std::printf("uint8_t ScalingList[4][6][64] =\n{\n");
	// The loops take the two outer sizes from the array itself, while the printed heading and the
	// 64 below are literals. A change to the array's dimensions has to be made in all of these
	// places.
	for (const auto &size : s.ScalingList) {
		std::printf("  {\n");
		for (const auto &matrix : size) {
			std::printf("    {\n");
			for (int i = 0; i < 64; ++i) {
				// Breaks the line before entries 16, 32 and 48, which gives four rows of 16. Entry
				// 0 is left out because the opening brace has already ended its line.
				if (i != 0 && i % 16 == 0)
					std::printf("\n");
				// The comma also follows entry 63, which a C initialiser allows, so the last entry
				// needs no case of its own.
				std::printf("0x%02x,", matrix[i]);
			}
			std::printf("\n    },\n");
		}
		std::printf("  },\n");
	}
	std::printf("};\n");
	std::printf("uint8_t SclFlag[4][6] =\n{\n");
	for (const auto &flags : s.SclFlag)
		std::printf("  {0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x},\n", flags[0], flags[1],
		            flags[2], flags[3], flags[4], flags[5]);
	std::printf("};\n");
	// One pointer serves both eight-entry arrays, so the first has to be printed before the
	// pointer moves on to the second.
	const uint8_t *pDc = s.DcCoeff;
	std::printf("DcCoeff[8] = {0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x}\n",
	            pDc[0], pDc[1], pDc[2], pDc[3], pDc[4], pDc[5], pDc[6], pDc[7]);
	pDc = s.DcCoeffFlag;
	std::printf("DcCoeffFlag[8] = {0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x}\n",
	            pDc[0], pDc[1], pDc[2], pDc[3], pDc[4], pDc[5], pDc[6], pDc[7]);
}

// Start and end banners share this function so that they differ only in iLine and pEnd. The
// function name in the text is a literal and does not follow the caller.
void dump_banner(const TEncSettings &s, int iLine, const char *pEnd)
{
	const TEncChanParam &ch = s.tChParam[0];
	// The profile is padded to eight hex digits here, so 0x1F08004 shows as 0x01f08004, while the
	// eProfile line of the channel dump shows 0x1f08004. A script that searches for a profile has
	// to expect both forms.
	std::printf("##############################%s(%d) %dx%d profile=0x%08x "
	            "%s##########################\n",
	            "AL_Dump_TEncSettings", iLine, ch.uEncWidth, ch.uEncHeight, ch.eProfile, pEnd);
}

} // namespace

extern "C" {

// Prints no heading of its own; the channel dump puts the start and end markers around it. The QP
// fields are printed signed, because the initial QP can be negative: the validity rules test for
// that before they add an offset to it.
void AL_Dump_TRCParam(TRCParam *p)
{
	std::printf("eRCMode=0x%x\n", p->eRCMode);
	std::printf("uInitialRemDelay=%u\n", p->uInitialRemDelay);
	std::printf("uCPBSize=%u\n", p->uCPBSize);
	std::printf("uFrameRate=%u\n", p->uFrameRate);
	std::printf("uClkRatio=%u\n", p->uClkRatio);
	std::printf("uTargetBitRate=%u\n", p->uTargetBitRate);
	std::printf("uMaxBitRate=%u\n", p->uMaxBitRate);
	std::printf("iInitialQP=%d\n", p->iInitialQP);
	std::printf("iMinQP=%d\n", p->iMinQP);
	std::printf("iMaxQP=%d\n", p->iMaxQP);
	std::printf("uIPDelta=%d\n", p->uIPDelta);
	std::printf("uPBDelta=%d\n", p->uPBDelta);
	std::printf("bUseGoldenRef=%d\n", p->bUseGoldenRef);
	std::printf("uPGoldenDelta=%d\n", p->uPGoldenDelta);
	std::printf("uGoldenRefFrequency=%d\n", p->uGoldenRefFrequency);
	std::printf("eOptions=0x%x\n", p->eOptions);
	std::printf("uNumPel=%u\n", p->uNumPel);
	std::printf("uMaxPSNR=%u\n", p->uMaxPSNR);
	std::printf("uMaxPelVal=%u\n", p->uMaxPelVal);
	// The three sizes share one line with a fixed format, so a longer array would need a longer
	// format as well.
	std::printf("pMaxPictureSize=[%u, %u, %u]\n", p->pMaxPictureSize[0], p->pMaxPictureSize[1],
	            p->pMaxPictureSize[2]);
}

void AL_Dump_TGopParam(TGopParam *p)
{
	std::printf("eMode=0x%x\n", p->eMode);
	std::printf("uGopLength=%u\n", p->uGopLength);
	std::printf("uNumB=%u\n", p->uNumB);
	std::printf("uFreqGoldenRef=%u\n", p->uFreqGoldenRef);
	std::printf("uFreqIDR=%u\n", p->uFreqIDR);
	std::printf("bEnableLT=%u\n", p->bEnableLT);
	std::printf("bLTRC=%u\n", p->bLTRC);
	std::printf("uFreqLT=%u\n", p->uFreqLT);
	std::printf("eGdrMode=0x%x\n", p->eGdrMode);
	// The four deltas are printed signed, so a negative one keeps its minus sign.
	std::printf("tempDQP[4]={%d,%d,%d,%d}\n", p->tempDQP[0], p->tempDQP[1], p->tempDQP[2],
	            p->tempDQP[3]);
}

// Walks one channel record, nested rate control and GOP records included. It is given the channel
// alone, so it cannot say which index the channel has; the caller prints that.
void AL_Dump_TEncChanParam(TEncChanParam *p)
{
	std::printf("iLayerID=%d\n", p->iLayerID);
	std::printf("uEncWidth=%u\n", p->uEncWidth);
	std::printf("uEncHeight=%u\n", p->uEncHeight);
	std::printf("uSrcWidth=%u\n", p->uSrcWidth);
	std::printf("uSrcHeight=%u\n", p->uSrcHeight);
	std::printf("eVideoMode=0x%x\n", p->eVideoMode);
	std::printf("ePicFormat=0x%x\n", p->ePicFormat);
	std::printf("eSrcMode=0x%x\n", p->eSrcMode);
	std::printf("uSrcBitDepth=%u\n", p->uSrcBitDepth);
	std::printf("eProfile=0x%x\n", p->eProfile);
	std::printf("uLevel=%u\n", p->uLevel);
	std::printf("uTier=%u\n", p->uTier);
	std::printf("uSpsParam=0x%x\n", p->uSpsParam);
	std::printf("uPpsParam=0x%x\n", p->uPpsParam);
	std::printf("eEncOptions=0x%x\n", p->eEncOptions);
	std::printf("eEncTools=0x%x\n", p->eEncTools);
	std::printf("iBetaOffset=%d\n", p->iBetaOffset);
	std::printf("iTcOffset=%d\n", p->iTcOffset);
	std::printf("iCbSliceQpOffset=%d\n", p->iCbSliceQpOffset);
	std::printf("iCrSliceQpOffset=%d\n", p->iCrSliceQpOffset);
	std::printf("iCbPicQpOffset=%d\n", p->iCbPicQpOffset);
	std::printf("iCrPicQpOffset=%d\n", p->iCrPicQpOffset);
	std::printf("uCuQPDeltaDepth=%u\n", p->uCuQPDeltaDepth);
	std::printf("uCabacInitIdc=%u\n", p->uCabacInitIdc);
	std::printf("uNumCore=%u\n", p->uNumCore);
	std::printf("uSliceSize=%u\n", p->uSliceSize);
	std::printf("uNumSlices=%u\n", p->uNumSlices);
	std::printf("uClipHrzRange=%u\n", p->uClipHrzRange);
	std::printf("uClipVrtRange=%u\n", p->uClipVrtRange);
	std::printf("pMeRange[2][2]={{%d,%d},{%d,%d}}\n", p->pMeRange[0][0], p->pMeRange[0][1],
	            p->pMeRange[1][0], p->pMeRange[1][1]);
	std::printf("uMaxCuSize=%u\n", p->uMaxCuSize);
	std::printf("uMinCuSize=%u\n", p->uMinCuSize);
	std::printf("uMaxTuSize=%u\n", p->uMaxTuSize);
	std::printf("uMinTuSize=%u\n", p->uMinTuSize);
	std::printf("uMaxTransfoDepthIntra=%u\n", p->uMaxTransfoDepthIntra);
	std::printf("uMaxTransfoDepthInter=%u\n", p->uMaxTransfoDepthInter);
	std::printf("eEntropyMode=0x%x\n", p->eEntropyMode);
	std::printf("eWPMode=0x%x\n", p->eWPMode);
	std::printf("bUseGMV=%d\n", p->bUseGMV);
	std::printf("LossLess=%d\n", p->LossLess);
	std::printf("RestartInterval=%u\n", p->RestartInterval);
	std::printf("AspectRatioUnit=%u\n", p->AspectRatioUnit);
	std::printf("X_Density=%u\n", p->X_Density);
	std::printf("Y_Density=%u\n", p->Y_Density);
	std::printf("uSRDThreshold=%u\n", p->uSRDThreshold);
	// The marker is literal text: "param" matches no variable here, and renaming p must not change
	// it, since dumps are compared as text.
	std::printf("--------AL_Dump_TRCParam(&param->tRCParam) start-------\n");
	AL_Dump_TRCParam(&p->tRCParam);
	std::printf("----------AL_Dump_TRCParam(&param->tRCParam) end------\n");
	std::printf("---------AL_Dump_TGopParam(&param->tGopParam) start------\n");
	AL_Dump_TGopParam(&p->tGopParam);
	std::printf("----------AL_Dump_TGopParam(&param->tGopParam) end---------\n");
	// The channel's remaining fields follow the nested records, so a reader of the dump has to
	// carry on past the GOP end marker to get the whole channel.
	std::printf("bSubframeLatency=%d\n", p->bSubframeLatency);
	std::printf("eLdaCtrlMode=0x%x\n", p->eLdaCtrlMode);
	std::printf("LdaFactors[6]={%d, %d, %d, %d, %d, %d}\n", p->LdaFactors[0], p->LdaFactors[1],
	            p->LdaFactors[2], p->LdaFactors[3], p->LdaFactors[4], p->LdaFactors[5]);
	std::printf("MaxNumMergeCand=%d\n", p->MaxNumMergeCand);
}

void AL_Dump_TEncSettings(TEncSettings *p)
{
	// 134 here and 195 in the last banner are plain arguments, not __LINE__, so moving code about
	// in this file leaves the dump unchanged.
	dump_banner(*p, 134, "start");
	// The index is fixed at 0 in the text and in the call, so one channel is printed whatever
	// NumLayer holds.
	std::printf("------------debug TEncChanParam[%d] start--------------\n", 0);
	AL_Dump_TEncChanParam(&p->tChParam[0]);
	std::printf("------------debug TEncChanParam[%d] end----------------\n", 0);
	std::printf("bEnableAUD=%d\n", p->bEnableAUD);
	// The cast gives %d an int whatever type the field is declared with. The enumerations of this
	// outer record come out in decimal, whereas the channel record prints its own in hex.
	std::printf("eEnableFillerData=%d\n", int(p->eEnableFillerData));
	std::printf("uEnableSEI=%d\n", int(p->uEnableSEI));
	std::printf("eAspectRatio=%d\n", int(p->eAspectRatio));
	std::printf("eColourDescription=%d\n", int(p->eColourDescription));
	std::printf("eTransferCharacteristics=%d\n", int(p->eTransferCharacteristics));
	std::printf("eColourMatrixCoeffs=%d\n", int(p->eColourMatrixCoeffs));
	std::printf("eScalingList=%d\n", int(p->eScalingList));
	std::printf("bDependentSlice=%d\n", p->bDependentSlice);
	std::printf("bDisIntra=%d\n", p->bDisIntra);
	std::printf("bForceLoad=%d\n", p->bForceLoad);
	// The channel record has two fields with the same names, so a full dump holds each name twice.
	// The pair printed here belongs to the settings, and it is the pair that the clipping rules of
	// AL_Settings_CheckValidity read.
	std::printf("uClipHrzRange=%d\n", p->uClipHrzRange);
	std::printf("uClipVrtRange=%d\n", p->uClipVrtRange);
	std::printf("eQpCtrlMode=%d\n", p->eQpCtrlMode);
	std::printf("eQpTableMode=%d\n", p->eQpTableMode);
	std::printf("NumView=%d\n", p->NumView);
	std::printf("NumLayer=%d\n", p->NumLayer);
	// Puts a block of many lines between NumLayer and bEnableWatchdog, so a line-by-line parser
	// has to step over it.
	dump_scaling_lists(*p);
	std::printf("bEnableWatchdog=%d\n", p->bEnableWatchdog);
	dump_banner(*p, 195, "end");
}
}
