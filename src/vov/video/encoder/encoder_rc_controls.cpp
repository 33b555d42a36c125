// Run-time rate control of a channel: the mode record and the bit rate, both handed to the
// encoder library at once.
#include <cstdint>
#include <limits>

#include "src/vov/video/encoder/encoder_controls.h"
#include "src/vov/video/encoder/encoder_rate_gop.h"

namespace vov::encoder {

namespace {

// The library counts bit/s in an int.
constexpr int64_t kMaxKbit = std::numeric_limits<int32_t>::max() / kBitsPerKbit;

// Zero passes. The top is 2147483, whose 2147483000 bit/s still fits the int32_t that to_bits
// casts to; 2147484 would not.
bool kbit_in_range(int rate)
{
	return rate >= 0 && rate <= kMaxKbit;
}

} // namespace

} // namespace vov::encoder

using namespace vov::encoder;

extern "C" int VOV_Encoder_GetChnAttrRcMode(int encChn, EncAttrRcMode *pstRcModeCfg)
{
	return enc_control_get(encChn, __func__, pstRcModeCfg,
	                       [](const EncChannel &chn) { return chn.rate.rc_mode(); });
}

extern "C" int VOV_Encoder_SetChnAttrRcMode(int encChn, const EncAttrRcMode *pstRcModeCfg)
{
	EncChannel *chn =
	        enc_control_channel(encChn, __func__, EncNumberText::Spaced, pstRcModeCfg);
	if (!chn)
		return -1;
	// The library gets the rates held to the creation's ceilings, while a later get returns the
	// mode as passed here, except that any picture size in it is the creation's.
	return chn->rate.set_rc_mode(chn->codec, *pstRcModeCfg) ? 0 : -1;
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
	// Checked first because set_bit_rate narrows the product to 32 bits. Both rates must pass
	// whatever the mode, so a negative maximum fails even on a CBR channel, which does not store
	// it.
	if (!kbit_in_range(iTargetBitRate) || !kbit_in_range(iMaxBitRate)) {
		ENC_LOG(VOV_LOG_ERROR, "%s(%d):Encoder Channel%d Codec_Encode_SetBitRate failed\n",
		        __func__, __LINE__, encChn);
		return -1;
	}
	// A FixQP channel succeeds here without the library being called.
	if (!chn->rate.set_bit_rate(chn->codec, iTargetBitRate, iMaxBitRate)) {
		ENC_LOG(VOV_LOG_ERROR, "%s(%d):Encoder Channel%d Codec_Encode_SetBitRate failed\n",
		        __func__, __LINE__, encChn);
		return -1;
	}
	return 0;
}
