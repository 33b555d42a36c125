// Each rule names a parameter the hardware or the standards cannot take; a broken rule prints its
// line and counts once. The rules run in a fixed order, so the lines come out in that order.
#include <algorithm>
#include <iterator>

#include "src/vov/video/alcodec/lib_common_enc/check_report.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_utils.h"
#include "src/vov/video/alcodec/lib_common_enc/profile_word.h"
#include "src/vov/video/alcodec/lib_common_enc/settings_checks.h"
#include "src/vov/video/alcodec/lib_scheduler_enc/core_budget.h"

namespace {

using namespace alcodec::profile;

// Counts the rules that an encoder configuration breaks. AL_Settings_CheckValidity derives the
// shared values once into a Subject, then runs a first rule table, the core checks and a second
// rule table, all reporting to one CheckReport whose count it returns. A broken rule does not stop
// the later ones, so each rule must cope with values that an earlier rule has already refused. The
// settings are only read.
constexpr AL_EProfile kKnownProfiles[] = {
        AL_PROFILE_AVC_BASELINE,
        AL_PROFILE_AVC_MAIN,
        AL_PROFILE_AVC_HIGH,
        AL_PROFILE_AVC_HIGH10,
        AL_PROFILE_AVC_HIGH_422,
        AL_PROFILE_AVC_C_BASELINE,
        AL_PROFILE_AVC_HIGH10_INTRA,
        AL_PROFILE_AVC_HIGH_422_INTRA,
        AL_PROFILE_AVC_PROG_HIGH,
        AL_PROFILE_AVC_C_HIGH,
        AL_PROFILE_HEVC_MAIN,
        AL_PROFILE_HEVC_MAIN10,
        AL_PROFILE_HEVC_MAIN_STILL,
        0x1D08004,
        0x1D20004,
        0x1DA0004,
        0x1DC8004,
        0x1F08004,
        0x1F20004,
        0x1FA0004,
        0x1FC8004,
        AL_PROFILE_JPEG,
};

// uMaxCuSize is a base 2 logarithm, so 4 means 16 pixels and 5 means 32. The MaxCuSize rule asks
// for exactly this value and does not treat it as an upper bound.
struct CodecLimits {
	uint32_t uCodec;
	uint8_t uMaxCuSize;
	int iMaxQP;
};

constexpr CodecLimits kCodecLimits[] = {
        {AL_CODEC_AVC, 4, 51},
        {AL_CODEC_HEVC, 5, 51},
        {AL_CODEC_JPEG, 4, 100},
};

// The QP bound of the codecs without limits of their own.
constexpr int kMaxQP = 51;
constexpr int kMaxSlices = 200;
// Applies on top of kMaxSlices when bSubframeLatency is set: 40 slices pass the general bound but
// fail this one.
constexpr int kMaxSubframeSlices = 32;
// Bit of eEncOptions that switches on the two clipping range rules; without it the ranges are not
// looked at.
constexpr uint32_t kClipRangeOption = 1u << 17;
// The GOP modes are tested as separate bits of eMode, so a word with both bits set has to meet the
// rules of both.
constexpr uint32_t kGopModeDefault = 1u << 1;
constexpr uint32_t kGopModePyramidal = 1u << 2;

// What the rules see of one call. It holds references and a pointer, so it must not outlive the
// records it was built from, and it is filled by position, so reordering the members means
// reordering the initialiser in AL_Settings_CheckValidity.
struct Subject {
	const TEncSettings &settings;
	const TEncChanParam &ch;
	// Null when the profile's codec has no row in kCodecLimits. The MaxCuSize rule then passes,
	// and max_qp() falls back to kMaxQP.
	const CodecLimits *pLimits;
	uint8_t uBitDepth;
	// Kept as a plain number because the picture format may hold a value outside the enumeration;
	// the parity rule checks the range before it casts.
	uint32_t uChromaMode;
	// 0 when uMaxCuSize names no CTB size: a shift by it would be undefined.
	int iCtbSize;

	const TRCParam &rc() const { return ch.tRCParam; }
	const TGopParam &gop() const { return ch.tGopParam; }
	bool pyramidal() const { return gop().eMode & kGopModePyramidal; }
	int max_qp() const { return pLimits ? pLimits->iMaxQP : kMaxQP; }
};

// broken returns true when the parameter is bad. It is a plain function pointer, so a lambda used
// here cannot capture and has to get everything from the Subject.
struct Rule {
	const char *pText;
	bool (*broken)(const Subject &);
};

// Both bounds are allowed values: with -12 and 12, an offset of 12 passes and 13 does not.
bool outside(int iValue, int iMin, int iMax)
{
	return iValue < iMin || iValue > iMax;
}

bool known_profile(AL_EProfile eProfile)
{
	return std::find(std::begin(kKnownProfiles), std::end(kKnownProfiles), eProfile) !=
	       std::end(kKnownProfiles);
}

// Also true for zero slices and for an unusable CTB size, so the NumSlices line can appear because
// of uMaxCuSize alone.
bool too_many_slices(const Subject &s)
{
	int iSlices = s.ch.uNumSlices;
	if (iSlices == 0 || iSlices > kMaxSlices ||
	    (s.ch.bSubframeLatency && iSlices > kMaxSubframeSlices))
		return true;
	// Allows one slice per CTB row, with the row count rounded to the nearest: a height of 1080
	// with 32 pixel CTBs gives (1080 + 16) / 32 = 34. The test for 0 must come first, as it keeps
	// the division from running with a zero divisor.
	return s.iCtbSize == 0 || iSlices > (s.ch.uEncHeight + s.iCtbSize / 2) / s.iCtbSize;
}

bool pyramid_b_count(const Subject &s)
{
	const uint8_t uNumB = s.gop().uNumB;
	return s.pyramidal() && uNumB != 3 && uNumB != 5 && uNumB != 7 && uNumB != 15;
}

// An AVC slice QP that the offsets push out of the codec's range.
bool avc_slice_qp_out(const Subject &s, int iOffset)
{
	// Applies only while both QP modes are 0 and the initial QP is not negative. An initial QP of
	// 45 with an offset of 7 gives 52 and is refused.
	return is_avc(s.ch.eProfile) && s.rc().iInitialQP >= 0 && s.settings.eQpCtrlMode == 0 &&
	       s.settings.eQpTableMode == 0 && outside(s.rc().iInitialQP + iOffset, 0, 51);
}

bool qp_ctrl_mode(int32_t eMode)
{
	return eMode == 1 || eMode == 2;
}

// Position in the table is the order of the output, and the lines of check_cores come between this
// table and the next. A rule moved from one table to the other therefore changes the order of the
// printed lines.
constexpr Rule kRulesBeforeCores[] = {
        {"Invalid parameter: Profile\r\n",
         [](const Subject &s) { return !known_profile(s.ch.eProfile); }},
        {"The hardware IP doesn't support 10-bit encoding\r\n",
         [](const Subject &s) { return allows_10_bits(s.ch.eProfile) && s.uBitDepth > 8; }},
        {"The specified ChromaMode is not supported by the IP\r\n",
         [](const Subject &s) { return s.uChromaMode == AL_CHROMA_4_4_4; }},
        {"Different input and output resolutions are not supported by the IP\r\n",
         [](const Subject &s) {
	         return s.ch.uSrcWidth != s.ch.uEncWidth || s.ch.uSrcHeight != s.ch.uEncHeight;
         }},
        {"Invalid parameter: Level\r\n",
         [](const Subject &s) { return !CheckLevel(s.ch.eProfile, s.ch.uLevel); }},
        {"Pyramidal and IntraProfile is not supported\r\n",
         [](const Subject &s) { return is_intra_only(s.ch.eProfile) && s.pyramidal(); }},
        {"Invalid parameter: MinCuSize\r\n", [](const Subject &s) { return s.ch.uMinCuSize != 3; }},
        {"Invalid parameter: MaxCuSize\r\n",
         [](const Subject &s) { return s.pLimits && s.ch.uMaxCuSize != s.pLimits->uMaxCuSize; }},
};

// The CrQpOffset and CbQpOffset texts each occur twice, first for the picture offset alone and
// later for the HEVC sum. An HEVC picture offset of 13 with a slice offset of 0 breaks both rules
// and counts twice.
constexpr Rule kRulesAfterCores[] = {
        {"Invalid parameter: SliceQP\r\n",
         [](const Subject &s) { return s.rc().iInitialQP > s.max_qp(); }},
        {"Invalid parameter: CrQpOffset\r\n",
         [](const Subject &s) { return outside(s.ch.iCrPicQpOffset, -12, 12); }},
        {"Invalid parameter: CbQpOffset\r\n",
         [](const Subject &s) { return outside(s.ch.iCbPicQpOffset, -12, 12); }},
        {"Invalid parameter: BitRate\r\n",
         [](const Subject &s) {
	         // The target only matters in rate control modes 1 and 2; in the other modes a target
	         // of 0 passes.
	         return s.rc().uTargetBitRate < 10 && (s.rc().eRCMode == 1 || s.rc().eRCMode == 2);
         }},
        {"B Picture not allowed in LOW_LATENCY Mode\r\n",
         [](const Subject &s) { return s.rc().eRCMode == 3 && s.gop().uNumB > 0; }},
        {"B Picture not allowed in subframe latency\r\n",
         [](const Subject &s) { return s.ch.bSubframeLatency && s.gop().uNumB > 0; }},
        {"Invalid parameter: Gop.Length\r\n",
         [](const Subject &s) {
	         return (s.gop().eMode & kGopModeDefault) && s.gop().uGopLength > 1000;
         }},
        {"Invalid parameter: Gop.NumB\r\n",
         [](const Subject &s) { return (s.gop().eMode & kGopModeDefault) && s.gop().uNumB > 4; }},
        {"Invalid parameter: NumSlices\r\n", too_many_slices},
        {"Horizontal clipping range must be between 64 and Picture width! \r\n",
         [](const Subject &s) {
	         // The full picture width is itself allowed. In a picture narrower than 64 no range
	         // can pass, because the lower bound then lies above the upper one.
	         return (s.ch.eEncOptions & kClipRangeOption) &&
	                outside(s.settings.uClipHrzRange, 64, s.ch.uEncWidth);
         }},
        {"Vertical clipping range must be between 8 and Picture Height! \r\n",
         [](const Subject &s) {
	         return (s.ch.eEncOptions & kClipRangeOption) &&
	                outside(s.settings.uClipVrtRange, 8, s.ch.uEncHeight);
         }},
        {"Width shall be multiple of 2 on 420 or 422 chroma mode!\r\n",
         [](const Subject &s) {
	         // The comparison guards the cast, so CheckChromaParity is not called with a chroma
	         // value above the last one tested here. Any result other than 0 breaks the rule.
	         return s.uChromaMode <= AL_CHROMA_4_4_4 &&
	                CheckChromaParity(s.ch.eProfile, AL_EChromaMode(s.uChromaMode),
	                                  s.ch.uEncWidth, s.ch.uEncHeight) != 0;
         }},
        {"!! PYRAMIDAL GOP pattern only allows 3, 5, 7, 15 B Frames !!\r\n", pyramid_b_count},
        {"Invalid parameter: CrQpOffset\r\n",
         [](const Subject &s) {
	         // Tests the sum because two offsets that are fine alone can leave the range together:
	         // 8 and 5 give 13.
	         return is_hevc(s.ch.eProfile) &&
	                outside(s.ch.iCrPicQpOffset + s.ch.iCrSliceQpOffset, -12, 12);
         }},
        {"Invalid parameter: CbQpOffset\r\n",
         [](const Subject &s) {
	         return is_hevc(s.ch.eProfile) &&
	                outside(s.ch.iCbPicQpOffset + s.ch.iCbSliceQpOffset, -12, 12);
         }},
        {"Invalid parameter: SliceQP, CrQpOffset\r\n",
         [](const Subject &s) { return avc_slice_qp_out(s, s.ch.iCrSliceQpOffset); }},
        {"Invalid parameter: SliceQP, CbQpOffset\r\n",
         [](const Subject &s) { return avc_slice_qp_out(s, s.ch.iCbSliceQpOffset); }},
        {"!! PYRAMIDAL GOP pattern doesn't allows baseline profile !!\r\n",
         [](const Subject &s) { return is_avc_family(s.ch.eProfile, 66) && s.pyramidal(); }},
        {"!! QP control mode not allowed !!\r\n",
         [](const Subject &s) {
	         // Control modes 1 and 2 go only with table modes below 2; other control modes are not
	         // restricted by this rule.
	         return qp_ctrl_mode(s.settings.eQpCtrlMode) && s.settings.eQpTableMode >= 2;
         }},
        {"!! Invalid parameter: VideoMode\r\n",
         [](const Subject &s) { return s.ch.eVideoMode != 0; }},
        // The rate control divides by both.
        {"Invalid parameter: FrameRate\r\n",
         [](const Subject &s) { return s.rc().uFrameRate == 0 || s.rc().uClkRatio == 0; }},
        // The parameter sets would announce weights that no slice header carries.
        {"Invalid parameter: WPMode\r\n", [](const Subject &s) { return s.ch.eWPMode != 0; }},
};

// The array is taken by reference so that N is deduced, and a rule added to a table needs no count
// kept in step. The text goes through "%s", so a percent sign in it would be printed as it stands.
template <size_t N>
void check_all(const Rule (&rules)[N], const Subject &s, alcodec::CheckReport &report)
{
	for (const Rule &rule : rules)
		if (rule.broken(s))
			report.count("%s", rule.pText);
}

// A picture split over several cores needs enough CTBs in each part; HEVC also a conformance
// width per core.
void check_cores(const Subject &s, alcodec::CheckReport &report)
{
	// Without a core count or a CTB size there is no width per core to judge, so neither check
	// below runs.
	if (s.ch.uNumCore == 0 || s.iCtbSize == 0)
		return;
	// Passed to CheckMinCtbPerCore for its two counts, which are read here only when that call
	// returns false.
	TCtbPerCore ctb;
	if (!CheckMinCtbPerCore(s.ch.uEncWidth, s.ch.uNumCore, s.ch.uMaxCuSize, &ctb))
		report.count(
		        "Invalid parameter: NumCore. The width should at least be %d CTB per core. "
		        "With the specified number of core, it is %d CTB per core. (Multi core "
		        "alignement constraint might be the reason of this error if the CTB are "
		        "equal)\r\n",
		        ctb.iMinCtbPerCore, ctb.iCtbPerCore);
	// Four cores need a width of at least 1024. This test does not depend on the one above, so a
	// narrow HEVC picture can add two to the count.
	if (is_hevc(s.ch.eProfile) && s.ch.uEncWidth < 256 * s.ch.uNumCore)
		report.count(
		        "Invalid parameter: NumCore. The width should at least be 256 pixels per "
		        "core for HEVC conformance.\r\n");
}

// The result points into the constant table, so it stays valid and must not be freed. It is null
// for a codec without a row.
const CodecLimits *limits_of(AL_EProfile eProfile)
{
	for (const CodecLimits &limits : kCodecLimits)
		if (limits.uCodec == codec(eProfile))
			return &limits;
	return nullptr;
}

// Turns the logarithm into pixels, 4 into 16 and 6 into 64. Values outside 3 to 6 give 0, which
// too_many_slices and check_cores test before they use the size.
int ctb_size(uint8_t uMaxCuSize)
{
	return uMaxCuSize >= 3 && uMaxCuSize <= 6 ? 1 << uMaxCuSize : 0;
}

} // namespace

// The channel is passed separately and is not looked up in pSettings, so the caller decides which
// one is checked. Both pointers are dereferenced before the first rule runs and must not be null.
extern "C" int AL_Settings_CheckValidity(TEncSettings *pSettings, TEncChanParam *pChParam,
                                         FILE *pOut)
{
	const Subject subject{*pSettings,
	                      *pChParam,
	                      limits_of(pChParam->eProfile),
	                      bit_depth(pChParam->ePicFormat),
	                      AL_GET_CHROMA_MODE(pChParam->ePicFormat),
	                      ctb_size(pChParam->uMaxCuSize)};
	// One report spans all three steps, so the returned count is their total.
	alcodec::CheckReport report(pOut);
	check_all(kRulesBeforeCores, subject, report);
	check_cores(subject, report);
	check_all(kRulesAfterCores, subject, report);
	return report.counted();
}
