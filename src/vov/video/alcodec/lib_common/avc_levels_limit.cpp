// H.264 Table A-1 and A.3.3's slice rate.
#include <algorithm>
#include <iterator>

#include "src/vov/video/alcodec/lib_common/level_table.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"

namespace {

using alcodec::choose;
using alcodec::level_value;

// The order of the levels' limits; 1b sits between 1 and 1.1.
constexpr int kLevelOrder[] = {10, 9,  11, 12, 13, 20, 21, 22, 30, 31,
                               32, 40, 41, 42, 50, 51, 52, 60, 61, 62};

// Level 62 has no row: its 16711680, the value kMbRateLevels pairs with 62, is passed as the last
// argument.
uint32_t max_mbps(int iLevel)
{
	return level_value({{9, 1485},
	                    {10, 1485},
	                    {11, 3000},
	                    {12, 6000},
	                    {13, 11880},
	                    {20, 11880},
	                    {21, 19800},
	                    {22, 20250},
	                    {30, 40500},
	                    {31, 108000},
	                    {32, 216000},
	                    {40, 245760},
	                    {41, 245760},
	                    {42, 522240},
	                    {50, 589824},
	                    {51, 983040},
	                    {52, 2073600},
	                    {60, 4177920},
	                    {61, 8355840}},
	                   iLevel, 16711680);
}

// Levels below 3 have no slice-rate limit.
uint32_t slice_rate(int iLevel)
{
	// The caller returns early for levels below 30, so the 24 passed last serves the levels from
	// 41 up.
	return level_value({{30, 22}, {31, 60}, {32, 60}, {40, 60}}, iLevel, 24);
}

// The unit is macroblocks over all stored frames, so the frame count depends on the picture size.
// The last argument covers levels 60 to 62, which share 696320.
uint32_t max_dpb_mbs(int iLevel)
{
	return level_value({{9, 396},
	                    {10, 396},
	                    {11, 900},
	                    {12, 2376},
	                    {13, 2376},
	                    {20, 2376},
	                    {21, 4752},
	                    {22, 8100},
	                    {30, 8100},
	                    {31, 18000},
	                    {32, 20480},
	                    {40, 32768},
	                    {41, 32768},
	                    {42, 34816},
	                    {50, 110400},
	                    {51, 184320},
	                    {52, 184320}},
	                   iLevel, 696320);
}

// Each row pairs a limit with a level, in rising order of the limit. A 1920x1088 picture has 120 *
// 68 = 8160 macroblocks: more than the 5120 of level 32, within the 8192 of level 40.
constexpr AL_TLevelLimit kFrameSizeLevels[] = {
        {99, 10},   {396, 11},  {792, 21},   {1620, 22},  {3600, 31},   {5120, 32},
        {8192, 40}, {8704, 42}, {22080, 50}, {36864, 51}, {139264, 60},
};

// Levels with equal limits share one row under the lower level: 11880 stands for 13 and 20, 245760
// for 40 and 41. At 30 pictures a second, 8160 macroblocks make 244800, just inside level 40.
constexpr AL_TLevelLimit kMbRateLevels[] = {
        {1485, 10},   {3000, 11},    {6000, 12},    {11880, 13},   {19800, 21},    {20250, 22},
        {40500, 30},  {108000, 31},  {216000, 32},  {245760, 40},  {522240, 42},   {589824, 50},
        {983040, 51}, {2073600, 52}, {4177920, 60}, {8355840, 61}, {16711680, 62},
};

// Level 9 follows level 10 because its limit is the higher one, 128 against 64; sorting the rows
// by level number would break the rising order of limits.
constexpr AL_TLevelLimit kBitRateLevels[] = {
        {64, 10},    {128, 9},     {192, 11},    {384, 12},    {768, 13},
        {2000, 20},  {4000, 21},   {10000, 30},  {14000, 31},  {20000, 32},
        {50000, 41}, {135000, 50}, {240000, 51}, {480000, 61}, {800000, 62},
};

// These limits must agree with max_dpb_mbs, which answers the opposite question; 8100 appears
// once, as level 22, though level 30 has it too.
constexpr AL_TLevelLimit kDpbSizeLevels[] = {
        {396, 10},   {900, 11},   {2376, 12},  {4752, 21},   {8100, 22},   {18000, 31},
        {20480, 32}, {32768, 40}, {34816, 42}, {110400, 50}, {184320, 51}, {696320, 60},
};

// A side below one macroblock still takes one.
uint64_t macroblocks(int iSide)
{
	return std::max<uint64_t>(uint64_t(iSide) / 16, 1);
}

} // namespace

extern "C" {

bool AL_AVC_CheckLevel(int iLevel)
{
	return AL_AVC_GetLevelRank(iLevel) >= 0;
}

// The rank is the position in kLevelOrder, so levels must be compared by rank, not by number: 10
// gives 0, 9 gives 1 and 11 gives 2. An unlisted level gives -1, which AL_AVC_CheckLevel relies
// on.
int AL_AVC_GetLevelRank(int iLevel)
{
	const int *found = std::find(std::begin(kLevelOrder), std::end(kLevelOrder), iLevel);
	return found == std::end(kLevelOrder) ? -1 : int(found - std::begin(kLevelOrder));
}

uint32_t AL_AVC_GetMaxNumberOfSlices(int iProfile, int iLevel, uint32_t uNumUnitsInTick,
                                     uint32_t uTimeScale, uint32_t uNumSlices)
{
	// For these profiles and levels the requested count comes back unchanged; a zero time scale
	// does the same, as it would otherwise be a divisor.
	if (iProfile == 66 || iProfile == 67 || iProfile == 88 || iLevel < 30 || uTimeScale == 0)
		return uNumSlices;
	// 2 n MaxMBPS passes 32 bits from level 6 on at n 1000.
	uint64_t uLimit =
	        2 * uint64_t(uNumUnitsInTick) * max_mbps(iLevel) / uTimeScale / slice_rate(iLevel);
	// The limit can only lower the request, so the result fits 32 bits. At level 40 with tick 1
	// and time scale 60, 2 * 245760 / 60 = 8192, and 8192 / 60 gives 136 slices: a request for 200
	// becomes 136, one for 8 stays.
	return uint32_t(std::min<uint64_t>(uNumSlices, uLimit));
}

// Level 9 allows 350, twice the 175 of level 10, in line with its higher rank.
uint32_t AL_AVC_GetMaxCPBSize(int iLevel)
{
	return level_value({{9, 350},
	                    {10, 175},
	                    {11, 500},
	                    {12, 1000},
	                    {13, 2000},
	                    {20, 2000},
	                    {21, 4000},
	                    {22, 4000},
	                    {30, 10000},
	                    {31, 14000},
	                    {32, 20000},
	                    {40, 25000},
	                    {41, 62500},
	                    {42, 62500},
	                    {50, 135000},
	                    {51, 240000},
	                    {52, 240000},
	                    {60, 240000},
	                    {61, 480000}},
	                   iLevel, 800000);
}

uint8_t AL_AVC_GetMaxDPBSize(int iLevel, int iWidth, int iHeight)
{
	AL_Assert(iWidth);
	AL_Assert(iHeight);
	// At level 40 a 1920x1088 picture gives 32768 / 8160 = 4 frames. Each factor is at least 1, so
	// the divisor is never zero.
	uint64_t uFrames = max_dpb_mbs(iLevel) / (macroblocks(iWidth) * macroblocks(iHeight));
	// Level 10 at 352x288 gives 396 / 396 = 1, raised to 2; level 40 at 176x144 gives 32768 / 99 =
	// 330, cut to 16, which also keeps the value within 8 bits.
	return uint8_t(std::clamp<uint64_t>(uFrames, 2, 16));
}

uint8_t AL_AVC_GetLevelFromFrameSize(uint64_t uNumMbsPerFrame)
{
	return choose(uNumMbsPerFrame, kFrameSizeLevels);
}

uint8_t AL_AVC_GetLevelFromMBRate(uint64_t uNumMbsPerSecond)
{
	return choose(uNumMbsPerSecond, kMbRateLevels);
}

// The rate must be in the table's unit of 1000 bits per second, not in plain bits.
uint8_t AL_AVC_GetLevelFromBitRate(uint64_t uBitRate)
{
	return choose(uBitRate, kBitRateLevels);
}

// Takes macroblocks summed over the stored frames, not the frame count that AL_AVC_GetMaxDPBSize
// returns.
uint8_t AL_AVC_GetLevelFromDPBSize(uint64_t uNumDpbMbs)
{
	return choose(uNumDpbMbs, kDpbSizeLevels);
}
}
