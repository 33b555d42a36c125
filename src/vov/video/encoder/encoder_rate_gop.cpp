// A channel's rate and GOP as creation sets them and the run-time setters change them.
#include "src/vov/video/encoder/encoder_rate_gop.h"

#include <algorithm>
#include <limits>

#include "src/vov/video/encoder/encoder_channel.h"

namespace vov::encoder {

namespace {

int32_t to_bits(int kbit)
{
	return static_cast<int32_t>(kbit * kBitsPerKbit);
}

// Whether the library takes RATE on a channel created at CREATED: no faster, and with a 16-bit
// frame rate no larger than the creation's.
bool within_creation(const EncFrmRate &rate, const EncFrmRate &created)
{
	uint16_t frames = 0;
	uint16_t ratio = 0;
	uint16_t created_frames = 0;
	uint16_t created_ratio = 0;
	return enc_rate_compare(rate, created) <= 0 &&
	       enc_clock_pair(rate.frmRateNum, rate.frmRateDen, &frames, &ratio) == 0 &&
	       enc_clock_pair(created.frmRateNum, created.frmRateDen, &created_frames,
	                      &created_ratio) == 0 &&
	       frames <= created_frames;
}

} // namespace

TGopParam enc_gop_param(const EncGopAttr &attr)
{
	TGopParam gop{};
	gop.eMode = attr.uGopCtrlMode;
	gop.uGopLength = attr.uGopLength;
	gop.uNumB = attr.uNumB;
	uint64_t same_scene = std::max<uint32_t>(attr.uMaxSameSenceCnt, 1);
	// A period past 32 bits means no periodic IDR, which is what it would be in practice.
	gop.uFreqIDR = static_cast<uint32_t>(std::min<uint64_t>(
	        attr.uGopLength * same_scene, std::numeric_limits<uint32_t>::max()));
	gop.bEnableLT = attr.bEnableLT;
	gop.bLTRC = attr.bLTRC;
	gop.uFreqLT = attr.uFreqLT;
	return gop;
}

void RateGop::reset(const EncChnAttr &attr)
{
	std::lock_guard lock(mutex_);
	attr_ = attr;
	in_ = {};
	set_ = {};
	created_ = {};
	setGop_ = {};
	mask_ = 0;
	maskLen_ = 0;
	maxStreamBits_ = 0;
	maxPictureBits_ = 0;
	rateRefusalLogged_ = false;
	gopRefusalLogged_ = false;
	maskApproxLogged_ = false;
	keyFrame_.store(true);
}

int RateGop::fill_codec_param(TEncChanParam *ch, int chn)
{
	std::lock_guard lock(mutex_);
	TRCParam &rc = ch->tRCParam;
	if (channel_encoder_set_rc_param(&rc, &attr_.rcAttr.attrRcMode) != 0) {
		ENC_LOG(VOV_LOG_ERROR, "channel_encoder_set_rc_param failed\n");
		return -1;
	}
	// The output rate is kept reduced; the caller's pair is printed when it has a zero part or
	// no 16-bit form.
	EncFrmRate &out = attr_.rcAttr.outFrmRate;
	const EncFrmRate asked = out;
	EncFrmRate reduced = out.frmRateNum && out.frmRateDen ? enc_rate_reduced(out) : out;
	if (!out.frmRateNum || !out.frmRateDen ||
	    enc_clock_pair(reduced.frmRateNum, reduced.frmRateDen, &rc.uFrameRate, &rc.uClkRatio) !=
	            0) {
		ENC_LOG(VOV_LOG_ERROR, "Channel%d invalid outFrmRate %u/%u\n", chn,
		        asked.frmRateNum, asked.frmRateDen);
		return -1;
	}
	out = reduced;
	set_ = reduced;
	created_ = reduced;
	ch->tGopParam = enc_gop_param(attr_.gopAttr);
	setGop_ = attr_.gopAttr;
	maxPictureBits_ = rc.pMaxPictureSize[0];
	return 0;
}

void RateGop::cap_stream_bits(uint32_t bits)
{
	std::lock_guard lock(mutex_);
	maxStreamBits_ = bits;
}

EncChnAttr RateGop::attributes() const
{
	std::lock_guard lock(mutex_);
	return attr_;
}

EncGopAttr RateGop::gop() const
{
	std::lock_guard lock(mutex_);
	return attr_.gopAttr;
}

EncAttrRcMode RateGop::rc_mode() const
{
	std::lock_guard lock(mutex_);
	return attr_.rcAttr.attrRcMode;
}

void RateGop::wish_gop(const EncGopAttr &gop)
{
	std::lock_guard lock(mutex_);
	setGop_ = gop;
}

void RateGop::wish_gop_length(uint16_t length)
{
	std::lock_guard lock(mutex_);
	setGop_.uGopLength = length;
}

bool RateGop::wish_frame_rate(const EncFrmRate &rate)
{
	std::lock_guard lock(mutex_);
	// A wish the library refuses would be dropped at the next frame; it is refused here.
	if (!within_creation(rate, created_))
		return false;
	set_ = rate;
	return true;
}

bool RateGop::set_rc_mode(AL_CodecEncode *codec, const EncAttrRcMode &mode)
{
	// Held from the read of the library's record to the store, so two changes cannot mix.
	std::lock_guard lock(mutex_);
	TRCParam rc{};
	AL_Codec_Encode_GetRcParam(codec, &rc);
	if (channel_encoder_set_rc_param(&rc, &mode) != 0) {
		ENC_LOG(VOV_LOG_ERROR, "encoder_set_rc_param faied\n");
		return false;
	}
	rc.uTargetBitRate = std::min(rc.uTargetBitRate, maxStreamBits_);
	rc.uMaxBitRate = std::min(rc.uMaxBitRate, maxStreamBits_);
	// The picture ceiling sized the channel's buffers at creation.
	rc.pMaxPictureSize[0] = maxPictureBits_;
	if (AL_Codec_Encode_SetRcParam(codec, &rc) != 0) {
		ENC_LOG(VOV_LOG_ERROR, "Codec_Encode_SetRcParam faied\n");
		return false;
	}
	EncAttrRcMode &kept = attr_.rcAttr.attrRcMode;
	kept = mode;
	if (uint32_t *size = enc_picture_size_field(&kept))
		*size = maxPictureBits_ / kBitsPerKbit;
	return true;
}

bool RateGop::set_bit_rate(AL_CodecEncode *codec, int target_kbit, int max_kbit)
{
	std::lock_guard lock(mutex_);
	EncAttrRcMode &mode = attr_.rcAttr.attrRcMode;
	if (mode.rcMode == ENC_RC_MODE_FIXQP)
		return true;
	if (AL_Codec_Encode_SetBitRate(codec, to_bits(target_kbit), to_bits(max_kbit)) != 0)
		return false;
	// The attribute keeps kbit/s, as creation and the mode setter read it.
	if (mode.rcMode == ENC_RC_MODE_CBR) {
		mode.attrCbr.uTargetBitRate = static_cast<uint32_t>(target_kbit);
	} else {
		mode.attrVbr.uTargetBitRate = static_cast<uint32_t>(target_kbit);
		mode.attrVbr.uMaxBitRate = static_cast<uint32_t>(max_kbit);
	}
	return true;
}

RateGop::Wishes RateGop::wishes() const
{
	std::lock_guard lock(mutex_);
	return {set_, setGop_, maxStreamBits_, maxPictureBits_};
}

} // namespace vov::encoder
