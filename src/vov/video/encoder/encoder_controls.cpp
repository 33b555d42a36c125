// The channel check of the run-time controls.
#include "src/vov/video/encoder/encoder_controls.h"

namespace vov::encoder {

EncChannel *enc_control_channel(int chn, const char *func, EncNumberText text)
{
	// For a number in range, enc_created_channel() decides and TEXT plays no part.
	if (enc_channel_valid(chn))
		return enc_created_channel(chn, func);
	if (text == EncNumberText::Tight)
		ENC_LOG(VOV_LOG_ERROR, "Invalid Channel Num:%d\n", chn);
	else
		ENC_LOG(VOV_LOG_ERROR, "Invalid Channel Num: %d\n", chn);
	return nullptr;
}

EncChannel *enc_control_channel(int chn, const char *func, EncNumberText text, const void *record)
{
	// The channel is checked first: with a bad channel and a null record, the record message is
	// not logged.
	EncChannel *channel = enc_control_channel(chn, func, text);
	if (channel && !record) {
		ENC_LOG(VOV_LOG_ERROR, "%s: Encoder Channel%d record is NULL\n", func, chn);
		return nullptr;
	}
	return channel;
}

} // namespace vov::encoder
