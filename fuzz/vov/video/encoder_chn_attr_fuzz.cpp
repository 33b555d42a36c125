// A channel attribute of any bytes, created on a channel the input picks and destroyed again:
// creation answers 0 or -1, destruction of a created channel 0, and nothing of the channel or its
// library channel is left.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "src/vov/core/module/system_modules.h"
#include "src/vov/video/encoder/encoder_channel.h"
#include "tests/support/video/codec_double.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	static bool ready = vov::EncoderInit() == 0;
	if (!ready)
		std::abort();
	EncChnAttr attr{};
	std::memcpy(&attr, data, size < sizeof(attr) ? size : sizeof(attr));
	int chn = size > sizeof(attr) ? data[sizeof(attr)] % kEncChannels : 0;
	int result = VOV_Encoder_CreateChn(chn, &attr);
	if (result != 0 && result != -1)
		std::abort();
	if (result == 0 && VOV_Encoder_DestroyChn(chn) != 0)
		std::abort();
	if (enc_channels()[chn].index.load() != -1 ||
	    zercam::test::CodecDouble::open_channels() != 0)
		std::abort();
	return 0;
}
