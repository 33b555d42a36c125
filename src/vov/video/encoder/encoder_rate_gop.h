// A channel's rate and GOP: the attribute as it goes on changing (the output rate, the
// rate-control mode, the GOP), the wishes the setters leave for the next frame, the pattern of
// arriving frames the channel encodes, the ceilings creation set for the rate control, the key
// frame asked for, and the refusals said once. The frame path and the setters meet only here.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "al_codec.h"
#include "vov_encoder.h"

namespace vov::encoder {

// The application says rates in kbit/s, the library in bit/s.
inline constexpr int64_t kBitsPerKbit = 1000;

// The library's GOP record for ATTR.
TGopParam enc_gop_param(const EncGopAttr &attr);

class RateGop {
public:
	// A creation from ATTR: every wish and refusal forgotten, a key frame asked for.
	void reset(const EncChnAttr &attr);
	// The library's rate-control, frame-rate and GOP records of channel CHN's creation; -1
	// after the message when the mode or the output rate cannot be said to the library.
	int fill_codec_param(TEncChanParam *ch, int chn);
	// The stream buffers hold at most BITS a second.
	void cap_stream_bits(uint32_t bits);

	EncChnAttr attributes() const;
	// The picture half of the attribute, set by the creation and never changed after it, so
	// read without the lock.
	const EncAttr &picture() const { return attr_.encAttr; }
	EncGopAttr gop() const;
	EncAttrRcMode rc_mode() const;

	// Wishes the frame path applies at its next frame.
	void wish_gop(const EncGopAttr &gop);
	void wish_gop_length(uint16_t length);
	// False when the library would refuse RATE (beyond the creation's): nothing is kept.
	bool wish_frame_rate(const EncFrmRate &rate);

	// The output rate CODEC runs at, read under the lock the frame path changes it under.
	EncFrmRate codec_frame_rate(AL_CodecEncode *codec) const;

	// Applied to CODEC at once, held to the creation's ceilings; false after the message.
	bool set_rc_mode(AL_CodecEncode *codec, const EncAttrRcMode &mode);
	// TARGET and MAX in kbit/s, ignored by a FixQP channel; false when CODEC refused them.
	bool set_bit_rate(AL_CodecEncode *codec, int target_kbit, int max_kbit);

	// The frame path, for a frame of CODEC's channel CHN arriving at NUM/DEN frames a second:
	// the rate, GOP and pattern brought in line with it and the wishes; false when the channel
	// skips the frame.
	bool follow(AL_CodecEncode *codec, int chn, uint32_t num, uint32_t den);
	// The next position of the pattern: whether this frame is encoded.
	bool next_in_pattern();

	void request_key_frame() { keyFrame_.store(true); }
	// Whether a key frame was asked for since the last call.
	bool take_key_frame_request() { return keyFrame_.exchange(false); }
	bool key_frame_asked() const { return keyFrame_.load(); }

	// What the settings tests read back.
	struct Wishes {
		EncFrmRate frameRate;
		EncGopAttr gop;
		uint32_t maxStreamBits;
		uint32_t maxPictureBits;
	};
	Wishes wishes() const;

private:
	bool apply_gop(AL_CodecEncode *codec, int chn, uint16_t length);
	bool apply_rate(AL_CodecEncode *codec, const EncFrmRate &target);
	bool set_pattern(int chn);

	mutable std::mutex mutex_;
	EncChnAttr attr_{};
	EncFrmRate in_{};
	EncFrmRate set_{};
	// The output rate the channel was created with, reduced: no later wish may pass it.
	EncFrmRate created_{};
	EncGopAttr setGop_{};
	uint64_t mask_ = 0;
	uint32_t maskLen_ = 0;
	uint32_t maxStreamBits_ = 0;
	uint32_t maxPictureBits_ = 0;
	// Said once per creation: a refused rate, a refused GOP, an approximated pattern.
	bool rateRefusalLogged_ = false;
	bool gopRefusalLogged_ = false;
	bool maskApproxLogged_ = false;
	std::atomic<bool> keyFrame_{false};
};

} // namespace vov::encoder
