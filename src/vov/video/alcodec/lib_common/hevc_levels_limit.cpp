// H.265 Annex A's general tier and level limits (Tables A.8 and A.9).
#include "src/vov/video/alcodec/lib_common/level_table.h"

namespace {

using alcodec::choose;
using alcodec::level_value;

// Largest luma picture size for each level. A number that is no level gets the limit of levels 50
// to 52.
uint64_t max_luma_ps(int iLevel)
{
	return level_value({{10, 36864},
	                    {20, 122880},
	                    {21, 245760},
	                    {30, 552960},
	                    {31, 983040},
	                    {40, 2228224},
	                    {41, 2228224},
	                    {50, 8912896},
	                    {51, 8912896},
	                    {52, 8912896},
	                    {60, 35651584},
	                    {61, 35651584},
	                    {62, 35651584}},
	                   iLevel, 8912896);
}

// The limits must ascend, since the chooser stops at the first that fits. Levels that share a
// picture size appear only as the lowest of them, which is why 41, 51, 52, 61 and 62 have no row.
constexpr AL_TLevelLimit kHevcFrameSizeLevels[] = {
        {36864, 10},  {122880, 20},  {245760, 21},  {552960, 30},
        {983040, 31}, {2228224, 40}, {8912896, 50}, {35651584, 60},
};

// Level 60 has no row because its sample rate is that of level 52, so the search can never need
// it.
constexpr AL_TLevelLimit kPixRateLevels[] = {
        {552960, 10},    {3686400, 20},    {7372800, 21},    {16588800, 30},
        {33177600, 31},  {66846720, 40},   {133693440, 41},  {267386880, 50},
        {534773760, 51}, {1069547520, 52}, {2139095040, 61}, {4278190080u, 62},
};

// In kbit/s. Level 60 is left out here and in the high tier, as it allows no more than level 52.
constexpr AL_TLevelLimit kMainTierBitRateLevels[] = {
        {128, 10},   {1500, 20},  {3000, 21},  {6000, 30},  {10000, 31},  {12000, 40},
        {20000, 41}, {25000, 50}, {40000, 51}, {60000, 52}, {120000, 61}, {240000, 62},
};

// Equal to the main tier up to level 31; the two part from level 40 on.
constexpr AL_TLevelLimit kHighTierBitRateLevels[] = {
        {128, 10},   {1500, 20},   {3000, 21},   {6000, 30},   {10000, 31},  {30000, 40},
        {50000, 41}, {100000, 50}, {160000, 51}, {240000, 52}, {480000, 61}, {800000, 62},
};

// Four cores exceed the limit of 3 and fit the limit of 5, which gives level 40. More than 20
// cores give AL_LEVEL_NONE.
constexpr AL_TLevelLimit kNumCoreLevels[] = {
        {1, 10}, {2, 30}, {3, 31}, {5, 40}, {10, 50}, {20, 60},
};

// Frames of the decoded-picture buffer for a picture of S samples where a level allows P.
int dpb_frames(uint64_t s, uint64_t p)
{
	// The shares are tested from the smallest up, so the first match gives the most frames. A
	// 1920x1080 picture has 2073600 samples: at level 40 (P = 2228224) it is above 3/4 of P and
	// gets 6 frames, at level 50 (P = 8912896) it is within a quarter and gets 16.
	if (s <= p / 4)
		return 16;
	if (s <= p / 2)
		return 12;
	if (s <= 2 * p / 3)
		return 9;
	if (s <= 3 * p / 4)
		return 8;
	// A picture larger than P gets 6 as well; whether the level admits the picture at all is not
	// tested here.
	return 6;
}

} // namespace

extern "C" {

// Accepts the same numbers that max_luma_ps lists.
bool AL_HEVC_CheckLevel(int iLevel)
{
	switch (iLevel) {
	case 10:
	case 20:
	case 21:
	case 30:
	case 31:
	case 40:
	case 41:
	case 50:
	case 51:
	case 52:
	case 60:
	case 61:
	case 62:
		return true;
	default:
		return false;
	}
}

uint32_t AL_HEVC_GetMaxNumberOfSlices(int iLevel)
{
	// Levels 60, 61 and 62 are not listed and take the fallback of 600, as does a number that is
	// no level.
	return level_value({{10, 16},
	                    {20, 16},
	                    {21, 20},
	                    {30, 30},
	                    {31, 40},
	                    {40, 75},
	                    {41, 75},
	                    {50, 200},
	                    {51, 200},
	                    {52, 200}},
	                   iLevel, 600);
}

uint32_t AL_HEVC_GetMaxCPBSize(int iLevel, int iTier)
{
	// In both tiers level 62 is served by the fallback value, so an unknown level number gets the
	// largest buffer instead of an error.
	if (iTier == 1)
		return level_value({{10, 350},
		                    {20, 1500},
		                    {21, 3000},
		                    {30, 6000},
		                    {31, 10000},
		                    {40, 30000},
		                    {41, 50000},
		                    {50, 100000},
		                    {51, 160000},
		                    {52, 240000},
		                    {60, 240000},
		                    {61, 480000}},
		                   iLevel, 800000);
	return level_value({{10, 350},
	                    {20, 1500},
	                    {21, 3000},
	                    {30, 6000},
	                    {31, 10000},
	                    {40, 12000},
	                    {41, 20000},
	                    {50, 25000},
	                    {51, 40000},
	                    {52, 60000},
	                    {60, 60000},
	                    {61, 120000}},
	                   iLevel, 240000);
}

uint8_t AL_HEVC_GetMaxDPBSize(int iLevel, int iWidth, int iHeight)
{
	// Both sides go through 32 unsigned bits, so the 64-bit product cannot overflow, and a
	// negative side counts as a huge one.
	uint64_t uSamples = uint64_t(uint32_t(iWidth)) * uint32_t(iHeight);
	return uint8_t(dpb_frames(uSamples, max_luma_ps(iLevel)));
}

uint8_t AL_HEVC_GetLevelFromFrameSize(uint64_t uNumSamples)
{
	return choose(uNumSamples, kHevcFrameSizeLevels);
}

uint8_t AL_HEVC_GetLevelFromPixRate(uint64_t uSamplesPerSecond)
{
	return choose(uSamplesPerSecond, kPixRateLevels);
}

uint8_t AL_HEVC_GetLevelFromBitRate(uint64_t uBitRate, bool bHighTier)
{
	return bHighTier ? choose(uBitRate, kHighTierBitRateLevels)
	                 : choose(uBitRate, kMainTierBitRateLevels);
}

uint8_t AL_HEVC_GetLevelFromNumCore(int iNumCore)
{
	// A negative count turns into a value far above 20 and yields AL_LEVEL_NONE.
	return choose(uint64_t(uint32_t(iNumCore)), kNumCoreLevels);
}

uint8_t AL_HEVC_GetLevelFromDPBSize(int iNumRef, uint64_t uNumSamples)
{
	// The 9-frame step of the DPB size is not counted here.
	for (const AL_TLevelLimit &entry : kHevcFrameSizeLevels) {
		// Looks for the lowest level that keeps iNumRef frames of this size. With 2073600 samples
		// and 8 frames, the levels up to 40 offer only 6, and level 50 offers 16 and is returned.
		// A picture above the limit still counts as 6 frames, so up to 6 references give level 10
		// for any size; the picture size itself is judged by AL_HEVC_GetLevelFromFrameSize.
		uint64_t p = entry.uLimit;
		int iFrames = uNumSamples <= p / 4      ? 16
		              : uNumSamples <= p / 2    ? 12
		              : uNumSamples > 3 * p / 4 ? 6
		                                        : 8;
		if (iFrames >= iNumRef)
			return entry.uLevel;
	}
	// Reached for more than 16 references, or when even the largest limit leaves too few frames
	// for the picture.
	return AL_LEVEL_NONE;
}
}
