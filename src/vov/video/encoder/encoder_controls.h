// What the run-time channel controls share: finding the created channel they act on.
#pragma once

#include <mutex>

#include "src/vov/video/encoder/encoder_channel.h"

namespace vov::encoder {

// How a control names a channel number out of range; the texts differ between the controls.
enum class EncNumberText {
	// "Invalid Channel Num:%d"
	Tight,
	// "Invalid Channel Num: %d"
	Spaced,
};

// The created channel CHN for FUNC; null after the message.
EncChannel *enc_control_channel(int chn, const char *func, EncNumberText text);
// The same, with the caller's RECORD not null.
EncChannel *enc_control_channel(int chn, const char *func, EncNumberText text, const void *record);

// A getter of a created channel: OUT = READ(channel), under the lock the frame path and the
// setters change the channel under.
template <typename T, typename Read>
int enc_control_get(int chn, const char *func, T *out, Read read)
{
	EncChannel *channel = enc_control_channel(chn, func, EncNumberText::Tight, out);
	if (!channel)
		return -1;
	std::lock_guard lock(channel->chnMutex);
	*out = read(*channel);
	return 0;
}

} // namespace vov::encoder
