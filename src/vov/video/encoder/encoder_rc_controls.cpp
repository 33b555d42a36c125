// Run-time rate control of a channel: the mode record and the bit rate, both handed to the
// encoder library at once.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "src/vov/video/encoder/encoder_controls.h"

namespace vov::encoder {

namespace {

constexpr int64_t kBitsPerKbit = 1000;
// The library counts bit/s in an int.
constexpr int64_t kMaxKbit = std::numeric_limits<int32_t>::max() / kBitsPerKbit;

bool kbit_in_range(int rate)
{
	return rate >= 0 && rate <= kMaxKbit;
}

int32_t to_bits(int kbit)
{
	return static_cast<int32_t>(kbit * kBitsPerKbit);
}

} // namespace

} // namespace vov::encoder

using namespace vov::encoder;

extern "C" int VOV_Encoder_GetChnAttrRcMode(int encChn, EncAttrRcMode *pstRcModeCfg)
{
	return enc_control_get(encChn, __func__, pstRcModeCfg,
	                       [](const EncChannel &chn) { return chn.attr.rcAttr.attrRcMode; });
}

extern "C" int VOV_Encoder_SetChnAttrRcMode(int encChn, const EncAttrRcMode *pstRcModeCfg)
{
	EncChannel *chn =
	        enc_control_channel(encChn, __func__, EncNumberText::Spaced, pstRcModeCfg);
	if (!chn)
		return -1;
	// Held from the read of the library's record to the store, so two changes cannot mix.
	std::lock_guard lock(chn->chnMutex);
	TRCParam rc{};
	AL_Codec_Encode_GetRcParam(chn->codec, &rc);
	if (channel_encoder_set_rc_param(&rc, pstRcModeCfg) != 0) {
		ENC_LOG(VOV_LOG_ERROR, "encoder_set_rc_param faied\n");
		return -1;
	}
	rc.uTargetBitRate = std::min(rc.uTargetBitRate, chn->maxStreamBits);
	rc.uMaxBitRate = std::min(rc.uMaxBitRate, chn->maxStreamBits);
	// The picture ceiling sized the channel's buffers at creation.
	rc.pMaxPictureSize[0] = chn->maxPictureBits;
	if (AL_Codec_Encode_SetRcParam(chn->codec, &rc) != 0) {
		ENC_LOG(VOV_LOG_ERROR, "Codec_Encode_SetRcParam faied\n");
		return -1;
	}
	EncAttrRcMode &mode = chn->attr.rcAttr.attrRcMode;
	mode = *pstRcModeCfg;
	if (uint32_t *size = enc_picture_size_field(&mode))
		*size = chn->maxPictureBits / kBitsPerKbit;
	return 0;
}

extern "C" int VOV_Encoder_SetChnBitRate(int encChn, int iTargetBitRate, int iMaxBitRate)
{
	if (!enc_channel_valid(encChn)) {
		ENC_LOG(VOV_LOG_ERROR, "%s(%d):Invalid Channel Num:%d\n", __func__, __LINE__,
		        encChn);
		return -1;
	}
	EncChannel *chn = enc_created_channel(encChn, __func__);
	if (!chn)
		return -1;
	if (!kbit_in_range(iTargetBitRate) || !kbit_in_range(iMaxBitRate)) {
		ENC_LOG(VOV_LOG_ERROR, "%s(%d):Encoder Channel%d Codec_Encode_SetBitRate failed\n",
		        __func__, __LINE__, encChn);
		return -1;
	}
	std::lock_guard lock(chn->chnMutex);
	EncAttrRcMode &mode = chn->attr.rcAttr.attrRcMode;
	if (mode.rcMode == ENC_RC_MODE_FIXQP)
		return 0;
	if (AL_Codec_Encode_SetBitRate(chn->codec, to_bits(iTargetBitRate), to_bits(iMaxBitRate)) !=
	    0) {
		ENC_LOG(VOV_LOG_ERROR, "%s(%d):Encoder Channel%d Codec_Encode_SetBitRate failed\n",
		        __func__, __LINE__, encChn);
		return -1;
	}
	// The attribute keeps kbit/s, as creation and the mode setter read it.
	if (mode.rcMode == ENC_RC_MODE_CBR) {
		mode.attrCbr.uTargetBitRate = static_cast<uint32_t>(iTargetBitRate);
	} else {
		mode.attrVbr.uTargetBitRate = static_cast<uint32_t>(iTargetBitRate);
		mode.attrVbr.uMaxBitRate = static_cast<uint32_t>(iMaxBitRate);
	}
	return 0;
}
