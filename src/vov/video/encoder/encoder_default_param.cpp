// The channel attribute's defaults for a codec and a rate-control mode.
#include <cstring>

#include "src/vov/video/encoder/encoder_channel.h"

namespace vov::encoder {

namespace {

constexpr uint32_t kPicFormat = AL_PIC_FORMAT_420_8BITS;
constexpr uint32_t kEncOptions = 0x48028;
constexpr uint32_t kEncTools = 0x9c;

// The fields every mode with a bit rate shares.
template <typename Mode>
void set_rate_defaults(Mode &mode, int32_t initialQP, uint32_t targetBitRate)
{
	mode.uTargetBitRate = targetBitRate;
	mode.iInitialQP = static_cast<int16_t>(initialQP);
	// These bounds are only stored: the initial QP above is not clamped to them, so a caller's 10
	// stays 10.
	mode.iMinQP = 15;
	mode.iMaxQP = 48;
	mode.iIPDelta = -1;
	mode.iPBDelta = -1;
	mode.eRcOptions = 1;
	mode.uMaxPictureSize = 2 * targetBitRate;
}

// Chooses by rc.rcMode, so the mode must be stored before the call. Fields it does not set keep
// the caller's zeros.
void set_rc_defaults(EncAttrRcMode &rc, int32_t initialQP, uint32_t targetBitRate)
{
	switch (rc.rcMode) {
	case ENC_RC_MODE_FIXQP:
		rc.attrFixQp.iInitialQP = static_cast<int16_t>(initialQP);
		break;
	case ENC_RC_MODE_CBR:
		set_rate_defaults(rc.attrCbr, initialQP, targetBitRate);
		break;
	case ENC_RC_MODE_VBR:
	case ENC_RC_MODE_CAPPED_VBR:
	case ENC_RC_MODE_CAPPED_QUALITY:
		set_rate_defaults(rc.attrCappedVbr, initialQP, targetBitRate);
		// Multiplying before dividing keeps the fraction: a target of 1000 gives 4000 / 3 = 1333.
		rc.attrCappedVbr.uMaxBitRate = 4 * targetBitRate / 3;
		// Plain VBR shares the other fields but leaves uMaxPSNR as it was, zero after the caller's
		// memset.
		if (rc.rcMode != ENC_RC_MODE_VBR)
			rc.attrCappedVbr.uMaxPSNR = 42;
		break;
	default:
		break;
	}
}

} // namespace

} // namespace vov::encoder

using namespace vov::encoder;

// Both refusals and the null check come before the first write, so a call that returns -1 leaves
// the attribute untouched.
extern "C" int VOV_Encoder_SetDefaultParam(EncChnAttr *chnAttr, uint32_t eProfile, uint32_t rcMode,
                                           uint16_t uWidth, uint16_t uHeight, uint32_t frmRateNum,
                                           uint32_t frmRateDen, uint32_t uGopLength,
                                           int32_t uMaxSameSenceCnt, int32_t iInitialQP,
                                           uint32_t uTargetBitRate)
{
	uint32_t type = AL_GET_CODEC(eProfile);
	// The whole profile value is tested, not the codec taken from it: 0x5000000 is the first one
	// refused.
	if (eProfile > 0x4ffffff) {
		ENC_LOG(VOV_LOG_ERROR,
		        "unsupported encode type:%d, we only support avc, hevc and jpeg type\n",
		        static_cast<int>(type));
		return -1;
	}
	if (!chnAttr) {
		ENC_LOG(VOV_LOG_ERROR, "attr is NULL\n");
		return -1;
	}
	bool jpeg = type == AL_CODEC_JPEG;
	// JPEG accepts any rcMode here because the mode is replaced by fixed QP below.
	if (!jpeg && rcMode > ENC_RC_MODE_CAPPED_QUALITY) {
		ENC_LOG(VOV_LOG_ERROR,
		        "unsupported rcmode:%d, we only support fixqp, cbr, vbr, capped vbr, "
		        "capped "
		        "quality\n",
		        static_cast<int>(rcMode));
		return -1;
	}
	// What is not set below stays zero, such as uNumB, or the level and tier for JPEG.
	std::memset(chnAttr, 0, sizeof(*chnAttr));
	EncAttr &enc = chnAttr->encAttr;
	enc.eProfile = eProfile;
	if (type == AL_CODEC_AVC)
		enc.uLevel = 51;
	else if (type == AL_CODEC_HEVC) {
		enc.uLevel = 50;
		enc.uTier = 1;
	}
	enc.uWidth = uWidth;
	enc.uHeight = uHeight;
	enc.ePicFormat = kPicFormat;
	enc.eEncOptions = kEncOptions;
	enc.eEncTools = kEncTools;
	EncAttrRcMode &rc = chnAttr->rcAttr.attrRcMode;
	rc.rcMode = jpeg ? uint32_t{ENC_RC_MODE_FIXQP} : rcMode;
	set_rc_defaults(rc, iInitialQP, uTargetBitRate);
	// Stored as given, so 50/2 stays 50/2; RateGop reduces a rate when it applies one.
	chnAttr->rcAttr.outFrmRate = {frmRateNum, frmRateDen};
	EncGopAttr &gop = chnAttr->gopAttr;
	gop.uGopCtrlMode = 2;
	gop.uGopLength = static_cast<uint16_t>(uGopLength);
	// Compared while still signed: -1 becomes 1, where casting first would turn it into
	// 4294967295.
	gop.uMaxSameSenceCnt = static_cast<uint32_t>(uMaxSameSenceCnt < 1 ? 1 : uMaxSameSenceCnt);
	return 0;
}
