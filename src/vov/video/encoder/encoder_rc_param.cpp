// The channel attribute's rate control and frame rate in the encoder library's terms.
#include <limits>
#include <numeric>

#include "src/vov/video/encoder/encoder_channel.h"

namespace vov::encoder {

namespace {

constexpr uint64_t kRcParamBitsPerKbit = 1000;
constexpr uint64_t kPsnrScale = 100;

// VALUE x SCALE into OUT when it fits its type; the attribute's fields are user input.
template <typename T>
bool scaled(uint64_t value, uint64_t scale, T *out)
{
	// Multiplied in 64 bits so that the limit is tested on the true product: 5000000 kbit/s gives
	// 5000000000, past a uint32_t, and is refused instead of wrapping.
	uint64_t product = value * scale;
	if (product > std::numeric_limits<T>::max())
		return false;
	*out = static_cast<T>(product);
	return true;
}

// The fields CBR, VBR and the capped modes share, from the record each keeps them in.
template <typename Mode>
void set_qp_fields(TRCParam *rc, const Mode &mode)
{
	rc->iInitialQP = mode.iInitialQP;
	rc->iMinQP = mode.iMinQP;
	rc->iMaxQP = mode.iMaxQP;
	rc->uIPDelta = mode.iIPDelta;
	rc->uPBDelta = mode.iPBDelta;
	rc->eOptions = mode.eRcOptions;
}

template <typename Mode>
bool set_vbr_fields(TRCParam *rc, const Mode &mode)
{
	set_qp_fields(rc, mode);
	// The first value that does not fit stops the chain and leaves the later fields unset, which
	// is harmless because the caller works on a copy and drops it.
	return scaled(mode.uTargetBitRate, kRcParamBitsPerKbit, &rc->uTargetBitRate) &&
	       scaled(mode.uMaxBitRate, kRcParamBitsPerKbit, &rc->uMaxBitRate) &&
	       scaled(mode.uMaxPictureSize, kRcParamBitsPerKbit, &rc->pMaxPictureSize[0]);
}

} // namespace

int channel_encoder_set_rc_param(TRCParam *rc, const EncAttrRcMode *attr)
{
	// Nothing is written unless every value fits.
	TRCParam next = *rc;
	bool fits = true;
	switch (attr->rcMode) {
	case ENC_RC_MODE_FIXQP:
		// Only the QP changes; bit rates and limits already in the record stay as they were.
		next.iInitialQP = attr->attrFixQp.iInitialQP;
		break;
	case ENC_RC_MODE_CBR: {
		const EncAttrCbr &cbr = attr->attrCbr;
		set_qp_fields(&next, cbr);
		fits = scaled(cbr.uTargetBitRate, kRcParamBitsPerKbit, &next.uTargetBitRate) &&
		       scaled(cbr.uMaxPictureSize, kRcParamBitsPerKbit, &next.pMaxPictureSize[0]);
		// CBR has no maximum of its own, so the ceiling is pinned to the target.
		next.uMaxBitRate = next.uTargetBitRate;
		break;
	}
	case ENC_RC_MODE_VBR:
		fits = set_vbr_fields(&next, attr->attrVbr);
		break;
	case ENC_RC_MODE_CAPPED_VBR:
	case ENC_RC_MODE_CAPPED_QUALITY:
		fits = set_vbr_fields(&next, attr->attrCappedVbr) &&
		       scaled(attr->attrCappedVbr.uMaxPSNR, kPsnrScale, &next.uMaxPSNR);
		break;
	default:
		ENC_LOG(VOV_LOG_ERROR, "RC Mode %d not support yet\n", attr->rcMode);
		return -1;
	}
	if (!fits)
		return -1;
	next.eRCMode = attr->rcMode;
	*rc = next;
	return 0;
}

// Null for FixQP, which carries no picture size; set_rc_mode then has nothing to overwrite.
uint32_t *enc_picture_size_field(EncAttrRcMode *mode)
{
	switch (mode->rcMode) {
	case ENC_RC_MODE_CBR:
		return &mode->attrCbr.uMaxPictureSize;
	case ENC_RC_MODE_VBR:
	case ENC_RC_MODE_CAPPED_VBR:
	case ENC_RC_MODE_CAPPED_QUALITY:
		return &mode->attrVbr.uMaxPictureSize;
	default:
		return nullptr;
	}
}

// Gives the rate as frames over a ratio in thousandths: 30/1 becomes 30 and 1000. The outputs are
// written only on success.
int enc_clock_pair(uint32_t num, uint32_t den, uint16_t *frameRate, uint16_t *clkRatio)
{
	if (num == 0 || den == 0)
		return -1;
	uint64_t rate = num;
	uint64_t ratio = uint64_t{den} * 1000;
	constexpr uint64_t kMax = std::numeric_limits<uint16_t>::max();
	// Reduced only when a part is too large: 30000/1001 starts as 30000 and 1001000 and becomes 30
	// and 1001, while 60/2 fits and stays 60 and 2000.
	if (rate > kMax || ratio > kMax) {
		uint64_t divisor = std::gcd(rate, ratio);
		rate /= divisor;
		ratio /= divisor;
	}
	// Some rates have no 16-bit form even when reduced, such as 1/66 with its ratio of 66000.
	if (rate > kMax || ratio > kMax)
		return -1;
	*frameRate = static_cast<uint16_t>(rate);
	*clkRatio = static_cast<uint16_t>(ratio);
	return 0;
}

} // namespace vov::encoder
