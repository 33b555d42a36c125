// What the run-time channel controls share: finding the created channel they act on.
#pragma once

#include "src/vov/video/encoder_channel.h"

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
