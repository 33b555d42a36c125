// Run-time controls of a channel that the frame path applies at its next frame (the frame rate
// and the GOP), or that it reads as it goes (the resize mode and the early-release share).
#include <atomic>
#include <cstdint>
#include <mutex>

#include "src/vov/video/encoder/encoder_controls.h"

namespace vov::encoder {

namespace {

constexpr int kMaxGopLength = UINT16_MAX;

void log_invalid_rate(const EncFrmRate &rate)
{
	ENC_LOG(VOV_LOG_ERROR, "Invalid Param fps: pstFps->frmRateNum=%u, pstFps->frmRateDen=%u\n",
	        rate.frmRateNum, rate.frmRateDen);
}

// The library's length has 16 bits, and an empty GOP encodes nothing.
bool gop_length_valid(int chn, int length)
{
	// The length arrives as int so that a value outside 16 bits is caught before
	// VOV_Encoder_SetChnGopLength narrows it: 65536 would become 0 and -1 would become 65535.
	if (length >= 1 && length <= kMaxGopLength)
		return true;
	ENC_LOG(VOV_LOG_ERROR, "Invalid Param gopLength: encChn=%d, gopLength=%d\n", chn, length);
	return false;
}

} // namespace

} // namespace vov::encoder

using namespace vov::encoder;

extern "C" int VOV_Encoder_GetChnGopAttr(int encChn, EncGopAttr *pstGopAttr)
{
	return enc_control_get(encChn, __func__, pstGopAttr,
	                       [](const EncChannel &chn) { return chn.rate.gop(); });
}

extern "C" int VOV_Encoder_SetChnGopAttr(int encChn, const EncGopAttr *pstGopAttr)
{
	EncChannel *chn = enc_control_channel(encChn, __func__, EncNumberText::Spaced, pstGopAttr);
	// enc_control_channel() has refused a null pstGopAttr by returning null, and || stops there,
	// so the length is read only from a real record.
	if (!chn || !gop_length_valid(encChn, pstGopAttr->uGopLength))
		return -1;
	chn->rate.wish_gop(*pstGopAttr);
	ENC_LOG(VOV_LOG_DEBUG, "%s:encChn=%d, enc_chn->setGopAttr.uGopLength=%u\n", __func__,
	        encChn, pstGopAttr->uGopLength);
	return 0;
}

extern "C" int VOV_Encoder_SetChnGopLength(int encChn, int iGopLength)
{
	EncChannel *chn = enc_control_channel(encChn, __func__, EncNumberText::Tight);
	if (!chn || !gop_length_valid(encChn, iGopLength))
		return -1;
	chn->rate.wish_gop_length(static_cast<uint16_t>(iGopLength));
	return 0;
}

extern "C" int VOV_Encoder_GetChnEncType(int encChn, int *pEncType)
{
	return enc_control_get(encChn, __func__, pEncType, [](const EncChannel &chn) {
		// The codec is the top byte of the profile, so 0x01000000 gives 1, which the debug report
		// names H265.
		return static_cast<int>(chn.rate.picture().eProfile >> 24);
	});
}

extern "C" int VOV_Encoder_GetChnFrmRate(int encChn, EncFrmRate *pstFps)
{
	return enc_control_get(encChn, __func__, pstFps, [](const EncChannel &chn) {
		return chn.rate.codec_frame_rate(chn.codec);
	});
}

extern "C" int VOV_Encoder_SetChnFrmRate(int encChn, const EncFrmRate *pstFps)
{
	if (!pstFps) {
		ENC_LOG(VOV_LOG_ERROR, "Invalid Param fps: pstFps is NULL\n");
		return -1;
	}
	uint16_t frames = 0;
	uint16_t ratio = 0;
	// The rate is tested before the channel is looked up, so a bad rate is reported whatever the
	// channel number. The pair it yields is dropped; only the verdict counts here.
	if (enc_clock_pair(pstFps->frmRateNum, pstFps->frmRateDen, &frames, &ratio) != 0) {
		log_invalid_rate(*pstFps);
		return -1;
	}
	EncChannel *chn = enc_control_channel(encChn, __func__, EncNumberText::Tight, pstFps);
	if (!chn)
		return -1;
	// The reduced form is what is offered as the wish, while a refusal still logs the numbers the
	// caller passed.
	const EncFrmRate rate = enc_rate_reduced(*pstFps);
	if (!chn->rate.wish_frame_rate(rate)) {
		log_invalid_rate(*pstFps);
		return -1;
	}
	ENC_LOG(VOV_LOG_DEBUG,
	        "%s:encChn=%d, enc_chn->setFrmRate.frmRateNum=%u, "
	        "enc_chn->setFrmRate.frmRateDen=%u\n",
	        __func__, encChn, rate.frmRateNum, rate.frmRateDen);
	return 0;
}

extern "C" int VOV_Encoder_SetChnResizeMode(int encChn, int en)
{
	EncChannel *chn = enc_control_channel(encChn, __func__, EncNumberText::Spaced);
	if (!chn)
		return -1;
	// Stored atomically because no lock is taken here; any nonzero en counts as on.
	std::atomic_ref(chn->resizeMode).store(en != 0);
	ENC_LOG(VOV_LOG_DEBUG, "%s:%d %d\n", __func__, encChn, en);
	return 0;
}

extern "C" int VOV_Encoder_SetFrameRelease(int encChn, int num, int den)
{
	EncChannel *chn = enc_control_channel(encChn, __func__, EncNumberText::Tight);
	if (!chn)
		return -1;
	// Both numbers change under one lock, so a holder of releaseMutex cannot see the new num
	// beside the old den.
	std::lock_guard lock(chn->releaseMutex);
	chn->releaseNum = num;
	chn->releaseDen = den;
	return 0;
}
