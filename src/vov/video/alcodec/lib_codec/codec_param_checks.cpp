// Both checks refuse a frame rate or clock ratio of 0 before anything divides by them.
#include "src/vov/video/alcodec/lib_codec/codec_param_checks.h"

#include <algorithm>
#include <cstdint>

#include "src/vov/video/alcodec/lib_common/size_math.h"
#include "src/vov/video/alcodec/lib_common_enc/check_report.h"
#include "src/vov/video/alcodec/lib_common_enc/enc_buffers.h"
#include "src/vov/video/alcodec/lib_common_enc/max_picture_size.h"
#include "src/vov/video/alcodec/lib_common_enc/profile_word.h"
#include "src/vov/video/alcodec/lib_common_enc/settings.h"

namespace {

using namespace alcodec::profile;
using alcodec::CheckReport;

constexpr uint32_t kRcConstQP = 0;
constexpr uint32_t kRcCbr = 1;
constexpr uint32_t kGopModeDefault = 2;
constexpr uint32_t kGopModePyramidal = 4;
constexpr uint32_t kGopModeFixed = 16;
// Periods are whole seconds within this many frames.
constexpr uint32_t kMaxPeriod = 1000;
// The bit of eEncTools that validate_gop_param sets when eGdrMode is 2.
constexpr uint32_t kGdrTool = 1u << 6;

bool known_rc_mode(uint32_t eRCMode)
{
	return eRCMode == 0 || eRCMode == 1 || eRCMode == 2 || eRCMode == 4 || eRCMode == 8;
}

// True means refused, with the reason already printed. The limit differs by caller: 65535 for the
// rate control check, 1000 for the GOP check.
bool frame_rate_refused(const TRCParam &rc, uint32_t uMaxFrameRate, CheckReport &out)
{
	if (rc.uFrameRate != 0 && rc.uClkRatio != 0 && rc.uFrameRate <= uMaxFrameRate)
		return false;
	out.tell("invalid uFrameRate(%u) or uClkRatio(%u) to encode\n", rc.uFrameRate,
	         rc.uClkRatio);
	return true;
}

// Compares as int, so a lower bound of -1 works for narrow fields too; the result goes back to the
// field's own type.
template <typename T>
T clamped(T value, int iMin, int iMax)
{
	return T(std::clamp<int>(value, iMin, iMax));
}

void clamp_qps(TRCParam &rc, int iMaxQP)
{
	// A constant QP needs a real value, so a negative one becomes 0. In the other modes every
	// negative value becomes -1, which the QP sum checks below take as no QP to test.
	if (rc.iInitialQP < 0)
		rc.iInitialQP = rc.eRCMode == kRcConstQP ? 0 : -1;
	rc.iInitialQP = std::min<int16_t>(rc.iInitialQP, int16_t(iMaxQP));
	rc.iMinQP = clamped(rc.iMinQP, 0, iMaxQP);
	rc.iMaxQP = clamped(rc.iMaxQP, 0, iMaxQP);
	// Comes after both clamps, and the maximum wins: a minimum of 40 with a maximum of 30 becomes
	// 30 for both.
	rc.iMinQP = std::min(rc.iMinQP, rc.iMaxQP);
	// Here -1 is a value of its own and is kept; anything lower is raised to it.
	rc.uIPDelta = clamped(rc.uIPDelta, -1, iMaxQP);
	rc.uPBDelta = clamped(rc.uPBDelta, -1, iMaxQP);
	rc.uMaxPSNR = clamped(rc.uMaxPSNR, 3000, 5000);
}

bool outside(int iValue, int iMin, int iMax)
{
	return iValue < iMin || iValue > iMax;
}

// Prints the line and refuses when the QP SUM leaves [MIN, MAX]; the line ends with the sum.
template <typename... Terms>
bool sum_refused(CheckReport &out, int iSum, int iMin, int iMax, const char *pFormat,
                 Terms... terms)
{
	if (!outside(iSum, iMin, iMax))
		return false;
	// Each term is passed as int to match the %d of the formats, whatever the width of its field.
	// A format therefore needs one %d per term and a last one for the sum.
	out.tell(pFormat, int(terms)..., iSum);
	return true;
}

// AVC slice QPs with a fixed QP: the offset must leave the QP in the codec's range.
bool avc_slice_qps_refused(const TEncSettings &settings, const TRCParam &rc, CheckReport &out)
{
	const TEncChanParam &ch = settings.tChParam[0];
	// The sum can be judged ahead only when the QP is known and neither a control mode nor a table
	// changes it.
	if (!is_avc(ch.eProfile) || rc.iInitialQP == -1 || settings.eQpCtrlMode != 0 ||
	    settings.eQpTableMode != 0)
		return false;
	const int iQP = rc.iInitialQP;
	// Cr is tested first, and a refusal there skips Cb, so one line is printed at most. A QP of 45
	// with an offset of 7 gives 52 and is refused.
	return sum_refused(out, iQP + ch.iCrSliceQpOffset, 0, 51,
	                   "pRCParam->iInitialQP(%d) + pChParam->iCrSliceQpOffset(%d) = %d not int "
	                   "range [0,51]\n",
	                   iQP, ch.iCrSliceQpOffset) ||
	       sum_refused(out, iQP + ch.iCbSliceQpOffset, 0, 51,
	                   "pRCParam->iInitialQP(%d) + pChParam->iCbSliceQpOffset(%d) = %d not int "
	                   "range [0,51]\n",
	                   iQP, ch.iCbSliceQpOffset);
}

// Controlled QPs: the chroma QP the offsets give must stay within the hardware's range.
bool controlled_chroma_qps_refused(const TEncSettings &settings, const TRCParam &rc,
                                   CheckReport &out)
{
	const TEncChanParam &ch = settings.tChParam[0];
	const bool bQpControl = settings.eQpCtrlMode == 1 || settings.eQpCtrlMode == 2;
	if (!bQpControl || rc.iInitialQP < 0)
		return false;
	const int iQP = rc.iInitialQP;
	// HEVC adds the picture and the slice offset: 45 + 2 + 2 = 49 is refused, while a QP of 0 with
	// offsets totalling -3 just passes.
	if (is_hevc(ch.eProfile))
		return sum_refused(
		               out, iQP + ch.iCrPicQpOffset + ch.iCrSliceQpOffset, -3, 48,
		               "pRCParam->iInitialQP(%d)+pChParam->iCrPicQpOffset(%d)+pChParam->"
		               "iCrSliceQpOffset(%d)=%d not in range [-3, 48]\n",
		               iQP, ch.iCrPicQpOffset, ch.iCrSliceQpOffset) ||
		       sum_refused(
		               out, iQP + ch.iCbPicQpOffset + ch.iCbSliceQpOffset, -3, 48,
		               "pRCParam->iInitialQP(%d)+pChParam->iCbPicQpOffset(%d)+pChParam->"
		               "iCbSliceQpOffset(%d)=%d not in range [-3, 48]\n",
		               iQP, ch.iCbPicQpOffset, ch.iCbSliceQpOffset);
	// For AVC only the picture offset counts here; the slice offsets have their own check in
	// avc_slice_qps_refused.
	if (is_avc(ch.eProfile))
		return sum_refused(
		               out, iQP + ch.iCrPicQpOffset, -3, 48,
		               "pRCParam->iInitialQP(%d)+pChParam->iCrPicQpOffset(%d)=%d not in "
		               "range [-3,48]\n",
		               iQP, ch.iCrPicQpOffset) ||
		       sum_refused(
		               out, iQP + ch.iCbPicQpOffset, -3, 48,
		               "pRCParam->iInitialQP(%d)+pChParam->iCbPicQpOffset(%d)=%d not in "
		               "range [-3,48]\n",
		               iQP, ch.iCbPicQpOffset);
	// Other codecs, JPEG among them, have no limit on this sum.
	return false;
}

void fit_bit_rates(const TEncSettings &settings, TRCParam &rc, TFourCC tSrcFourCC, CheckReport &out)
{
	// At a constant rate the peak is the target, whatever the caller gave as maximum. In the other
	// modes the maximum is only ever raised; validate_rc_param has already done that except for
	// constant QP, so only that mode gets the warning.
	if (rc.eRCMode == kRcCbr) {
		rc.uMaxBitRate = rc.uTargetBitRate;
	} else if (rc.uMaxBitRate < rc.uTargetBitRate) {
		out.tell("!! Warning specified MaxBitRate has to be greater than or equal to "
		         "[Target]BitRate and will be adjusted!!\n");
		rc.uMaxBitRate = rc.uTargetBitRate;
	}
	const TEncChanParam &ch = settings.tChParam[0];
	if (rc.eRCMode != kRcCbr || !(is_avc(ch.eProfile) || is_hevc(ch.eProfile)))
		return;
	// A constant rate above what the largest pictures can carry would only be filler.
	const unsigned long long uBound =
	        uint64_t(AL_GetMaxPictureBytes(ch.uEncWidth, ch.uEncHeight,
	                                       AL_GetChromaMode(tSrcFourCC),
	                                       bit_depth(ch.ePicFormat))) *
	        8 * rc.uFrameRate;
	// A bound beyond 32 bits can never be below a 32-bit target, and the test also keeps the cast
	// below exact. With pictures of at most 1000000 bytes at 25 frames per second the bound is
	// 200000000, so a target of 300000000 is lowered to it.
	if (uBound <= UINT32_MAX && uBound < rc.uTargetBitRate) {
		out.tell("Warning:specified TargetBitRate(%u) is too high for this use case and "
		         "will be "
		         "adjusted to %llu!!\n",
		         rc.uTargetBitRate, uBound);
		rc.uTargetBitRate = rc.uMaxBitRate = uint32_t(uBound);
	}
}

void fit_cpb(const TEncSettings &settings, TRCParam &rc, CheckReport &out)
{
	const TEncChanParam &ch = settings.tChParam[0];
	if ((is_avc(ch.eProfile) || is_hevc(ch.eProfile)) && rc.eRCMode != kRcConstQP) {
		// uCPBSize is a duration in 90 kHz ticks.
		const uint64_t uMaxCpb = AL_Settings_GetMaxCPBSize(&ch);
		// Ticks times bit rate over 90000 gives bits: 270000 ticks at 700000 bits per second are
		// 2100000 bits. Against a limit of 1000000 the size becomes 1000000 * 90000 / 700000 =
		// 128571 ticks. A maximum rate of 0 makes the product 0, so the division below is never
		// reached with it.
		if (uint64_t(rc.uCPBSize) * rc.uMaxBitRate / 90000 > uMaxCpb) {
			out.tell("!! Warning specified CPBSize is higher than the Max CPBSize "
			         "allowed for "
			         "this level and will be adjusted !!\n");
			rc.uCPBSize = uint32_t(uMaxCpb * 90000 / rc.uMaxBitRate);
		}
	}
	// Must follow the step above, which may have shortened the buffer: a delay of 216000 that
	// fitted 270000 ticks no longer fits 128571.
	if (rc.uCPBSize < rc.uInitialRemDelay) {
		out.tell("!! Warning specified InitialDelay is bigger than CPBSize and will be "
		         "adjusted "
		         "!!\n");
		rc.uInitialRemDelay = rc.uCPBSize;
	}
}

// Rounds VALUE, capped at LIMIT, up to a whole number of seconds at FR frames per second.
uint32_t whole_seconds(uint32_t uValue, uint32_t uLimit, uint32_t uFrameRate)
{
	// At 25 frames per second a value of 40 becomes 50, and 0 stays 0. The cap comes before the
	// rounding, so the result can pass the limit by less than one second of frames.
	return uint32_t(uFrameRate * alcodec::ceil_div(std::min(uValue, uLimit), uFrameRate));
}

void fit_b_count(const TEncSettings &settings, TGopParam &gop, CheckReport &out)
{
	const TEncChanParam &ch = settings.tChParam[0];
	if (ch.tRCParam.eRCMode == 3 || ch.bSubframeLatency)
		gop.uNumB = 0;
	// The default mode caps the count at 4. The pyramidal mode takes four exact counts and turns
	// any other, 0 included, into 3. The fixed mode is left alone by both branches.
	if (gop.eMode == kGopModeDefault) {
		gop.uNumB = std::min<uint8_t>(gop.uNumB, 4);
	} else if (gop.eMode == kGopModePyramidal && gop.uNumB != 3 && gop.uNumB != 5 &&
	           gop.uNumB != 7 && gop.uNumB != 15) {
		out.tell(
		        "Warning: force uNumB(%u) to 3 to encode, we only support 3, 5, 7, 15 when "
		        "tGopParam.eMode is PYRAMIDAL\n",
		        gop.uNumB);
		gop.uNumB = 3;
	}
}

void fit_intra_only(const TEncChanParam &ch, TGopParam &gop, CheckReport &out)
{
	// Runs after the periods were rounded to whole seconds, so at 25 frames per second even a
	// requested length of 1 arrives as 25 and is set to 0.
	if (!is_intra_only(ch.eProfile))
		return;
	if (gop.uGopLength > 1) {
		out.tell("!! Gop.Length shall be set to 0 or 1 for Intra only profile; it will be "
		         "adjusted!!\n");
		gop.uGopLength = 0;
	}
	if (gop.uFreqIDR > 1) {
		out.tell(
		        "!! Gop.uFreqIDR shall be set to 0 or 1 for Intra only profile; it will be "
		        "adjusted!!\n");
		gop.uFreqIDR = 0;
	}
}

void fit_gop_length(TGopParam &gop, CheckReport &out)
{
	if (gop.eMode == kGopModeDefault) {
		// A GOP of 5 pictures allows 3 B frames. The floor of 0 covers lengths 0 and 1, which
		// would otherwise give a negative limit.
		const int iLimit = std::max(gop.uGopLength - 2, 0);
		if (gop.uNumB > iLimit) {
			out.tell("!! Warning : number of B frames per GOP is too high\n");
			gop.uNumB = uint8_t(iLimit);
		}
	}
	const int iPyramid = gop.uNumB + 1;
	// A pyramidal GOP is one picture plus whole groups of uNumB + 1. With uNumB 3 a length of 25
	// fits, since 24 is a multiple of 4, while 50 is rounded up to 53 / 4 * 4 + 1 = 53. A length
	// of 0 becomes 1.
	if (gop.eMode == kGopModePyramidal && (gop.uGopLength - 1) % iPyramid != 0) {
		out.tell(
		        "!! The specified Gop.Length value in pyramidal gop mode is not reachable, "
		        "value will be adjusted !!\n");
		gop.uGopLength = uint16_t((gop.uGopLength + gop.uNumB) / iPyramid * iPyramid + 1);
	}
}

void fit_long_term(TGopParam &gop, CheckReport &out)
{
	if (gop.uFreqLT != 0 && !gop.bEnableLT) {
		out.tell("!! Enabling long term references as a long term frequency is provided "
		         "!!\n");
		gop.bEnableLT = 1;
	}
	// Comes after the enabling step so that it has the last word: a frequency given with a
	// pyramidal GOP prints both messages and ends with long term references off.
	if (gop.eMode == kGopModePyramidal && gop.bEnableLT) {
		out.tell("!! Long Term reference are not allowed with PYRAMIDAL GOP, it will be "
		         "adjusted !!\n");
		gop.bEnableLT = 0;
		gop.uFreqLT = 0;
	}
}

// The caller's GOP length survives as the golden reference frequency.
void set_golden_reference(TRCParam &rc, TGopParam &gop)
{
	if (gop.eMode != kGopModeDefault)
		gop.bLTRC = 0;
	// The caller's own choice is dropped; the flag depends on the GOP alone.
	rc.bUseGoldenRef = 0;
	if (gop.eMode == kGopModeDefault && gop.uNumB == 0 && gop.uGopLength != 0) {
		// True when the IDR period spans at least one GOP: 975 / 25 = 39 turns it on. The caller's
		// delta and frequency are replaced only in that case.
		rc.bUseGoldenRef = gop.uFreqIDR / gop.uGopLength != 0;
		if (rc.bUseGoldenRef) {
			rc.uPGoldenDelta = 3;
			rc.uGoldenRefFrequency = int16_t(gop.uGopLength);
		}
	}
}

} // namespace

namespace alcodec {

// Adjusts RC in place and returns 0, or returns -1 with the reason printed. RC may be partly
// adjusted after a refusal. The settings are only read, for the profile, the picture size and
// format, and the QP offsets and modes.
int validate_rc_param(TEncSettings const &settings, TRCParam &rc, TFourCC tSrcFourCC, FILE *pOut)
{
	CheckReport out(pOut);
	const TEncChanParam &ch = settings.tChParam[0];
	if (!known_rc_mode(rc.eRCMode)) {
		out.tell("invalid eRCMode(%d) to encode\n", int(rc.eRCMode));
		return -1;
	}
	if (frame_rate_refused(rc, UINT16_MAX, out))
		return -1;
	if (!AL_IsKnownFourCC(tSrcFourCC)) {
		out.tell("invalid uSrcFourCC(0x%x) to encode\n", tSrcFourCC);
		return -1;
	}
	// JPEG accepts values up to 100, the video codecs up to 51. This precedes the QP sum checks,
	// which must see the clamped initial QP.
	clamp_qps(rc, is_jpeg(ch.eProfile) ? 100 : 51);
	if (rc.eRCMode != kRcConstQP) {
		rc.uTargetBitRate = std::max<uint32_t>(rc.uTargetBitRate, 10);
		rc.uMaxBitRate = std::max(rc.uMaxBitRate, rc.uTargetBitRate);
	}
	// The caller's second and third sizes are overwritten. Fractions are cut at each step: 100000
	// gives 71428, and that gives 54944.
	rc.pMaxPictureSize[1] = uint32_t(double(rc.pMaxPictureSize[0]) / 1.4);
	rc.pMaxPictureSize[2] = uint32_t(double(rc.pMaxPictureSize[1]) / 1.3);
	if (avc_slice_qps_refused(settings, rc, out))
		return -1;
	// Must precede fit_cpb, which converts the buffer duration to bits with the maximum rate
	// settled here.
	fit_bit_rates(settings, rc, tSrcFourCC, out);
	if (controlled_chroma_qps_refused(settings, rc, out))
		return -1;
	fit_cpb(settings, rc, out);
	complete_max_picture_sizes(rc.pMaxPictureSize);
	return 0;
}

// Changes more than GOP: it also sets the golden reference fields of the channel's rate control
// and may add a tool bit to the channel. It returns 0, or -1 with the reason printed.
int validate_gop_param(TEncSettings &settings, TGopParam &gop, FILE *pOut)
{
	CheckReport out(pOut);
	TEncChanParam &ch = settings.tChParam[0];
	TRCParam &rc = ch.tRCParam;
	// Past 1000 frames per second the period limit below would wrap.
	if (frame_rate_refused(rc, kMaxPeriod, out))
		return -1;
	const uint32_t uFrameRate = rc.uFrameRate;
	// Taking one second off the limit leaves room for the rounding: at 30 frames per second the
	// cap is 970, which rounds up to 990 and stays within 1000.
	gop.uFreqIDR = whole_seconds(gop.uFreqIDR, kMaxPeriod - uFrameRate, uFrameRate);
	// The IDR period is already a whole number of seconds, so a length capped by it cannot be
	// rounded past it.
	gop.uGopLength = uint16_t(whole_seconds(gop.uGopLength, gop.uFreqIDR, uFrameRate));
	if (gop.eMode != kGopModeDefault && gop.eMode != kGopModePyramidal &&
	    gop.eMode != kGopModeFixed) {
		out.tell("invalid tGopParam.eMode(0x%x) to encode\n", gop.eMode);
		return -1;
	}
	fit_b_count(settings, gop, out);
	fit_intra_only(ch, gop, out);
	if (is_avc(ch.eProfile)) {
		// Only modes 2, 4 and 16 get this far, so the bit test matches the pyramidal mode alone.
		if ((gop.eMode & kGopModePyramidal) && idc(ch.eProfile) == 66) {
			out.tell("!! PYRAMIDAL GOP pattern doesn't allows baseline profile !!\n");
			return -1;
		}
		// These profiles carry no B slices. The count is cleared before fit_gop_length and
		// set_golden_reference use it.
		if (ch.eProfile == AL_PROFILE_AVC_BASELINE ||
		    ch.eProfile == AL_PROFILE_AVC_C_BASELINE ||
		    ch.eProfile == AL_PROFILE_AVC_C_HIGH)
			gop.uNumB = 0;
	}
	fit_gop_length(gop, out);
	fit_long_term(gop, out);
	// Other values of eGdrMode leave the bit as the caller set it.
	if (gop.eGdrMode == 2)
		ch.eEncTools |= kGdrTool;
	// Must run before the next line, which overwrites the GOP length it reads with the IDR period.
	set_golden_reference(rc, gop);
	gop.uGopLength = uint16_t(gop.uFreqIDR);
	return 0;
}

} // namespace alcodec

extern "C" {

int ValidateRcParam(TEncSettings const *pSettings, TRCParam *pRCParam, TFourCC tSrcFourCC)
{
	return alcodec::validate_rc_param(*pSettings, *pRCParam, tSrcFourCC, stderr);
}

int ValidateGopParam(TEncSettings *pSettings, TGopParam *pGopParam)
{
	return alcodec::validate_gop_param(*pSettings, *pGopParam, stderr);
}
}
