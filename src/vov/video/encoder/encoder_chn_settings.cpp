// What is set on an encoder channel before it is created: the stream slot count, the fisheye
// flag, the JPEG share channel; and the memory pools of the library's channels.
#include "platform/process_long.h"
#include "src/vov/video/common/video_pool_table.h"
#include "src/vov/video/encoder/encoder_channel.h"

namespace vov::encoder {

namespace {

// Channel CHN while it does not exist; null after the message naming WHAT is set.
EncChannel *uncreated_channel(int chn, const char *what)
{
	if (!enc_channel_valid(chn)) {
		ENC_LOG(VOV_LOG_ERROR, "Invalid Channel Num: %d\n", chn);
		return nullptr;
	}
	EncChannel *channel = &enc_channels()[chn];
	if (channel->index.load() >= 0) {
		ENC_LOG(VOV_LOG_ERROR, "%s must be set before channel created, encChn=%d\n", what,
		        chn);
		return nullptr;
	}
	return channel;
}

// Channel CHN whatever its state, to read OUT into; null after the message.
EncChannel *readable_channel(int chn, const void *out, const char *func)
{
	if (!enc_channel_valid(chn)) {
		ENC_LOG(VOV_LOG_ERROR, "Invalid Channel Num: %d\n", chn);
		return nullptr;
	}
	if (!out) {
		ENC_LOG(VOV_LOG_ERROR, "%s: output is NULL\n", func);
		return nullptr;
	}
	return &enc_channels()[chn];
}

vov::video::ChannelPoolTable &pool_table()
{
	static plat::NeverDestroyed<vov::video::ChannelPoolTable> table;
	return *table;
}

} // namespace

} // namespace vov::encoder

using namespace vov::encoder;

extern "C" int VOV_Encoder_SetbufshareChn(int encChn, int shareChn)
{
	if (!enc_channel_valid(encChn)) {
		ENC_LOG(VOV_LOG_ERROR, "encChn Channel Num: %d\n", encChn);
		return -1;
	}
	if (shareChn >= kEncChannels) {
		ENC_LOG(VOV_LOG_ERROR, "Invalid share Channel Num: %d\n", encChn);
		return -1;
	}
	enc_channels()[encChn].shareChn = shareChn < 0 ? -1 : shareChn;
	ENC_LOG(VOV_LOG_DEBUG, "%s: encChn:%d, shareChn:%d\n", __func__, encChn, shareChn);
	return 0;
}

extern "C" int VOV_Encoder_SetMaxStreamCnt(int encChn, int nrMaxStream)
{
	EncChannel *chn = uncreated_channel(encChn, "Max StreamCnt");
	if (!chn)
		return -1;
	if (nrMaxStream > kEncMaxStreamCnt) {
		ENC_LOG(VOV_LOG_ERROR, "Max StreamCnt %d is above %d, encChn=%d\n", nrMaxStream,
		        kEncMaxStreamCnt, encChn);
		return -1;
	}
	chn->streamCnt = nrMaxStream;
	return 0;
}

extern "C" int VOV_Encoder_GetMaxStreamCnt(int encChn, int *nrMaxStream)
{
	EncChannel *chn = readable_channel(encChn, nrMaxStream, __func__);
	if (!chn)
		return -1;
	*nrMaxStream = chn->streamCnt;
	return 0;
}

extern "C" int VOV_Encoder_SetFisheyeEnableStatus(int encChn, int enable)
{
	EncChannel *chn = uncreated_channel(encChn, "fisheye enabled status");
	if (!chn)
		return -1;
	chn->fisheye = enable != 0;
	return 0;
}

extern "C" int VOV_Encoder_GetFisheyeEnableStatus(int encChn, int *enable)
{
	EncChannel *chn = readable_channel(encChn, enable, __func__);
	if (!chn)
		return -1;
	*enable = chn->fisheye;
	return 0;
}

extern "C" int VOV_Encoder_SetPool(int chnNum, int poolId)
{
	return pool_table().set(chnNum, poolId, "Encoder", __func__);
}

extern "C" int VOV_Encoder_GetPool(int chnNum)
{
	return pool_table().get(chnNum, "Encoder", __func__);
}
