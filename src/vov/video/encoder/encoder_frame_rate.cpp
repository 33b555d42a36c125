// Keeping a channel's codec rate and GOP in step with the rate its frames arrive at and with the
// setters' wishes, and the pattern of arriving frames it encodes.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "src/vov/video/encoder/encoder_channel.h"
#include "src/vov/video/encoder/encoder_rate_gop.h"

namespace vov::encoder {

namespace {

constexpr uint32_t kMaxMaskLen = 64;
constexpr uint32_t kMsPerSecond = 1000;

// The GOP length that keeps SECS seconds at OUT, or that rounds the wished length up to whole
// seconds; a GOP has at least one frame and fits the library's 16 bits.
uint16_t gop_length(const EncFrmRate &out, uint64_t frames_or_secs, bool wished)
{
	uint64_t num = out.frmRateNum;
	uint64_t den = out.frmRateDen;
	uint64_t secs = wished ? (frames_or_secs * den + num - 1) / num : frames_or_secs;
	uint64_t length = num * secs / den;
	return static_cast<uint16_t>(std::clamp<uint64_t>(length, 1, UINT16_MAX));
}

// Positions of KEPT in LEN frames, spread as evenly as the rounding of thousandths allows, the
// first position first (the most significant of LEN bits).
uint64_t build_mask(uint64_t len, uint64_t kept)
{
	uint64_t step = len * 1000 / kept;
	uint64_t mask = 0;
	uint64_t next = 0;
	uint64_t count = 0;
	for (uint64_t i = 0; i < len; i++) {
		mask <<= 1;
		if (i == next) {
			mask |= 1;
			count++;
			next = (step * count + 500) / 1000;
		}
	}
	return mask;
}

// The fraction KEPT/LEN nearest to B/A with LEN at most 64 (the shortest among equals).
void nearest_fraction(uint64_t a, uint64_t b, uint64_t *len, uint64_t *kept)
{
	const double wanted = static_cast<double>(b) / static_cast<double>(a);
	double best = 2;
	for (uint64_t q = 1; q <= kMaxMaskLen; q++) {
		uint64_t p = std::clamp<uint64_t>(
		        static_cast<uint64_t>(wanted * static_cast<double>(q) + 0.5), 1, q);
		double error = std::abs(static_cast<double>(p) / static_cast<double>(q) - wanted);
		if (error < best) {
			best = error;
			*len = q;
			*kept = p;
		}
	}
}

void log_gop(int chn, const EncGopAttr &gop)
{
	ENC_LOG(VOV_LOG_DEBUG,
	        "enc_chn->index=%d, gopAttr->uGopCtrlMode=%u, gopAttr->uGopLength=%u, "
	        "gopAttr->uNumB=%u, gopAttr->uMaxSameSenceCnt=%u, gopAttr->bEnableLT=%u, "
	        "gopAttr->uFreqLT=%u, gopAttr->bLTRC=%d\n",
	        chn, gop.uGopCtrlMode, gop.uGopLength, gop.uNumB, gop.uMaxSameSenceCnt,
	        gop.bEnableLT, gop.uFreqLT, gop.bLTRC);
}

} // namespace

int enc_rate_compare(const EncFrmRate &x, const EncFrmRate &y)
{
	// 64 bits always hold the products.
	uint64_t left = uint64_t{x.frmRateNum} * y.frmRateDen;
	uint64_t right = uint64_t{y.frmRateNum} * x.frmRateDen;
	return left < right ? -1 : left > right ? 1 : 0;
}

EncFrmRate enc_rate_reduced(EncFrmRate rate)
{
	uint32_t divisor = std::gcd(rate.frmRateNum, rate.frmRateDen);
	if (divisor > 1) {
		rate.frmRateNum /= divisor;
		rate.frmRateDen /= divisor;
	}
	return rate;
}

// Applies the wished GOP with length LENGTH; a refusal drops the wish, said once.
bool RateGop::apply_gop(AL_CodecEncode *codec, int chn, uint16_t length)
{
	setGop_.uGopLength = length;
	TGopParam param = enc_gop_param(setGop_);
	if (AL_Codec_Encode_SetGopParam(codec, &param) != 0) {
		if (!gopRefusalLogged_)
			ENC_LOG(VOV_LOG_ERROR, "chnNum=%d, Codec_Encode_SetGopParam faied\n", chn);
		gopRefusalLogged_ = true;
		setGop_ = attr_.gopAttr;
		return false;
	}
	attr_.gopAttr = setGop_;
	log_gop(chn, setGop_);
	request_key_frame();
	return true;
}

EncFrmRate RateGop::codec_frame_rate(AL_CodecEncode *codec) const
{
	std::lock_guard lock(mutex_);
	uint16_t frames = 0;
	uint16_t ratio = 0;
	AL_Codec_Encode_GetFrameRate(codec, &frames, &ratio);
	// The library's rate is FRAMES per RATIO milliseconds.
	return enc_rate_reduced({frames * kMsPerSecond, ratio});
}

// Sets the codec rate to TARGET; a refusal drops the wished rate, said once.
bool RateGop::apply_rate(AL_CodecEncode *codec, const EncFrmRate &target)
{
	uint16_t rate = 0;
	uint16_t ratio = 0;
	if (enc_clock_pair(target.frmRateNum, target.frmRateDen, &rate, &ratio) == 0 &&
	    AL_Codec_Encode_SetFrameRate(codec, rate, ratio) == 0) {
		attr_.rcAttr.outFrmRate = target;
		return true;
	}
	if (!rateRefusalLogged_)
		ENC_LOG(VOV_LOG_ERROR,
		        "Codec_Encode_SetFrameRate failed, outFrmRateOfRcAttr.frmRateNum=%u, "
		        "outFrmRateOfRcAttr.frmRateDen=%u\n",
		        target.frmRateNum, target.frmRateDen);
	rateRefusalLogged_ = true;
	set_ = attr_.rcAttr.outFrmRate;
	return false;
}

// The decimation pattern for the arriving rate kept at the output rate; false when it cannot
// be said.
bool RateGop::set_pattern(int chn)
{
	const EncFrmRate &in = in_;
	const EncFrmRate &out = attr_.rcAttr.outFrmRate;
	uint64_t a = uint64_t{out.frmRateDen} * in.frmRateNum;
	uint64_t b = uint64_t{out.frmRateNum} * in.frmRateDen;
	if (a == 0 || b == 0)
		return false;
	uint64_t len = 1;
	uint64_t kept = 1;
	if (a > b) {
		uint64_t divisor = std::gcd(a, b);
		len = a / divisor;
		kept = b / divisor;
		if (len > kMaxMaskLen) {
			if (!maskApproxLogged_)
				ENC_LOG(VOV_LOG_WARN,
				        "inFrmRate.frmRateNum=%u, outFrmRate.frmRateDen=%u: kept "
				        "as "
				        "the nearest pattern of at most %u frames\n",
				        in.frmRateNum, out.frmRateDen, kMaxMaskLen);
			maskApproxLogged_ = true;
			nearest_fraction(len, kept, &len, &kept);
		}
	}
	maskLen_ = static_cast<uint32_t>(len);
	mask_ = build_mask(len, kept);
	ENC_LOG(VOV_LOG_DEBUG,
	        "enc_chn->index=%d, enc_chn->chnFpsMask=%llx, enc_chn->inFrmRate.frmRateNum=%u, "
	        "enc_chn->inFrmRate.frmRateDen=%u, enc_chn->setFrmRate.frmRateNum=%u, "
	        "enc_chn->setFrmRate.frmRateDen=%u, rcAttr->outFrmRate.frmRateNum=%u, "
	        "rcAttr->outFrmRate.frmRateDen=%u\n",
	        chn, static_cast<unsigned long long>(mask_), in.frmRateNum, in.frmRateDen,
	        set_.frmRateNum, set_.frmRateDen, out.frmRateNum, out.frmRateDen);
	return true;
}

bool RateGop::follow(AL_CodecEncode *codec, int chn, uint32_t num, uint32_t den)
{
	std::lock_guard lock(mutex_);
	EncFrmRate &in = in_;
	const EncFrmRate arriving{num, den};
	bool input_changed =
	        !in.frmRateNum || !in.frmRateDen || enc_rate_compare(in, arriving) != 0;
	if (input_changed) {
		in = enc_rate_reduced(arriving);
		ENC_LOG(VOV_LOG_INFO, "framePriv->i_fps_num=%u, framePriv->i_fps_den=%u\n", num,
		        den);
	}
	const EncFrmRate before = attr_.rcAttr.outFrmRate;
	const EncFrmRate &set = set_;
	const EncGopAttr &gop = attr_.gopAttr;
	const EncGopAttr &sgop = setGop_;
	uint64_t secs = uint64_t{gop.uGopLength} * before.frmRateDen / before.frmRateNum;
	bool rate_changed = false;
	bool gop_change = false;
	uint16_t length = 0;
	bool wished_length = sgop.uGopLength != gop.uGopLength;
	bool slower_input = enc_rate_compare(in, set) < 0;
	if ((input_changed || enc_rate_compare(before, set) != 0) &&
	    !(slower_input && enc_rate_compare(in, before) == 0)) {
		EncFrmRate target = enc_rate_reduced(slower_input ? in : set);
		if (apply_rate(codec, target)) {
			rate_changed = true;
			gop_change = true;
		}
	} else if (wished_length || sgop.uMaxSameSenceCnt != gop.uMaxSameSenceCnt) {
		gop_change = true;
	}
	const EncFrmRate &out = attr_.rcAttr.outFrmRate;
	if (gop_change) {
		length = wished_length ? gop_length(out, sgop.uGopLength, true)
		                       : gop_length(out, secs, false);
		apply_gop(codec, chn, length);
	} else if (input_changed) {
		request_key_frame();
	}
	if (input_changed || rate_changed)
		return set_pattern(chn);
	return maskLen_ != 0;
}

bool RateGop::next_in_pattern()
{
	std::lock_guard lock(mutex_);
	uint32_t len = maskLen_;
	if (len == 0)
		return false;
	uint64_t keep = len >= 64 ? ~uint64_t{0} : (uint64_t{1} << len) - 1;
	mask_ = ((mask_ << 1) | (mask_ >> (len - 1))) & keep;
	return (mask_ & 1) != 0;
}

} // namespace vov::encoder
