/*
 * Fills encoder settings with defaults, adapts them to the codec and computes the profile's and
 * level's buffer limit. AL_Settings_SetDefaults clears the whole record and sets up layer 0 as
 * HEVC Main. AL_Settings_SetDefaultParam comes after the caller has chosen the profile, since it
 * resolves the values left open for the codec. The limit multiplies a factor looked up by exact
 * profile word with the level's buffer size.
 */
#include "src/vov/video/alcodec/lib_common_enc/settings.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>

#include "src/vov/video/alcodec/lib_common/levels_limit.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

// Large enough that multiplying it by a level size of 2 or more saturates, so an unlisted profile
// word ends up with no cap.
constexpr uint32_t kUnknownFactor = 0xFFFFFFFF;

struct ProfileFactor {
	AL_EProfile eProfile;
	uint32_t uFactor;
};

// The AVC words with constraint_set flags take the factor of their profile_idc. The SPS carries
// a VCL HRD only, so the AVC factors are the VCL ones (H.264 Table A-2's cpbBrVclFactor): with the
// NAL ones a level would admit a VCL bit rate and CPB above its limits.
constexpr ProfileFactor kCpbVclFactors[] = {
        {66, 1000},        {77, 1000},        {88, 1000},        {578, 1000},
        {100, 1250},       {4196, 1250},      {12388, 1250},     {110, 3000},
        {2158, 3000},      {122, 4000},       {2170, 4000},      {0x1000001, 1000},
        {0x1000002, 1000}, {0x1000003, 1000}, {0x1020004, 4000}, {0x1030004, 4000},
        {0x11C8004, 1333}, {0x1808004, 3000}, {0x1820004, 3000}, {0x1908004, 2000},
        {0x1920004, 2000}, {0x1988004, 1500}, {0x19A0004, 1500}, {0x19C8004, 1000},
        {0x1DA0004, 1000}, {0x1FA0004, 1000}, {0x1C08004, 2500}, {0x1C20004, 2500},
        {0x1D08004, 1667}, {0x1D20004, 1667}, {0x1F08004, 1667}, {0x1F20004, 1667},
        {0x1E08004, 2000}, {0x1E20004, 2000}, {0x1E30004, 2000}, {0x1FC8004, 667},
};

constexpr uint32_t kSrdOption = 1u << 15;
constexpr uint32_t kRcSrdOption = 1u << 2;
constexpr uint32_t kAvcClearedTool = 1u << 7;

// Sets only the values that differ from 0, so the record must have been cleared before.
void set_channel_defaults(TEncChanParam &ch)
{
	ch.ePicFormat = AL_PIC_FORMAT_420_8BITS;
	ch.eProfile = AL_PROFILE_HEVC_MAIN;
	ch.uSrcBitDepth = 8;
	ch.uLevel = 51;
	ch.eEncOptions = 0x40000;
	ch.eEncTools = 0x1C;
	ch.iBetaOffset = -1;
	ch.iTcOffset = -1;
	ch.uNumSlices = 1;
	// -1 leaves the search range to the codec's default; ClampRange lets it through.
	for (auto &range : ch.pMeRange)
		std::fill(std::begin(range), std::end(range), int16_t(-1));
	// Block sizes are base-2 logarithms: coding units from 8x8 (3) to 32x32 (5), transforms from
	// 4x4 (2) to 32x32.
	ch.uMaxCuSize = 5;
	ch.uMinCuSize = 3;
	ch.uMaxTuSize = 5;
	ch.uMinTuSize = 2;
	ch.uMaxTransfoDepthIntra = 1;
	ch.uMaxTransfoDepthInter = 1;
	ch.eEntropyMode = 1;
	ch.uSRDThreshold = 15;
	ch.eLdaCtrlMode = 3;
	const int32_t factors[] = {51, 90, 151, 151, 151, 151};
	std::copy(std::begin(factors), std::end(factors), ch.LdaFactors);
	ch.MaxNumMergeCand = 5;
	AL_Settings_SetDefaultRCParam(&ch.tRCParam);
	ch.tGopParam.eMode = 2;
	ch.tGopParam.uGopLength = 30;
	ch.tGopParam.uFreqIDR = 0x7FFFFFFF;
}

// Clips instead of wrapping, because a wrapped product would look like a small limit.
uint32_t saturated(uint64_t uValue)
{
	return uint32_t(std::min<uint64_t>(uValue, std::numeric_limits<uint32_t>::max()));
}

} // namespace

extern "C" {

void AL_Settings_SetDefaults(TEncSettings *pSettings)
{
	AL_Assert(pSettings);
	std::memset(pSettings, 0, sizeof(*pSettings));
	set_channel_defaults(pSettings->tChParam[0]);
	pSettings->eColourDescription = 5;
	pSettings->eTransferCharacteristics = 2;
	pSettings->eColourMatrixCoeffs = 2;
	// 3 stands for not yet chosen: AL_Settings_SetDefaultParam turns it into 0 for AVC and 1 for
	// HEVC, and leaves other choices alone.
	pSettings->eScalingList = 3;
	pSettings->bForceLoad = 1;
	pSettings->NumView = 1;
	pSettings->NumLayer = 1;
}

uint32_t AL_Settings_SetDefaultParam(TEncSettings *pSettings)
{
	TEncChanParam &ch = pSettings->tChParam[0];
	// These two options imply others, whatever the codec, so they are handled before the switch.
	if (ch.eEncOptions & kSrdOption)
		ch.tRCParam.eOptions |= kRcSrdOption;
	if (ch.tGopParam.bLTRC)
		ch.tGopParam.bEnableLT = 1;
	switch (AL_GET_CODEC(ch.eProfile)) {
	case AL_CODEC_AVC:
		ch.eEncTools &= ~kAvcClearedTool;
		// 16x16, the AVC macroblock.
		ch.uMaxCuSize = 4;
		if (pSettings->eScalingList == 3)
			pSettings->eScalingList = 0;
		return 3;
	case AL_CODEC_HEVC:
		if (pSettings->eScalingList == 3)
			pSettings->eScalingList = 1;
		// HEVC has two initialisation types to switch between, so only 0 and 1 remain; AVC's idc
		// goes up to 2.
		ch.uCabacInitIdc = std::min<uint8_t>(ch.uCabacInitIdc, 1);
		return 1;
	case AL_CODEC_JPEG:
		AL_Settings_SetDefaultJpegParam(&ch);
		pSettings->eAspectRatio = 4;
		return 2;
	default:
		return AL_GET_CODEC(ch.eProfile);
	}
}

// Makes every picture a GOP of its own without B pictures, and replaces the QP limits by quality
// limits.
uint32_t AL_Settings_SetDefaultJpegParam(TEncChanParam *pChParam)
{
	pChParam->uMaxCuSize = 4;
	// The JPEG quality range.
	pChParam->tRCParam.iMinQP = 1;
	pChParam->tRCParam.iMaxQP = 100;
	pChParam->tGopParam.eMode = 2;
	pChParam->tGopParam.uGopLength = 1;
	pChParam->tGopParam.uNumB = 0;
	return 1;
}

uint32_t AL_Settings_SetDefaultRCParam(TRCParam *pRCParam)
{
	*pRCParam = TRCParam{};
	// Delays count 90 kHz ticks: 135000 is 1.5 seconds and 270000 is 3 seconds, which at 4000000
	// bit/s makes a buffer of 12000000 bits.
	pRCParam->uInitialRemDelay = 135000;
	pRCParam->uCPBSize = 270000;
	pRCParam->uFrameRate = 30;
	pRCParam->uClkRatio = 1000;
	pRCParam->uTargetBitRate = 4000000;
	pRCParam->uMaxBitRate = 4000000;
	// A negative QP means none was given; AL_Settings_CheckCoherency puts 30 there when the rate
	// control mode is 0.
	pRCParam->iInitialQP = -1;
	pRCParam->iMaxQP = 51;
	pRCParam->uIPDelta = -1;
	pRCParam->uPBDelta = -1;
	pRCParam->uPGoldenDelta = 2;
	pRCParam->uGoldenRefFrequency = 10;
	pRCParam->eOptions = 17;
	pRCParam->uMaxPSNR = 4200;
	pRCParam->uMaxPelVal = 255;
	return 2;
}

uint32_t AL_Settings_GetMaxCPBSize(const TEncChanParam *pChParam)
{
	// Held in 64 bits so that the product is exact before it is clipped. HEVC Main at level 5.1,
	// main tier, gives 1000 * 40000 = 40000000 bits.
	uint64_t uFactor = GetCpbVclFactor(pChParam->eProfile);
	switch (AL_GET_CODEC(pChParam->eProfile)) {
	case AL_CODEC_AVC:
		return saturated(uFactor * AL_AVC_GetMaxCPBSize(pChParam->uLevel));
	case AL_CODEC_HEVC:
		return saturated(uFactor *
		                 AL_HEVC_GetMaxCPBSize(pChParam->uLevel, pChParam->uTier));
	default:
		return 0;
	}
}

uint32_t GetCpbVclFactor(AL_EProfile eProfile)
{
	// The whole word is compared, constraint flags included, so a new flag combination needs its
	// own entry.
	for (const ProfileFactor &entry : kCpbVclFactors)
		if (entry.eProfile == eProfile)
			return entry.uFactor;
	return kUnknownFactor;
}
}
