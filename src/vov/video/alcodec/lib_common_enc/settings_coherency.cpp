// The repairs run in a fixed order, each on what the earlier ones left: a repair prints its line
// and counts, a warning only prints, a silent change does neither.
#include <algorithm>
#include <iterator>

#include "src/vov/video/alcodec/lib_common/levels_limit.h"
#include "src/vov/video/alcodec/lib_common/size_math.h"
#include "src/vov/video/alcodec/lib_common_enc/check_report.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_utils.h"
#include "src/vov/video/alcodec/lib_common_enc/max_picture_size.h"
#include "src/vov/video/alcodec/lib_common_enc/profile_word.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"
#include "src/vov/video/alcodec/lib_common_enc/settings_checks.h"
#include "src/vov/video/alcodec/lib_rtos/rtos_assert.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/core_budget.h"

namespace {

using namespace alcodec::profile;
using alcodec::ceil_div;
using alcodec::CheckReport;
using alcodec::saturate32;

constexpr uint32_t kGopModeDefault = 2;
constexpr uint32_t kGopModeLowDelayB = 9;
// Tested as a bit, so every mode number containing 4 counts as pyramidal.
constexpr uint32_t kGopModePyramidalBit = 1u << 2;
constexpr uint32_t kWavefrontTool = 1u << 0;
constexpr uint32_t kGdrTool = 1u << 6;
constexpr uint32_t kSrdOption = 1u << 15;
constexpr uint32_t kContentLightLevelSei = 1u << 4;
constexpr uint32_t kAllSei = 0xFFFFFFFF;
constexpr uint32_t kCabac = 1;
constexpr uint32_t kCavlc = 0;
// The tier bit of the HEVC high tier.
constexpr uint8_t kHighTier = 1;

// What the repair steps share: references to the caller's records, which they change in place, and
// values read once from the source and picture formats. The bit depth and chroma mode are copies
// and do not follow later changes to ePicFormat.
struct Channel {
	TEncSettings &settings;
	TEncChanParam &ch;
	TFourCC tFourCC;
	uint8_t uBitDepth;
	// As read from the picture format: it may name no chroma mode.
	uint32_t uChromaMode;
	CheckReport &report;

	TRCParam &rc() { return ch.tRCParam; }
	TGopParam &gop() { return ch.tGopParam; }
	bool pyramidal() const { return ch.tGopParam.eMode & kGopModePyramidalBit; }
	// Either of the two QP control modes limits the chroma offsets and keeps the CU QP delta depth
	// in use.
	bool qp_control() const { return qp_ctrl_mode(settings.eQpCtrlMode); }

	static bool qp_ctrl_mode(int32_t eMode) { return eMode == 1 || eMode == 2; }
};

bool outside(int iValue, int iMin, int iMax)
{
	return iValue < iMin || iValue > iMax;
}

// Keeps two pictures of the GOP free of B frames in the default mode: length 30 allows 28, lengths
// 0 to 2 allow none. This is a warning and does not raise the repair count.
void limit_b_frames(Channel &c)
{
	TGopParam &gop = c.gop();
	if (gop.eMode != kGopModeDefault)
		return;
	int iLimit = std::max(gop.uGopLength - 2, 0);
	if (gop.uNumB > iLimit) {
		c.report.tell("!! Warning : number of B frames per GOP is too high\r\n");
		gop.uNumB = uint8_t(iLimit);
	}
}

// Replaces a profile that cannot hold the bit depth and chroma mode by the lowest one of the same
// codec that can. False ends the whole check. It runs ahead of the steps that branch on the
// profile, so they see the final one.
bool adapt_profile(Channel &c)
{
	AL_EProfile eProfile = AL_PROFILE_NONE;
	// A value past 4:4:4 is no chroma mode and must not be cast to the enum; the profile then
	// stays AL_PROFILE_NONE and the check fails below.
	if (c.uChromaMode <= AL_CHROMA_4_4_4) {
		const auto eChromaMode = AL_EChromaMode(c.uChromaMode);
		if (IsProfileCompatible(c.uBitDepth, eChromaMode, c.settings.tChParam[0].eProfile))
			return true;
		eProfile = getMinimumProfile(codec(c.ch.eProfile), c.uBitDepth, eChromaMode);
	}
	if (eProfile == AL_PROFILE_NONE) {
		c.report.tell("!! No profile supports this bit depth and chroma mode !!\r\n");
		return false;
	}
	c.report.count("!! Warning : Adapting profile to support bitdepth and chroma mode\r\n");
	c.ch.eProfile = eProfile;
	return true;
}

void fit_cu_qp_delta_depth(Channel &c)
{
	TEncChanParam &ch = c.ch;
	if (!c.qp_control() && !Channel::qp_ctrl_mode(c.settings.eQpTableMode)) {
		// Without QP control or a QP table no block changes its QP, so the depth is dropped
		// without a message.
		ch.uCuQPDeltaDepth = 0;
		return;
	}
	// Each depth step halves the block, and the result may not fall below the smallest coding
	// unit. With sizes 5 and 3, depth 3 would reach 2, so it becomes 5 - 3 = 2.
	if (ch.uMaxCuSize - ch.uCuQPDeltaDepth < ch.uMinCuSize) {
		c.report.count("!! Warning : CuQpDeltaDepth doesn't match MinCUSize !!\r\n");
		ch.uCuQPDeltaDepth = uint8_t(ch.uMaxCuSize - ch.uMinCuSize);
	}
	// Tested after the size repair, which can still leave 3 for sizes 6 and 3; one bad depth can
	// therefore count twice.
	if (ch.uCuQPDeltaDepth > 2) {
		c.report.count(
		        "!! Warning : CuQpDeltaDepth shall be less then or equal to 2 !\r\n");
		ch.uCuQPDeltaDepth = 2;
	}
}

// Mode 1 runs at the target rate and mode 8 at the maximum, so each copies its rate over the other
// silently. In the remaining modes only a maximum below the target is a repair.
void fit_bit_rates(Channel &c)
{
	TRCParam &rc = c.rc();
	if (rc.eRCMode == 1) {
		rc.uMaxBitRate = rc.uTargetBitRate;
	} else if (rc.eRCMode == 8) {
		rc.uTargetBitRate = rc.uMaxBitRate;
	} else if (rc.uMaxBitRate < rc.uTargetBitRate) {
		c.report.count("!! Warning specified MaxBitRate has to be greater than or equal to "
		               "[Target]BitRate and will be adjusted!!\r\n");
		rc.uMaxBitRate = rc.uTargetBitRate;
	}
}

// A constant bit rate above what the largest pictures can carry would only be filler.
void bound_constant_bit_rate(Channel &c)
{
	TRCParam &rc = c.rc();
	if (rc.eRCMode != 1 || !(is_avc(c.ch.eProfile) || is_hevc(c.ch.eProfile)))
		return;
	// Bytes of the largest picture times 8 times the frame rate give bits per second; the cast
	// comes first so that the product is formed in 64 bits.
	uint64_t uBound =
	        uint64_t(AL_GetMaxPictureBytes(c.ch.uEncWidth, c.ch.uEncHeight,
	                                       AL_GetChromaMode(c.tFourCC), c.uBitDepth)) *
	        8 * rc.uFrameRate;
	// The bound must fit 32 bits for the cast below. Both rates are lowered together to keep them
	// equal, as fit_bit_rates left them for mode 1.
	if (uBound <= UINT32_MAX && uBound < rc.uTargetBitRate) {
		c.report.count(
		        "!! Warning specified TargetBitRate is too high for this use case and "
		        "will be adjusted!!\r\n");
		rc.uTargetBitRate = rc.uMaxBitRate = uint32_t(uBound);
	}
}

void clamp_search_ranges(Channel &c)
{
	// One limit for each of the two rows of pMeRange, applied to both directions. Clamping prints
	// a warning but is not counted.
	const int16_t iAvcLimits[2] = {8, 16};
	const int16_t iOtherLimits[2] = {16, 32};
	const int16_t *pLimits = is_avc(c.ch.eProfile) ? iAvcLimits : iOtherLimits;
	for (int i = 0; i < 2; ++i)
		for (int16_t &iRange : c.ch.pMeRange[i])
			ClampRange(&iRange, pLimits[i], c.report.stream());
}

void drop_wavefronts_with_slice_size(Channel &c)
{
	if (c.ch.uSliceSize != 0 && (c.ch.eEncTools & kWavefrontTool)) {
		c.report.count("!! Wavefront Parallel Processing is not allowed with SliceSize; it "
		               "will be adjusted!!\r\n");
		c.ch.eEncTools &= ~kWavefrontTool;
	}
}

// Runs before the pyramid and level steps, so they work with the shortened GOP. A length or IDR
// interval of 0 or 1 is accepted as it is; anything larger becomes 0.
void fit_intra_only_gop(Channel &c)
{
	if (!is_intra_only(c.ch.eProfile))
		return;
	TGopParam &gop = c.gop();
	if (gop.uGopLength > 1) {
		c.report.count(
		        "!! Gop.Length shall be set to 0 or 1 for Intra only profile; it will be "
		        "adjusted!!\r\n");
		gop.uGopLength = 0;
	}
	if (gop.uFreqIDR > 1) {
		c.report.count(
		        "!! Gop.uFreqIDR shall be set to 0 or 1 for Intra only profile; it will "
		        "be adjusted!!\r\n");
		gop.uFreqIDR = 0;
	}
}

// One AVC restriction: the message, the test for a violation and the change that removes it. The
// lambdas capture nothing, which lets them convert to these plain function pointers and the table
// be constexpr.
struct AvcRepair {
	const char *pText;
	bool (*needed)(const TEncSettings &, const TEncChanParam &);
	void (*apply)(TEncSettings &, TEncChanParam &);
};

// Main and Baseline, below High, have no separate Cr offset, no scaling lists and only 4:2:0.
bool below_high(const TEncChanParam &ch)
{
	// The low byte is compared, so constraint flags do not matter; 66, 77 and 88 are below, 100
	// and up are not.
	return idc(ch.eProfile) < 100;
}

constexpr AvcRepair kAvcRepairs[] = {
        {"!! The Specified CrQpOffset is not allowed; it will be adjusted!!\r\n",
         [](const TEncSettings &, const TEncChanParam &ch) {
	         return below_high(ch) && ch.iCrPicQpOffset != ch.iCbPicQpOffset;
         },
         [](TEncSettings &, TEncChanParam &ch) { ch.iCrPicQpOffset = ch.iCbPicQpOffset; }},
        {"!! The specified ScalingList is not allowed; it will be adjusted!!\r\n",
         [](const TEncSettings &s, const TEncChanParam &ch) {
	         return below_high(ch) && s.eScalingList != 0;
         },
         [](TEncSettings &s, TEncChanParam &) { s.eScalingList = 0; }},
        {"!! The specified ChromaMode and Profile are not allowed; they will be adjusted!!\r\n",
         [](const TEncSettings &, const TEncChanParam &ch) {
	         return below_high(ch) && AL_GET_CHROMA_MODE(ch.ePicFormat) != AL_CHROMA_4_2_0;
         },
         [](TEncSettings &, TEncChanParam &ch) {
	         // Clears bits 8 to 11, which hold the chroma mode, and leaves the bit depths in the
	         // low byte alone.
	         ch.ePicFormat = (ch.ePicFormat & 0xF0FF) | (AL_CHROMA_4_2_0 << 8);
         }},
        {"!! CABAC encoding is not allowed in baseline profile; CAVLC will be used instead !!\r\n",
         [](const TEncSettings &, const TEncChanParam &ch) {
	         // The low byte also catches the flagged variants: 578 is 0x242, and 0x42 is 66.
	         return idc(ch.eProfile) == 66 && ch.eEntropyMode == kCabac;
         },
         [](TEncSettings &, TEncChanParam &ch) { ch.eEntropyMode = kCavlc; }},
        {"!! The specified NumB is not allowed in this profile; it will be adjusted!!\r\n",
         [](const TEncSettings &, const TEncChanParam &ch) {
	         // Whole words are compared here, because the same profile_idc with other flags may
	         // allow B frames.
	         const AL_EProfile p = ch.eProfile;
	         return (p == AL_PROFILE_AVC_BASELINE || p == AL_PROFILE_AVC_C_BASELINE ||
	                 p == AL_PROFILE_AVC_C_HIGH) &&
	                ch.tGopParam.uNumB != 0;
         },
         [](TEncSettings &, TEncChanParam &ch) { ch.tGopParam.uNumB = 0; }},
        {"!! In AVC CuQPDeltaDepth is not allowed; it will be adjusted !!\r\n",
         [](const TEncSettings &, const TEncChanParam &ch) { return ch.uCuQPDeltaDepth != 0; },
         [](TEncSettings &, TEncChanParam &ch) { ch.uCuQPDeltaDepth = 0; }},
        // Asking for every SEI is no request for this one in particular.
        {"!! AVC does not contain Content Light Level SEIs; disabling it !!\r\n",
         [](const TEncSettings &s, const TEncChanParam &) {
	         return (s.uEnableSEI & kContentLightLevelSei) && s.uEnableSEI != kAllSei;
         },
         [](TEncSettings &s, TEncChanParam &) { s.uEnableSEI &= ~kContentLightLevelSei; }},
};

// Applies the AVC limits, first the silent ones and then the table's counted repairs. It relies on
// adapt_profile having settled the profile, and it runs before the GOP steps because it can set
// uNumB to 0.
void fit_avc_tools(Channel &c)
{
	if (!is_avc(c.ch.eProfile))
		return;
	TEncChanParam &ch = c.ch;
	// Largest transform as a base-2 logarithm: 4x4 below High, 8x8 from High on.
	ch.uMaxTuSize = below_high(ch) ? 2 : 3;
	// AVC slice headers carry no chroma QP offsets; only the picture-level ones remain.
	ch.iCbSliceQpOffset = 0;
	ch.iCrSliceQpOffset = 0;
	ch.eEncTools &= ~kWavefrontTool;
	for (const AvcRepair &repair : kAvcRepairs)
		if (repair.needed(c.settings, ch)) {
			c.report.count("%s", repair.pText);
			repair.apply(c.settings, ch);
		}
	// Also clears the bit from a request for every SEI, which the table skips so that it is not
	// counted as a repair.
	c.settings.uEnableSEI &= ~kContentLightLevelSei;
}

// Low delay B takes lengths 1 to 4: 0 becomes 1 and the default 30 becomes 4.
void fit_low_delay_b_length(Channel &c)
{
	TGopParam &gop = c.gop();
	if (gop.eMode != kGopModeLowDelayB || !outside(gop.uGopLength, 1, 4))
		return;
	c.report.count(
	        "!! The specified Gop.Length value in low delay B mode is not allowed, value "
	        "will be adjusted !!\r\n");
	gop.uGopLength = uint16_t(std::clamp<int>(gop.uGopLength, 1, 4));
}

// The length rounds up to whole pyramids, or down where up leaves the 16-bit field.
void round_pyramid_length(Channel &c)
{
	TGopParam &gop = c.gop();
	// At least 1, so the remainder below cannot divide by zero; without B frames any length fits.
	const uint32_t uPyramid = gop.uNumB + 1u;
	if (!c.pyramidal() || gop.uGopLength % uPyramid == 0)
		return;
	c.report.count("!! The specified Gop.Length value in pyramidal gop mode is not reachable, "
	               "value will be adjusted !!\r\n");
	// With three B frames a pyramid is 4 pictures, so 30 becomes 32. 65535 would become 65536,
	// which no longer fits, and falls back to 65532.
	uint32_t uLength = uint32_t(alcodec::align_up(gop.uGopLength, uPyramid));
	if (uLength > UINT16_MAX)
		uLength -= uPyramid;
	gop.uGopLength = uint16_t(uLength);
}

// A QP that the chroma offsets push out of range loses the offsets.
void fit_chroma_offset(Channel &c, int8_t &iPicOffset, int8_t *pSliceOffset, const char *pText)
{
	// The QP after the offsets must stay within 3 to 48: 45 with an offset of 5 gives 50, so the
	// offset is cleared. Where a slice offset is passed, both are cleared.
	int iSum = c.rc().iInitialQP + iPicOffset + (pSliceOffset ? *pSliceOffset : 0);
	if (!outside(iSum, 3, 48))
		return;
	c.report.count("%s", pText);
	iPicOffset = 0;
	if (pSliceOffset)
		*pSliceOffset = 0;
}

void fit_controlled_qp_offsets(Channel &c)
{
	// A negative initial QP means none is set, so there is no sum to check.
	if (!c.qp_control() || c.rc().iInitialQP < 0)
		return;
	TEncChanParam &ch = c.ch;
	// Only HEVC adds a slice offset to the picture offset; fit_avc_tools has already zeroed it for
	// AVC.
	const bool bHevc = is_hevc(ch.eProfile);
	fit_chroma_offset(c, ch.iCrPicQpOffset, bHevc ? &ch.iCrSliceQpOffset : nullptr,
	                  "!!With this QPControlMode, this CrQPOffset cannot be set for this "
	                  "SliceQP!!\r\n");
	fit_chroma_offset(c, ch.iCbPicQpOffset, bHevc ? &ch.iCbSliceQpOffset : nullptr,
	                  "!!With this QPControlMode, this CbQPOffset cannot be set for this "
	                  "SliceQP!!\r\n");
}

// A frequency switches long-term references on first, and a pyramidal GOP then removes both. A
// pyramidal GOP with only a frequency given therefore counts two repairs. This has to come before
// choose_level, which counts reference frames.
void fit_long_term(Channel &c)
{
	TGopParam &gop = c.gop();
	if (gop.uFreqLT != 0 && !gop.bEnableLT) {
		c.report.count(
		        "!! Enabling long term references as a long term frequency is provided "
		        "!!\r\n");
		gop.bEnableLT = 1;
	}
	if (c.pyramidal() && gop.bEnableLT) {
		c.report.count(
		        "!! Long Term reference are not allowed with PYRAMIDAL GOP, it will be "
		        "adjusted !!\r\n");
		gop.bEnableLT = 0;
		gop.uFreqLT = 0;
	}
}

// AVC level 1b (9) lies between levels 1 (10) and 1.1 (11).
int level_rank(const TEncChanParam &ch, uint8_t uLevel)
{
	// Doubling leaves odd ranks free: level 1 ranks 20, 1b ranks 21 and 1.1 ranks 22. Comparing
	// the raw numbers would put 1b below level 1.
	return is_avc(ch.eProfile) && uLevel == 9 ? 21 : 2 * uLevel;
}

// The highest of several required levels. One requirement that no level meets makes the whole
// result AL_LEVEL_NONE, so it is tested before the ranks are compared.
template <size_t N>
uint8_t highest_level(const TEncChanParam &ch, const uint8_t (&uNeeds)[N])
{
	uint8_t uHighest = uNeeds[0];
	for (uint8_t uLevel : uNeeds) {
		if (uLevel == AL_LEVEL_NONE)
			return AL_LEVEL_NONE;
		if (level_rank(ch, uLevel) > level_rank(ch, uHighest))
			uHighest = uLevel;
	}
	return uHighest;
}

// The rates are saturated to 32 bits: the level tables end far below.
uint8_t avc_required_level(const TEncChanParam &ch)
{
	// Macroblocks, with partial ones rounded up: 1920x1080 is 120 * 68 = 8160, or 244800 a second
	// at 30 frames. The bit rate is also rounded up in units of the profile factor, so a rate just
	// above a level's limit asks for the next level.
	const uint64_t uMbs = ceil_div(ch.uEncWidth, 16) * ceil_div(ch.uEncHeight, 16);
	const uint8_t uNeeds[] = {
	        AL_AVC_GetLevelFromFrameSize(uMbs),
	        AL_AVC_GetLevelFromMBRate(saturate32(uMbs * ch.tRCParam.uFrameRate)),
	        AL_AVC_GetLevelFromBitRate(
	                ceil_div(ch.tRCParam.uMaxBitRate, GetCpbVclFactor(ch.eProfile))),
	        AL_AVC_GetLevelFromDPBSize(uMbs * AL_GetNumRefFrames(&ch)),
	};
	return highest_level(ch, uNeeds);
}

// The parameter sets announce the references plus the picture being decoded
// (max_dec_pic_buffering_minus1 is the reference count), and the level bounds that sum.
uint8_t hevc_required_level(const TEncChanParam &ch)
{
	const uint64_t uSamples = uint64_t(ch.uEncWidth) * ch.uEncHeight;
	// The range extensions without the lower bit-rate constraint may carry twice the rate.
	const bool bDoubled = is_hevc_rext(ch.eProfile) && !has_bit(ch.eProfile, kLowerBitRateFlag);
	// For example, 0x1020004 has factor 4000 and bit 15 clear, so its bit rate is counted in units
	// of 8000.
	const uint64_t uFactor = uint64_t(GetCpbVclFactor(ch.eProfile)) * (bDoubled ? 2 : 1);
	const uint8_t uNeeds[] = {
	        AL_HEVC_GetLevelFromFrameSize(uSamples),
	        AL_HEVC_GetLevelFromPixRate(saturate32(uSamples * ch.tRCParam.uFrameRate)),
	        AL_HEVC_GetLevelFromBitRate(ceil_div(ch.tRCParam.uMaxBitRate, uFactor),
	                                    ch.uTier == kHighTier),
	        AL_HEVC_GetLevelFromDPBSize(AL_GetNumRefFrames(&ch) + 1, uSamples),
	        AL_HEVC_GetLevelFromNumCore(ch.uNumCore),
	};
	return highest_level(ch, uNeeds);
}

// Limits the buffer to what the level allows, converting between bits and 90 kHz ticks through the
// maximum bit rate.
void cap_cpb_size(Channel &c)
{
	TRCParam &rc = c.rc();
	const uint64_t uMaxCpb = AL_Settings_GetMaxCPBSize(&c.ch);
	// 270000 ticks at 4000000 bit/s are 12000000 bits. A bit rate of 0 also returns here, which
	// keeps the division below from dividing by zero.
	if (uint64_t(rc.uCPBSize) * rc.uMaxBitRate / 90000 <= uMaxCpb)
		return;
	c.report.count(
	        "!! Warning specified CPBSize is higher than the Max CPBSize allowed for this "
	        "level and will be adjusted !!\r\n");
	// Rounded down, so the result stays within the limit: 10000000 bits at 4000000 bit/s make
	// 225000 ticks.
	rc.uCPBSize = uint32_t(uMaxCpb * 90000 / rc.uMaxBitRate);
}

// Raises the level to what the configuration needs and leaves a higher one as it is. Other codecs
// pass untouched. False means that some requirement fits no level at all. Profile, bit rates and
// GOP must be final by now, as the requirements are computed from them.
bool choose_level(Channel &c)
{
	TEncChanParam &ch = c.ch;
	const bool bHevc = is_hevc(ch.eProfile);
	if (!bHevc && !is_avc(ch.eProfile))
		return true;
	const uint8_t uRequired = bHevc ? hevc_required_level(ch) : avc_required_level(ch);
	static constexpr const char kTooHigh[] =
	        "!! The specified configuration requires a level too high for the IP encoder!!\r\n";
	if (uRequired == AL_LEVEL_NONE) {
		c.report.tell("%s", kTooHigh);
		return false;
	}
	if (level_rank(ch, uRequired) > level_rank(ch, ch.uLevel)) {
		ch.uLevel = uRequired;
		if (CheckLevel(ch.eProfile, uRequired))
			c.report.count(
			        "!! The specified Level is too low and will be adjusted !!\r\n");
		else
			c.report.count("%s", kTooHigh);
	}
	// HEVC defines the high tier from level 4 up. This comes after the level is raised and before
	// the buffer is capped, since the cap depends on both level and tier.
	if (bHevc && ch.uLevel < 40)
		ch.uTier = 0;
	// Rate control mode 0 skips the buffer limit.
	if (c.rc().eRCMode != 0)
		cap_cpb_size(c);
	return true;
}

// Must follow choose_level, which may have shrunk the buffer: if it was cut to 100000 ticks, a
// delay of 135000 becomes 100000.
void fit_initial_delay(Channel &c)
{
	TRCParam &rc = c.rc();
	if (rc.uInitialRemDelay > rc.uCPBSize) {
		c.report.count(
		        "!! Warning specified InitialDelay is bigger than CPBSize and will be "
		        "adjusted !!\r\n");
		rc.uInitialRemDelay = rc.uCPBSize;
	}
}

// The cores a channel runs on when the scheduler chooses: one 800 MHz core's budget.
int hevc_cores(const TEncChanParam &ch)
{
	// A core count given by the caller wins; 0 leaves the choice to the budget below.
	if (ch.uNumCore != 0)
		return ch.uNumCore;
	TCoreBudget budget;
	AL_CoreBudget_Init(&budget, 800000000, 10, 3400, 0, 2592);
	return AL_CoreBudget_GetRequiredCores(&budget, ch.uEncWidth, ch.uEncHeight,
	                                      uint32_t(ch.tRCParam.uFrameRate) * 1000,
	                                      ch.tRCParam.uClkRatio);
}

// On two or more cores an HEVC picture gets no more slices than its level allows tile rows. It
// uses the level left by choose_level: 8 slices at level 4 become 5. One core and other codecs
// keep their number.
void fit_multi_core_slices(Channel &c)
{
	TEncChanParam &ch = c.ch;
	if (!is_hevc(ch.eProfile) || hevc_cores(ch) < 2)
		return;
	const int iMaxRows = GetHevcMaxTileRow(ch.uLevel, c.report.stream());
	if (ch.uNumSlices > iMaxRows) {
		c.report.count("!!With this Configuration, this NumSlices cannot be set!!\r\n");
		ch.uNumSlices = uint16_t(iMaxRows);
	}
}

// Last adjustments, none of which is counted as a repair; two print a warning and the others are
// silent.
void finish(Channel &c)
{
	TEncChanParam &ch = c.ch;
	if (c.gop().eGdrMode == 2)
		ch.eEncTools |= kGdrTool;
	// The flag is read and cleared in layer 0, while the GOP mode tested is that of the checked
	// layer.
	TGopParam &gop0 = c.settings.tChParam[0].tGopParam;
	if (gop0.bLTRC && c.gop().eMode != 2 && c.gop().eMode != 8) {
		c.report.tell(
		        "!! LTRC is not allowed in this configuration, it is disabled !!\r\n");
		gop0.bLTRC = 0;
	}
	// Mode 0 has no rate control to find a starting QP, so an unset one becomes 30.
	if (c.rc().eRCMode == 0 && c.rc().iInitialQP < 0)
		c.rc().iInitialQP = 30;
	// Only the ends of the byte are excluded, and they move to the nearest allowed value: 0 to 1
	// and 255 to 254.
	if ((ch.eEncOptions & kSrdOption) &&
	    (ch.uSRDThreshold == 0 || ch.uSRDThreshold == UINT8_MAX)) {
		c.report.tell("!! SRD threshold range is [1:254], value will be adjusted !!\r\n");
		ch.uSRDThreshold = ch.uSRDThreshold == 0 ? 1 : 254;
	}
	// Sizes of 0, 0 and 500 become 500 three times; with no limit given, all stay 0.
	alcodec::complete_max_picture_sizes(c.rc().pMaxPictureSize);
}

struct TileRows {
	int iLevel;
	int iRows;
};

// Looked up by exact level number, so a level missing here gets the fallback of one row.
constexpr TileRows kHevcTileRows[] = {
        {10, 1},  {20, 1},  {21, 1},  {30, 2},  {31, 3},  {40, 5},  {41, 5},
        {50, 11}, {51, 11}, {52, 11}, {60, 22}, {61, 22}, {62, 22},
};

} // namespace

extern "C" {

// Runs the repairs in their required order on one shared Channel. A result of -1 can come after
// earlier steps have already changed the settings, so the records are not restored on failure.
int AL_Settings_CheckCoherency(TEncSettings *pSettings, TEncChanParam *pChParam, TFourCC tFourCC,
                               FILE *pOut)
{
	AL_Assert(pSettings);
	CheckReport report(pOut);
	if (!AL_IsKnownFourCC(tFourCC)) {
		report.tell("!! Unknown source FourCC 0x%x !!\r\n", tFourCC);
		return -1;
	}
	Channel c{*pSettings,
	          *pChParam,
	          tFourCC,
	          bit_depth(pChParam->ePicFormat),
	          AL_GET_CHROMA_MODE(pChParam->ePicFormat),
	          report};
	// A source with fewer bits than the coded depth is counted without a message, and nothing is
	// changed.
	if (AL_GetBitDepth(tFourCC) < c.uBitDepth)
		report.add_count(1);
	limit_b_frames(c);
	if (!adapt_profile(c))
		return -1;
	fit_cu_qp_delta_depth(c);
	// The rates are settled before bound_constant_bit_rate compares the target with the picture
	// bound.
	fit_bit_rates(c);
	bound_constant_bit_rate(c);
	clamp_search_ranges(c);
	drop_wavefronts_with_slice_size(c);
	fit_intra_only_gop(c);
	fit_avc_tools(c);
	fit_low_delay_b_length(c);
	round_pyramid_length(c);
	fit_controlled_qp_offsets(c);
	fit_long_term(c);
	// Placed after the steps that change profile, rates and references; the steps below read the
	// level and buffer size it sets.
	if (!choose_level(c))
		return -1;
	fit_initial_delay(c);
	fit_multi_core_slices(c);
	finish(c);
	return report.counted();
}

int GetHevcMaxTileRow(int iLevel, FILE *pOut)
{
	for (const TileRows &row : kHevcTileRows)
		if (row.iLevel == iLevel)
			return row.iRows;
	CheckReport(pOut).tell("level:%d\n", iLevel);
	return 1;
}

void ClampRange(int16_t *pRange, int16_t iLimit, FILE *pOut)
{
	if (*pRange > iLimit) {
		*pRange = iLimit;
		// Reports through an object of its own, so the caller's repair count does not change.
		CheckReport(pOut).tell("The Specified Range is too high !!\r\n");
	}
}
}
